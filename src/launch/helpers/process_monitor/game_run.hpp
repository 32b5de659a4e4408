#pragma once
// What the workers of one running game share (the launch command makes these, the output
// readers, the process watcher and the play-time task use them), and the play-time and presence
// tasks of a launch.
//
// The watcher signals the CompletionSignal once the game has ended; the play-time task waits on
// it between its ticks. The first output reader that sees a readiness marker fills the
// ReadyTime; the play-time task counts from that instant. Both are held through shared_ptr by
// every worker that uses them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"
#include "runtime/single_waiter.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

// The clock and sleeper of the game monitor (the ready time, the play-time ticks); registered in
// the managed state by tests that run in virtual time, the real ones otherwise.
struct LaunchTime {
  const runtime::Clock* clock = nullptr;
  runtime::Sleeper* sleeper = nullptr;
};
const runtime::Clock& launch_clock(const shell::AppHandle& app);
runtime::Sleeper& launch_sleeper(const shell::AppHandle& app);

// A one-shot notification. A signal given before anyone waits is kept, so the end of the game is
// never missed while the waiter is busy between two waits.
class CompletionSignal {
 public:
  void signal();
  bool signalled() const;
  // Completes once the signal has been given: at once when it has been already. One waiter at a
  // time; a wait that is cancelled (a time-out won) leaves the signal as it was.
  boost::asio::awaitable<void> wait();

 private:
  runtime::SingleWaiter waiter_;
  bool signalled_ = false;  // under waiter_.mutex()
};

// The monotonic instant at which the game first printed a readiness marker; empty until then.
class ReadyTime {
 public:
  // Stores `now` unless an instant is stored already; answers whether this call stored it.
  bool mark(runtime::TimePoint now);
  std::optional<runtime::TimePoint> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<runtime::TimePoint> at_;
};

// <application log folder>/game/game_log_<id>.log (game_log_relative_path); the shell's error
// text when the log folder cannot be resolved.
utils::Result<std::filesystem::path, utils::OlvexError> game_log_file_path(const shell::AppHandle& app,
                                                                           std::uint64_t launching_id);

// Seconds of one check of the play-time task, and the step in which time is recorded while the
// game runs.
inline constexpr std::uint64_t kPlaytimeTickSeconds = 10;
inline constexpr std::uint64_t kPlaytimeStepSeconds = 600;

// The play-time task of one game: every 10 s, and once more when `done` is signalled, adds the
// time played since `ready` (in whole 600 s steps while the game runs, exactly at its end) to
// the instance's "playTime", emits "instance:play-time-updated" and hands the same seconds to
// the play-time queue. Ends after the check that follows the signal; the watcher awaits it.
// `playtime_name` is the instance's display name at launch, none when it was not found then.
boost::asio::awaitable<void> game_exit_playtime_task(shell::AppHandle app, std::string instance_id,
                                                     std::optional<std::string> playtime_name,
                                                     std::shared_ptr<CompletionSignal> done,
                                                     std::shared_ptr<ReadyTime> ready);

// One presence heartbeat when the game has started; its outcome is dropped. Nobody awaits it.
boost::asio::awaitable<void> send_presence_at_launch(shell::AppHandle app);
// One presence heartbeat after the game has left the running games; a failure is logged at
// debug level. Nobody awaits it.
boost::asio::awaitable<void> send_presence_after_exit(shell::AppHandle app);

}  // namespace olvex::launch
