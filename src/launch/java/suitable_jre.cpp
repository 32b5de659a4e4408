/*
 * Runs the Java-choosing step of a launch as one coroutine, in which each stage can end the call
 * with its own error. A copied instance leads to its settings and version JSON, these decide how a
 * runtime is picked from the refreshed Java list, and the results are gathered into one queue
 * entry. Shared state (the instance map, the Java list, the launching queue) is locked in short
 * blocks that end before the next co_await. The queue is touched last, so an earlier failure
 * leaves nothing to undo.
 */
#include "launch/java/suitable_jre.hpp"

#include <chrono>
#include <utility>

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/version/version_files.hpp"
#include "launch/models/launch_error.hpp"
#include "launch/models/launching_state.hpp"
#include "launcher_config/launcher_config.hpp"
#include "shell/app_handle.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch::java {
namespace {

constexpr std::string_view kClockBeforeEpoch = "second time provided was later than self";

// The install job's record stands while it reads as one record (the strict reader); a file
// that is missing, unreadable or anything else is no record.
bool campus_install_under_way(const std::filesystem::path& version_path) {
  return instance::modpack_update::read_campus_install_record(version_path).has_value();
}

// An instance the map lacks may be one a campus install is still making: a fresh scan of the
// game directories finds it with its install record.
boost::asio::awaitable<std::optional<instance::Instance>> instance_being_installed(shell::AppHandle app,
                                                                                   const std::string& id) {
  // Without a readable configuration there are no directories to search, and the caller then
  // reports the instance as not found.
  auto config = launcher_config::get_launcher_config(app.state<launcher_config::ManagedLauncherConfig>());
  if (!config) co_return std::nullopt;
  for (const launcher_config::GameDirectory& directory : config->local_game_directories) {
    auto scanning = instance::helpers::scan_game_directory_instances(app, directory);
    auto scanned = co_await std::move(scanning);
    // A directory that fails to scan is passed over, so one bad folder does not hide an instance
    // in another.
    if (!scanned) continue;
    for (instance::Instance& found : *scanned) {
      // The id alone is not enough: an instance on disk without an install record is passed by,
      // and the launch fails as not found.
      if (found.id == id && campus_install_under_way(found.version_path)) co_return std::move(found);
    }
  }
  co_return std::nullopt;
}

// An instance's own settings replace the global ones as a whole; the two are not merged field by
// field.
launcher_config::GameConfig effective_game_config(shell::AppHandle& app, const instance::Instance& instance) {
  launcher_config::GameConfig settings;
  if (const launcher_config::GameConfig* own = instance::own_game_config(instance)) {
    settings = *own;
  } else {
    settings = launcher_config::get_global_game_config(app.state<launcher_config::ManagedLauncherConfig>());
  }
  // Applied after either source, so a locked instance stays isolated even where the chosen
  // settings turn isolation off.
  if (instance.isolation_locked) settings.version_isolation = true;
  return settings;
}

}  // namespace

std::string foreign_component_profile_text(std::string_view profile_platform, std::string_view platform_text) {
  return "Component profile was imported for " + std::string(profile_platform) + "; re-import the modpack on " +
         std::string(platform_text);
}

boost::asio::awaitable<utils::Result<JavaInfo, utils::OlvexError>> select_suitable_jre(shell::AppHandle app,
                                                                                      std::string instance_id,
                                                                                      GameVersionOrder& order,
                                                                                      std::string platform_text) {
  std::optional<instance::Instance> target;
  {
    // The block frees the map before the awaits below. The copy keeps this launch independent of
    // later changes to the map.
    auto instances = app.state<instance::ManagedInstanceMap>().lock();
    if (!instances) co_return utils::fail(utils::OlvexError(instances.error()));
    if (auto it = (*instances)->find(instance_id); it != (*instances)->end()) target = it->second;
  }
  if (!target) {
    auto looking = instance_being_installed(app, instance_id);
    target = co_await std::move(looking);
  }
  if (!target) co_return utils::fail(utils::OlvexError(instance::InstanceError::InstanceNotFoundById));
  // Covers both ways the instance was found. One that came from the scan normally stops here,
  // which gives the page "still installing" instead of "not found"; if the record has gone since
  // the scan, the launch carries on with the scanned copy.
  if (campus_install_under_way(target->version_path)) {
    co_return utils::fail(utils::OlvexError(LaunchError::LaunchInstanceInstalling));
  }
  const launcher_config::GameConfig settings = effective_game_config(app, *target);

  auto loading = instance::version::load_version_json(target->version_path / (target->name + ".json"));
  auto client_info = co_await std::move(loading);
  if (!client_info) co_return utils::fail(utils::OlvexError(client_info.error()));
  const auto& profile = client_info->component_profile;
  // Compared as exact text and before the Java refresh, so a profile from another system is
  // refused without that work.
  if (profile && profile->platform != platform_text) {
    co_return utils::fail(utils::OlvexError(foreign_component_profile_text(profile->platform, platform_text)));
  }

  co_await launcher_config::java::refresh_java_list(app);
  JavaList list;
  {
    auto locked = app.state<launcher_config::java::ManagedJavaList>().lock();
    if (!locked) co_return utils::fail(utils::OlvexError(locked.error()));
    // Copied out so that the selection below, which may suspend, runs without the lock.
    list = **locked;
  }

  // A placeholder failure, since the result needs a value from the start; both branches overwrite
  // it.
  utils::Result<JavaInfo, utils::OlvexError> chosen = utils::fail(utils::OlvexError());
  // A profile with an empty list of majors counts as no profile here, and the choice falls to the
  // version JSON.
  if (profile && !profile->compatible_java_majors.empty()) {
    chosen = select_java_by_component_profile(settings, list, *target, profile->compatible_java_majors);
  } else {
    // 0 stands for a version JSON that names no Java version.
    const std::int32_t version_major = client_info->java_version ? client_info->java_version->major_version : 0;
    auto choosing = select_java_for_version(order, settings, list, *target, version_major);
    chosen = co_await std::move(choosing);
  }
  if (!chosen) co_return utils::fail(std::move(chosen).error());

  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Must come before the cast to unsigned: -1 would turn into 18446744073709551615, and later ids,
  // which have to exceed the last one, would have no room left.
  if (seconds < 0) co_return utils::fail(utils::OlvexError(kClockBeforeEpoch));
  LaunchingState state;
  state.id = next_launching_id(static_cast<std::uint64_t>(seconds));
  state.current_step = kStepJavaChosen;
  // Copied, not moved, because the same runtime is the answer returned at the end.
  state.selected_java = *chosen;
  state.selected_instance = std::move(*target);
  state.game_config = settings;
  // `profile` refers into client_info, so neither may be read after this move.
  state.client_info = std::move(client_info).value();
  {
    auto queue = app.state<ManagedLaunchingQueue>().lock();
    if (!queue) co_return utils::fail(utils::OlvexError(queue.error()));
    // The queue stays locked across the busy check and the append. A refused entry has already
    // used its id, which leaves a gap in the numbering.
    auto admitted = admit_launching_state(**queue, app.state<tasks::TaskMonitor>(), std::move(state));
    if (!admitted) co_return utils::fail(std::move(admitted).error());
  }
  co_return std::move(chosen).value();
}

}  // namespace olvex::launch::java
