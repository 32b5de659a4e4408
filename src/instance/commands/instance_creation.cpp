#include "instance/commands/instance_creation.hpp"

#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "instance/commands/game_client_downloads.hpp"
#include "instance/commands/instance_creation_steps.hpp"
#include "instance/commands/library_download_planner.hpp"
#include "instance/commands/modpack_origin_setup.hpp"
#include "instance/helpers/creation_mark.hpp"
#include "instance/helpers/listing/entry_name_set.hpp"
#include "instance/helpers/loader/loader_setup.hpp"
#include "instance/helpers/loader/optifine_installer.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/helpers/unify_name.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/version/asset_index_fetch.hpp"
#include "instance/version/download_plan.hpp"
#include "instance/version/version_files.hpp"
#include "launcher_config/launcher_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/no_follow_tree.hpp"

namespace olvex::instance::commands {

namespace fs = std::filesystem;
namespace net = tasks::net;
using utils::OlvexError;

namespace {

// What the clean-up of a failed creation has to undo.
struct Made {
  fs::path version_dir;
  bool folder = false;
  std::optional<std::string> group;  // the scheduled group's id
  std::optional<fs::path> options;   // a preset written outside the version folder
};

OlvexError error_of(const utils::IoError& error) { return OlvexError(error.to_string()); }

// Runs a blocking step (answering Result<T, OlvexError>) on the blocking pool.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_pool(F job) {
  co_return co_await runtime::run_blocking(std::move(job));
}

utils::Result<void, OlvexError> make_version_folder(const fs::path& versions, const fs::path& version_dir,
                                                    utils::FileOps& ops) {
  if (auto made = utils::create_dir_all(versions, ops); !made) return utils::fail(error_of(made.error()));
  auto made = ops.create_directory(version_dir);
  if (!made) {
    if (made.error().kind() == utils::IoErrorKind::AlreadyExists) {
      return utils::fail(OlvexError(InstanceError::ConflictNameError));
    }
    return utils::fail(error_of(made.error()));
  }
  return utils::ok;
}

Instance new_record(const CreateInstanceArgs& args, const fs::path& version_dir) {
  Instance record;
  record.id = new_instance_id();
  record.name = args.name;
  record.description = args.description;
  record.icon_src = args.icon_src;
  record.version = args.game.id;
  record.version_path = version_dir;
  record.mod_loader = ModLoader{helpers::loader::initial_loader_status(args.mod_loader.loader_type),
                                args.mod_loader.loader_type, args.mod_loader.version, args.mod_loader.branch};
  if (args.optifine) {
    record.optifine = OptiFine{args.optifine->filename, args.optifine->type + "_" + args.optifine->patch,
                               ModLoaderStatus::NotDownloaded};
  }
  record.modpack_version = args.modpack_version;
  record.origin = instance_origin_from_input(args.origin, args.game.id, args.mod_loader.loader_type);
  record.isolation_locked = record.origin.has_value() || args.modpack_version.has_value() ||
                            args.mod_loader.loader_type != ModLoaderType::Unknown || args.optifine.has_value();
  record.game_dir = args.directory.name;
  return record;
}

boost::asio::awaitable<utils::Result<std::string, OlvexError>> create_body(
    shell::AppHandle app, CreateInstanceArgs args, CreationOptions options, utils::FileOps& ops, Made& made,
    std::shared_ptr<const helpers::CreationClaim> claim) {
  net::SourcePriority sources;
  {
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(OlvexError(config.error()));
    sources = net::source_priority_from_config(**config);
  }
  const fs::path versions = args.directory.dir / "versions";
  const fs::path version_dir = versions / args.name;
  {
    // The answer's error: the folder was not made. Its value: the folder was made, and the
    // mark's failure, if any, ends the creation with the folder to remove.
    auto job = [versions, version_dir, name = args.name, claim,
                &ops]() -> utils::Result<std::optional<OlvexError>, OlvexError> {
      // A folder of this name that a creation cut off by a kill left behind does not keep the
      // name taken.
      claim->sweep_interrupted();
      const helpers::listing::EntryNameSet taken = helpers::listing::dir_entry_name_set(versions);
      if (!helpers::listing::dir_entry_set_contains(taken, name).available) {
        return utils::fail(OlvexError(InstanceError::ConflictNameError));
      }
      OLVEX_CHECK(make_version_folder(versions, version_dir, ops));
      if (auto marked = helpers::write_creation_mark(version_dir, ops); !marked) {
        return std::optional<OlvexError>(error_of(marked.error()));
      }
      return std::optional<OlvexError>();
    };
    auto folder = co_await on_pool(std::move(job));
    if (!folder) co_return utils::fail(std::move(folder).error());
    made.version_dir = version_dir;
    made.folder = true;
    if (*folder) co_return utils::fail(std::move(**folder));
  }

  Instance record = new_record(args, version_dir);

  auto fetching = fetch_new_client_info(app, args.game, args.name, sources, options.sleeper);
  auto fetched = co_await std::move(fetching);
  if (!fetched) co_return utils::fail(std::move(fetched).error());
  version::McClientInfo client = std::move(*fetched);

  using Kind = InstanceSubdirType;
  const Kind kinds[] = {Kind::Libraries, Kind::Assets, Kind::Mods};
  auto dirs = get_instance_subdir_paths(app, record, kinds);
  if (!dirs || dirs->size() != 3) co_return utils::fail(OlvexError(InstanceError::InstanceNotFoundById));
  const fs::path libraries = (*dirs)[0];
  const fs::path assets = (*dirs)[1];
  const fs::path mods = (*dirs)[2];

  // Every download of the new instance but the loader's and OptiFine's.
  GameClientDownloadsInput wanted{sources,   client, args.game.id, version_dir / (args.name + ".jar"),
                                  libraries, assets, true,         options.sleeper};
  auto collecting = game_client_downloads(app, std::move(wanted));
  auto collected = co_await std::move(collecting);
  if (!collected) co_return utils::fail(std::move(collected).error());
  std::vector<tasks::PTaskParam> downloads = std::move(*collected);

  const bool local_origin = args.origin && args.origin->platform == OriginPlatform::Local;
  const bool fabric_api = local_origin ? false : args.install_fabric_api.value_or(true);
  if (record.mod_loader.loader_type != ModLoaderType::Unknown) {
    helpers::loader::LoaderSetUp setup{sources, args.game.id, record.mod_loader, libraries, mods, fabric_api, std::nullopt};
    auto installing = helpers::loader::install_mod_loader(app, std::move(setup), client, downloads);
    auto installed = co_await std::move(installing);
    if (!installed) co_return utils::fail(std::move(installed).error());
  }
  if (args.optifine) {
    std::vector<net::DownloadParam> installer;
    auto queued = helpers::loader::optifine_installer_download_info(libraries, args.game.id, *args.optifine, installer);
    if (!queued) co_return utils::fail(std::move(queued).error());
    for (const net::DownloadParam& param : installer) {
      auto task = version::to_task_param(param);
      if (!task) co_return utils::fail(OlvexError(std::move(task).error()));
      downloads.push_back(std::move(*task));
    }
  }

  {
    auto presetting = write_new_language_preset(app, record, version_dir, ops);
    auto preset = co_await std::move(presetting);
    if (!preset) co_return utils::fail(std::move(preset).error());
    made.options = std::move(*preset);
  }

  std::optional<modpack_update::InstallTarget> target;
  {
    // Copies, not references: a blocking job outlives a wait that is cancelled.
    auto job = [client, record, args, version_dir, local_origin,
                &ops]() -> utils::Result<std::optional<modpack_update::InstallTarget>, OlvexError> {
      return write_new_instance_files(client, record, args.name, args.origin, version_dir, local_origin, ops);
    };
    auto written = co_await on_pool(std::move(job));
    if (!written) co_return utils::fail(std::move(written).error());
    target = std::move(*written);
  }

  auto scheduling = tasks::schedule_progressive_task_group_fn(
      app.state<tasks::TaskMonitor>(), std::string(kGameClientGroup) + "?" + args.name, std::move(downloads), true);
  auto scheduled = co_await std::move(scheduling);
  if (!scheduled) co_return utils::fail(OlvexError(std::move(scheduled).error()));
  made.group = scheduled->task_group;

  {
    InstallRecordInput input{record.id, record.name, scheduled->task_group};
    auto job = [origin = record.origin, target, input, version_dir, &ops] {
      return write_install_record(origin, target, input, version_dir, ops);
    };
    auto recorded = co_await on_pool(std::move(job));
    if (!recorded) co_return utils::fail(std::move(recorded).error());
  }
  {
    // The last step: a mark left behind would have a later start remove the instance.
    auto job = [version_dir, &ops]() -> utils::Result<void, OlvexError> {
      if (auto removed = helpers::remove_creation_mark(version_dir, ops); !removed) {
        return utils::fail(error_of(removed.error()));
      }
      return utils::ok;
    };
    auto unmarked = co_await on_pool(std::move(job));
    if (!unmarked) co_return utils::fail(std::move(unmarked).error());
  }
  co_return record.id;
}

// Undoes what a failed creation made: the group goes first, so that no download lands in the
// folder once it is removed; the folder is removed without following links.
boost::asio::awaitable<void> clean_up(shell::AppHandle app, Made made) {
  if (made.group) tasks::cancel_task_group(app.state<tasks::TaskMonitor>(), *made.group);
  auto job = [made]() -> utils::Result<void, OlvexError> {
    std::error_code ec;
    if (made.options) fs::remove(*made.options, ec);
    if (made.folder) {
      auto listed = utils::list_tree_no_follow(made.version_dir);
      if (listed && *listed) (void)utils::remove_listed_tree(**listed);
    }
    return utils::ok;
  };
  (void)co_await on_pool(std::move(job));
}

}  // namespace

boost::asio::awaitable<utils::Result<std::string, OlvexError>> create_instance(shell::AppHandle app,
                                                                              CreateInstanceArgs args,
                                                                              CreationOptions options) {
  if (!helpers::is_usable_instance_name(args.name)) co_return utils::fail(OlvexError(InstanceError::InvalidNameError));
  // A relative folder would be taken against the working folder of the launcher.
  if (!args.directory.dir.is_absolute()) co_return utils::fail(OlvexError(InstanceError::InvalidSourcePath));
  auto claim = helpers::CreationClaim::take(args.directory.dir / "versions", args.name);
  if (!claim) co_return utils::fail(OlvexError(InstanceError::ConflictNameError));
  auto held = std::make_shared<const helpers::CreationClaim>(std::move(*claim));
  utils::FileOps& ops = options.file_ops != nullptr ? *options.file_ops : utils::system_file_ops();
  Made made;
  auto creating = create_body(app, std::move(args), options, ops, made, held);
  auto created = co_await std::move(creating);
  if (!created) co_await clean_up(app, std::move(made));
  co_return created;
}

}  // namespace olvex::instance::commands
