#include "instance/helpers/loader/loader_change.hpp"

#include <system_error>

#include "instance/helpers/loader/loader_common.hpp"
#include "instance/helpers/loader/loader_lifecycle_steps.hpp"
#include "instance/helpers/loader/loader_setup.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/version/version_files.hpp"
#include "launcher_config/launcher_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/task_scheduling.hpp"

namespace olvex::instance::helpers::loader {

namespace fs = std::filesystem;
using utils::OlvexError;

namespace {

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_folded(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool ends_with_folded(std::string_view text, std::string_view suffix) noexcept {
  return text.size() >= suffix.size() && starts_with_folded(text.substr(text.size() - suffix.size()), suffix);
}

bool isolated(const shell::AppHandle& app, const Instance& record) {
  launcher_config::GameConfig global;
  if (auto config = app.state<launcher_config::ManagedLauncherConfig>().lock()) global = (*config)->global_game_config;
  return is_version_isolated(record, global);
}

}  // namespace

bool is_fabric_api_jar_name(std::string_view name) noexcept {
  for (std::string_view prefix : {std::string_view("fabric-api-"), std::string_view("quilted-fabric-api-")}) {
    if (starts_with_folded(name, prefix) && name.size() >= prefix.size() + 4 && ends_with_folded(name, ".jar")) {
      return true;
    }
  }
  return false;
}

utils::Result<void, std::string> remove_fabric_api_jars(const fs::path& mods) {
  std::error_code ec;
  fs::directory_iterator it(mods, ec);
  if (ec) return utils::ok;
  std::vector<fs::path> doomed;
  for (const fs::directory_entry& entry : it) {
    if (entry.is_directory(ec)) continue;
    if (is_fabric_api_jar_name(entry.path().filename().string())) doomed.push_back(entry.path());
  }
  for (const fs::path& path : doomed) {
    if (!fs::remove(path, ec) && ec) {
      return utils::fail("Failed to remove " + path.filename().string() + ": " + utils::IoError::from_error_code(ec).to_string());
    }
  }
  return utils::ok;
}

std::optional<version::McClientInfo> rebuilt_version_json(const version::McClientInfo& current, const Instance& instance) {
  if (current.component_profile || current.patches.empty()) return std::nullopt;
  version::McClientInfo rebuilt = current.patches.front();
  rebuilt.id = current.id;
  rebuilt.jar = instance.name;
  rebuilt.java_version = current.java_version;
  rebuilt.client_version = instance.version;
  rebuilt.patches = {current.patches.front()};
  return rebuilt;
}

ModLoader new_loader_record(const ModLoaderResourceInfo& picked) {
  return ModLoader{initial_loader_status(picked.loader_type), picked.loader_type, picked.version, picked.branch};
}

boost::asio::awaitable<utils::Result<bool, OlvexError>> check_change_mod_loader_availablity(shell::AppHandle app,
                                                                                           std::string instance_id) {
  auto found = modpack_update::cloned_instance_by_id(app, instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  const fs::path json_path = instance_version_json_path(*found);
  auto client = co_await version::load_version_json(json_path);
  if (!client || !rebuilt_version_json(*client, *found)) {
    co_return utils::fail(OlvexError(InstanceError::NotSupportChangeModLoader));
  }
  co_return true;
}

boost::asio::awaitable<utils::Result<void, OlvexError>> change_mod_loader(shell::AppHandle app, std::string instance_id,
                                                                          ModLoaderResourceInfo new_mod_loader,
                                                                          std::optional<bool> install_fabric_api) {
  auto found = modpack_update::cloned_instance_by_id(app, instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  Instance record = std::move(*found);
  const bool in_own_directory = isolated(app, record);
  tasks::net::SourcePriority sources;
  {
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(OlvexError(config.error()));
    sources = tasks::net::source_priority_from_config(**config);
  }
  const fs::path json_path = instance_version_json_path(record);
  auto current = co_await version::load_version_json(json_path);
  if (!current) co_return utils::fail(OlvexError(current.error().to_string()));
  const ModLoader loader = new_loader_record(new_mod_loader);
  const InstanceSubdirType kinds[] = {InstanceSubdirType::Libraries, InstanceSubdirType::Mods};
  std::optional<version::McClientInfo> rebuilt = rebuilt_version_json(*current, record);
  if (!rebuilt) co_return utils::fail(OlvexError(InstanceError::NotSupportChangeModLoader));
  auto dirs = get_instance_subdir_paths(app, record, kinds);
  if (!dirs || dirs->size() != 2) co_return utils::fail(OlvexError(InstanceError::InstanceNotFoundById));
  const bool leaves_fabric = record.mod_loader.loader_type == ModLoaderType::Fabric && in_own_directory;
  record.mod_loader = loader;

  std::vector<tasks::PTaskParam> downloads;
  // The version JSON is saved here, after the old Fabric API is gone.
  LoaderSetUp setup{sources, record.version, loader, (*dirs)[0], (*dirs)[1], install_fabric_api.value_or(true),
                    std::nullopt};
  auto installed = co_await install_mod_loader(app, std::move(setup), *rebuilt, downloads);
  if (!installed) co_return utils::fail(std::move(installed).error());
  // Only now that the new loader is on: a refused change must not cost the old Fabric API.
  if (leaves_fabric) {
    auto job = [mods = (*dirs)[1]] { return remove_fabric_api_jars(mods); };
    auto removed = co_await runtime::run_blocking(std::move(job));
    if (!removed) co_return utils::fail(OlvexError(std::move(removed).error()));
  }
  auto written = co_await version::save_version_json(std::move(*rebuilt), json_path);
  if (!written) co_return utils::fail(OlvexError(written.error().to_string()));
  InstanceChange new_loader = [loader](Instance& stored) { stored.mod_loader = loader; };
  auto saved = co_await modify_instance_config(record, std::move(new_loader), UnreadConfig::UseKnown);
  if (!saved) co_return utils::fail(OlvexError(InstanceError::FileCreationFailed));
  const std::string group = std::string(kChangeModLoaderGroup) + "?" + std::string(mod_loader_type_fmt(loader.loader_type)) +
                            " " + loader.version;
  auto scheduled =
      co_await tasks::schedule_progressive_task_group_fn(app.state<tasks::TaskMonitor>(), group, std::move(downloads), true);
  if (!scheduled) co_return utils::fail(OlvexError(std::move(scheduled).error()));
  co_return utils::ok;
}

}  // namespace olvex::instance::helpers::loader
