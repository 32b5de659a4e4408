#pragma once
// What modpack operations ask about one instance by id: its record (rescanning the game
// directories when the map does not hold it) and whether its game is running.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "platform/process_alive.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::modpack_update {

// A copy of the instance's record from the instance map, without a rescan: the caller works on
// its copy, never holding the map. "INSTANCE_NOT_FOUND_BY_ID", or the poisoned-lock text.
utils::Result<Instance, utils::OlvexError> cloned_instance_by_id(const shell::AppHandle& app, std::string_view id);

// The same copy. On a miss the game directories are
// scanned again (scan_instances, on the blocking pool, without touching the map) and the
// instance is looked for there. Errors: "INSTANCE_NOT_FOUND_BY_ID", or the poisoned-lock text
// of the map, which is answered at once.
boost::asio::awaitable<utils::Result<Instance, utils::OlvexError>> instance_by_id(shell::AppHandle app,
                                                                                  std::string instance_id);
// The same lookup for a command that answers within its call: a rescan runs on the calling
// thread.
utils::Result<Instance, utils::OlvexError> instance_by_id_in_call(const shell::AppHandle& app,
                                                                  const std::string& instance_id);

// One launch in progress as the running-game check reads it: the selected instance's id, the
// game's process id (0 until the process is started) and the launch's own id, the Unix time in
// whole seconds at which it was made.
struct LaunchingEntry {
  std::string instance_id;
  std::uint32_t pid = 0;
  std::uint64_t created_unix_seconds = 0;
};

// A launch whose game process has not started yet keeps counting as running this long, and only
// while it is the newest launch: a launch that fails before its process starts may leave its
// entry behind.
inline constexpr std::int64_t kLaunchPreparingSeconds = 900;

// What the check needs of the launch side, registered with the launching list at set-up (the
// launch module stands above this one).
struct RunningGameCheck {
  using Visit = std::function<void(std::span<const LaunchingEntry>)>;
  // Calls `visit` with the launching list in its order, holding the list's lock throughout; the
  // poisoned-lock text when the lock is poisoned.
  std::function<utils::Result<void, std::string>(const Visit& visit)> with_launching_states;
  std::function<std::chrono::system_clock::time_point()> wall_clock = [] { return std::chrono::system_clock::now(); };
  // Asked of the system's process table at the moment of the check.
  std::function<bool(std::uint32_t pid)> process_alive = &platform::process_alive;
};

// Whether the launching list shows the instance's game as launching or running: an entry of the
// instance with a live process, or with none yet when it is the list's last entry and younger
// than 900 s (a clock before 1970, `now_unix_seconds` none, counts it as young).
bool game_counts_as_running(std::span<const LaunchingEntry> entries, std::string_view instance_id,
                            std::optional<std::int64_t> now_unix_seconds,
                            const std::function<bool(std::uint32_t pid)>& process_alive);

// "MODPACK_UPDATE_RUNNING" when the instance's game is launching or runs; the poisoned-lock text
// of the launching list. Without a registered check (no launch side) nothing runs.
utils::Result<void, utils::OlvexError> ensure_instance_not_running(const shell::AppHandle& app,
                                                                   std::string_view instance_id);

}  // namespace olvex::instance::modpack_update
