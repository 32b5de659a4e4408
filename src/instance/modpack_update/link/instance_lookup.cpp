/*
 * Finds instances by id and tells whether an instance's game is running. The lookups read the
 * managed map under its lock and hand out copies; two of them fall back to a disk scan when the id
 * is not in the map. The running check walks the launching entries, with the clock and the process
 * probe passed in.
 */
#include "instance/modpack_update/link/instance_lookup.hpp"

#include <algorithm>
#include <limits>

#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/modpack_update/link/instance_rescan.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::modpack_update {

boost::asio::awaitable<utils::Result<Instance, utils::OlvexError>> instance_by_id(shell::AppHandle app,
                                                                                  std::string instance_id) {
  {
    // The inner scope ends the map lock before the scan, so the lock is not held across the
    // co_await below.
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(utils::OlvexError(olvex_message(map.error())));
    auto found = (*map)->find(instance_id);
    if (found != (*map)->end()) co_return found->second;
  }
  auto scan = [app] { return modpack_update::scan_instances(app); };
  // The scan goes to the blocking pool, so the coroutine's thread is not held up by it.
  auto scanned = co_await runtime::spawn_blocking(std::move(scan));
  if (!scanned) co_return utils::fail(utils::OlvexError(olvex_message(scanned.error())));
  auto found = scanned->find(instance_id);
  if (found == scanned->end()) co_return utils::fail(utils::OlvexError(olvex_message(InstanceError::InstanceNotFoundById)));
  co_return std::move(found->second);
}

// Looks in the map only: an instance that is on disk but not yet in the map counts as not found
// here.
utils::Result<Instance, utils::OlvexError> cloned_instance_by_id(const shell::AppHandle& app, std::string_view id) {
  auto map = app.state<ManagedInstanceMap>().lock();
  if (!map) return utils::fail(utils::OlvexError(olvex_message(map.error())));
  auto found = (*map)->find(std::string(id));
  if (found == (*map)->end()) return utils::fail(utils::OlvexError(InstanceError::InstanceNotFoundById));
  return found->second;
}

// Same lookup as instance_by_id for callers that are not coroutines: the scan runs on the calling
// thread and blocks it.
utils::Result<Instance, utils::OlvexError> instance_by_id_in_call(const shell::AppHandle& app,
                                                                  const std::string& instance_id) {
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) return utils::fail(utils::OlvexError(olvex_message(map.error())));
    auto found = (*map)->find(instance_id);
    if (found != (*map)->end()) return found->second;
  }
  InstanceMap scanned = modpack_update::scan_instances(app);
  auto found = scanned.find(instance_id);
  if (found == scanned.end()) return utils::fail(utils::OlvexError(olvex_message(InstanceError::InstanceNotFoundById)));
  return std::move(found->second);
}

bool game_counts_as_running(std::span<const LaunchingEntry> entries, std::string_view instance_id,
                            std::optional<std::int64_t> now_unix_seconds,
                            const std::function<bool(std::uint32_t pid)>& process_alive) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LaunchingEntry& entry = entries[i];
    if (entry.instance_id != instance_id) continue;
    if (entry.pid == 0) {
      // An entry without a pid counts only as the last of the whole list. With pids 0 and 42 for
      // this instance, the first is skipped and process 42 decides.
      if (i + 1 != entries.size()) continue;
      // Without a usable time the age is unknown, and the launch is taken as still being prepared.
      if (!now_unix_seconds) return true;
      const std::int64_t created = static_cast<std::int64_t>(
          std::min<std::uint64_t>(entry.created_unix_seconds, std::numeric_limits<std::int64_t>::max()));
      // A creation time ahead of the clock gives age 0: created 1000 and now 990 is -10, raised to
      // 0. The clamp above keeps a huge unsigned time from turning negative in the cast.
      const std::int64_t age = std::max<std::int64_t>(0, *now_unix_seconds - created);
      if (age < kLaunchPreparingSeconds) return true;
      continue;
    }
    if (process_alive && process_alive(entry.pid)) return true;
  }
  return false;
}

utils::Result<void, utils::OlvexError> ensure_instance_not_running(const shell::AppHandle& app,
                                                                   std::string_view instance_id) {
  const auto* check = app.try_state<RunningGameCheck>();
  // Without a registered check, or without its visitor, nothing can be asked and the instance
  // passes as not running.
  if (check == nullptr || !check->with_launching_states) return utils::ok;
  bool running = false;
  auto visited = check->with_launching_states([&](std::span<const LaunchingEntry> entries) {
    const auto since_epoch = check->wall_clock().time_since_epoch();
    std::optional<std::int64_t> now;
    // A clock before the epoch leaves now empty, which game_counts_as_running handles as an
    // unknown time.
    if (since_epoch.count() >= 0) now = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    running = game_counts_as_running(entries, instance_id, now, check->process_alive);
  });
  // Entries that could not be visited are an error, not a "not running": the flag is still false
  // then and must not be read.
  if (!visited) return utils::fail(utils::OlvexError(std::move(visited).error()));
  if (running) return utils::fail(utils::OlvexError(olvex_message(InstanceError::ModpackUpdateRunning)));
  return utils::ok;
}

}  // namespace olvex::instance::modpack_update
