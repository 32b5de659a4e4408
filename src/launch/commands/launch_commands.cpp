#include "launch/commands/launch_commands.hpp"

#include <utility>

#include "instance/helpers/native_archive.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/version/asset_index_fetch.hpp"
#include "instance/version/download_plan.hpp"
#include "launch/helpers/file_validator/file_checks.hpp"
#include "launch/helpers/file_validator/game_file_preparation.hpp"
#include "launch/models/launch_error.hpp"
#include "launcher_config/launcher_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::launch {

utils::Result<LaunchingState, utils::OlvexError> retrieve_game_launching_state(ManagedLaunchingQueue& queue,
                                                                               std::uint64_t launching_id) {
  auto locked = queue.lock();
  if (!locked) return utils::fail(utils::OlvexError(locked.error()));
  // Copied under the lock; the answer is written after it is released.
  LaunchingState* found = find_launching_state(**locked, launching_id);
  if (found == nullptr) return utils::fail(utils::OlvexError(LaunchError::LaunchingStateNotFound));
  return *found;
}

namespace {

utils::OlvexError not_found() { return utils::OlvexError(LaunchError::LaunchingStateNotFound); }

}  // namespace

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> validate_game_files(shell::AppHandle app) {
  using launcher_config::FileValidatePolicy;
  instance::Instance target;
  instance::version::McClientInfo client;
  FileValidatePolicy policy = FileValidatePolicy::Full;
  auto& queue = app.state<ManagedLaunchingQueue>();
  {
    auto locked = queue.lock();
    if (!locked) co_return utils::fail(utils::OlvexError(locked.error()));
    if ((*locked)->empty()) co_return utils::fail(not_found());
    LaunchingState& last = (*locked)->back();
    last.current_step = kStepCheckingFiles;
    target = last.selected_instance;
    client = last.client_info;
    policy = last.game_config.advanced.workaround.game_file_validate_policy;
  }
  if (target.mod_loader.status != instance::ModLoaderStatus::Installed) {
    co_return utils::fail(utils::OlvexError(LaunchError::ModLoaderNotInstalled));
  }
  {
    auto locked = queue.lock();
    if (!locked) co_return utils::fail(utils::OlvexError(locked.error()));
    if ((*locked)->empty()) co_return utils::fail(not_found());
    (*locked)->back().client_info = client;
  }

  using Kind = instance::InstanceSubdirType;
  const Kind kinds[] = {Kind::Root, Kind::Libraries, Kind::NativeLibraries, Kind::Assets};
  auto dirs = instance::get_instance_subdir_paths(app, target, kinds);
  if (!dirs || dirs->size() != 4) co_return utils::fail(utils::OlvexError(instance::InstanceError::InstanceNotFoundById));
  const std::filesystem::path game_dir = (*dirs)[0];
  const std::filesystem::path libraries_dir = (*dirs)[1];
  const std::filesystem::path natives_dir = (*dirs)[2];
  const std::filesystem::path assets_dir = (*dirs)[3];

  tasks::net::SourcePriority order;
  {
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(utils::OlvexError(config.error()));
    order = tasks::net::source_priority_from_config(**config);
  }

  const RuleSystem system = current_rule_system();
  if (policy != FileValidatePolicy::Disable) {
    const bool verify = policy == FileValidatePolicy::Full;
    LibraryCheck check{.libraries_dir = libraries_dir, .order = order, .verify = verify, .parallelism = 0};
    std::vector<DownloadsArtifact> items = client_library_items(client, system);
    auto checking = validate_client_libraries(std::move(items), std::move(check));
    auto libraries = co_await std::move(checking);
    if (!libraries) co_return utils::fail(utils::OlvexError(std::move(libraries).error()));
    // Awaitables are named first: g++ 12 destroys aggregate temporaries of a co_await
    // expression twice.
    auto fetching = instance::version::asset_index_fetch(app.state<tasks::net::HttpClient>(), order, assets_dir,
                                                         client.asset_index, verify);
    auto assets = co_await std::move(fetching);
    if (!assets) co_return utils::fail(std::move(assets).error());
    std::vector<tasks::PTaskParam> params;
    params.reserve(libraries->size() + assets->size());
    for (const auto& download : *libraries) {
      auto param = instance::version::to_task_param(download);
      if (!param) co_return utils::fail(utils::OlvexError(std::move(param).error()));
      params.push_back(std::move(*param));
    }
    for (auto& param : *assets) params.push_back(std::move(param));
    if (!params.empty()) {
      auto scheduling = tasks::schedule_progressive_task_group_fn(
          app.state<tasks::TaskMonitor>(), "patch-files?" + client.id, std::move(params), true);
      auto scheduled = co_await std::move(scheduling);
      if (!scheduled) co_return utils::fail(utils::OlvexError(std::move(scheduled).error()));
      co_return utils::fail(utils::OlvexError(LaunchError::GameFilesIncomplete));
    }
  }

  // Natives: unpacked again on every run, over what earlier runs left.
  {
    auto make = [natives_dir] { return utils::create_dir_all(natives_dir); };
    auto made = co_await runtime::run_blocking(std::move(make));
    if (!made) co_return utils::fail(utils::OlvexError(made.error().to_string()));
  }
  auto jars = get_native_library_paths(client.libraries, libraries_dir, system);
  if (!jars) co_return utils::fail(std::move(jars).error());
  for (const NativeJar& jar : *jars) {
    auto extract = [jar, natives_dir] {
      return instance::helpers::extract_native_archive(jar.path, natives_dir, jar.exclude);
    };
    auto extracted = co_await runtime::run_blocking(std::move(extract));
    if (!extracted) co_return utils::fail(utils::OlvexError(std::move(extracted).error()));
  }

  LegacyCopy legacy{.assets_dir = assets_dir, .game_dir = game_dir, .asset_index_id = client.asset_index.id};
  auto copying = copy_legacy_assets(std::move(legacy));
  auto copied = co_await std::move(copying);
  if (!copied) co_return utils::fail(utils::OlvexError(std::move(copied).error()));
  co_return utils::ok;
}

}  // namespace olvex::launch
