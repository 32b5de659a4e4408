#include "instance/commands/instance_creation_steps.hpp"

#include <string>
#include <utility>
#include <vector>

#include "instance/commands/instance_creation_sources.hpp"
#include "instance/commands/modpack_origin_setup.hpp"
#include "instance/helpers/game_version.hpp"
#include "instance/helpers/options_txt/options_txt.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_error.hpp"
#include "launcher_config/launcher_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "storage/json_file.hpp"
#include "storage/json_storage.hpp"
#include "tasks/net/json_request.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::commands {

namespace fs = std::filesystem;
namespace net = tasks::net;
using utils::OlvexError;

boost::asio::awaitable<utils::Result<version::McClientInfo, OlvexError>> fetch_new_client_info(
    shell::AppHandle app, const version::GameClientResourceInfo& game, const std::string& name,
    const net::SourcePriority& sources, runtime::Sleeper* sleeper) {
  auto candidates = version_json_candidates(game, sources);
  if (!candidates) co_return utils::fail(std::move(candidates).error());
  net::JsonFetchOptions fetch_options;
  fetch_options.sleeper = sleeper;
  auto fetching = net::fetch_json_with_fallback<version::McClientInfo>(app.state<net::HttpClient>(),
                                                                     std::move(*candidates), 10, fetch_options);
  auto fetched = co_await std::move(fetching);
  if (!fetched) co_return utils::fail(OlvexError(std::move(fetched).error()));
  version::McClientInfo client = std::move(*fetched);
  client.id = name;
  client.jar = name;
  {
    version::McClientInfo game_patch = client;
    game_patch.id = "game";
    game_patch.version = game.id;
    game_patch.priority = 0;
    game_patch.inherits_from.reset();
    client.patches.push_back(std::move(game_patch));
  }
  co_return client;
}

utils::Result<std::optional<modpack_update::InstallTarget>, OlvexError> write_new_instance_files(
    const version::McClientInfo& client, const Instance& record, const std::string& name,
    const std::optional<ModpackOriginInput>& origin, const fs::path& version_dir, bool local_origin,
    utils::FileOps& ops) {
  const std::string json = version::write_client_info_pretty(client);
  if (auto saved = utils::write_file_atomically(version_dir / (name + ".json"), json, ops); !saved) {
    return utils::fail(OlvexError(saved.error().to_string()));
  }
  // The folder is new: there is no earlier file to keep aside.
  if (!storage::save_json_file(record, instance_config_path(version_dir), ops)) {
    return utils::fail(OlvexError(InstanceError::FileCreationFailed));
  }
  std::optional<modpack_update::InstallTarget> made_target;
  if (local_origin) {
    auto imported = import_local_modpack_archive(origin->label, origin->local_path, version_dir, ops);
    if (!imported) return utils::fail(std::move(imported).error());
    made_target = std::move(*imported);
  } else if (origin) {
    made_target = install_target_from_origin(*origin);
  }
  if (record.origin) OLVEX_CHECK(write_origin_files(*record.origin, record.mod_loader, version_dir, ops));
  return made_target;
}

boost::asio::awaitable<utils::Result<std::optional<fs::path>, OlvexError>> write_new_language_preset(
    shell::AppHandle app, const Instance& record, const fs::path& version_dir, utils::FileOps& ops) {
  std::string language;
  {
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(OlvexError(config.error()));
    language = (*config)->general.general.language;
  }
  auto coding = helpers::options_txt::preset_language_code(game_version_sources(app), language, record.version);
  const std::optional<std::string> code = co_await std::move(coding);
  if (!code) co_return std::optional<fs::path>();
  const InstanceSubdirType kinds[] = {InstanceSubdirType::Root};
  auto root = get_instance_subdir_paths(app, record, kinds);
  if (!root || root->size() != 1) co_return utils::fail(OlvexError(InstanceError::InstanceNotFoundById));
  auto job = [dir = root->front(), code = *code, &ops]() -> utils::Result<bool, OlvexError> {
    auto wrote = helpers::options_txt::write_language_preset(dir, code, ops);
    if (!wrote) return utils::fail(OlvexError(InstanceError::FileCreationFailed));
    return *wrote;
  };
  auto wrote = co_await runtime::run_blocking(std::move(job));
  if (!wrote) co_return utils::fail(std::move(wrote).error());
  if (!*wrote || root->front() == version_dir) co_return std::optional<fs::path>();
  co_return std::optional<fs::path>(root->front() / helpers::options_txt::kOptionsFileName);
}

}  // namespace olvex::instance::commands
