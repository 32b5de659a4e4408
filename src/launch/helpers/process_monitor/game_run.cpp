/*
 * Implements the state that the workers of one game share: a completion flag that stays set, a
 * ready time that is written once, and the choice between injected and real time sources. Both
 * classes guard their value with a mutex, so workers on different threads may call them.
 */
#include "launch/helpers/process_monitor/game_run.hpp"

#include <utility>

#include "platform/app_paths.hpp"
#include "launch/models/launching_state.hpp"

namespace olvex::launch {

// Clock and sleeper fall back separately: a LaunchTime with only its clock set still gives the
// real sleeper.
const runtime::Clock& launch_clock(const shell::AppHandle& app) {
  const LaunchTime* injected = app.try_state<LaunchTime>();
  return injected != nullptr && injected->clock != nullptr ? *injected->clock : runtime::real_clock();
}

runtime::Sleeper& launch_sleeper(const shell::AppHandle& app) {
  const LaunchTime* injected = app.try_state<LaunchTime>();
  return injected != nullptr && injected->sleeper != nullptr ? *injected->sleeper : runtime::real_sleeper();
}

void CompletionSignal::signal() {
  {
    // The inner scope releases the mutex before wake() is called.
    std::lock_guard lock(waiter_.mutex());
    signalled_ = true;
  }
  waiter_.wake();
}

bool CompletionSignal::signalled() const {
  std::lock_guard lock(waiter_.mutex());
  return signalled_;
}

boost::asio::awaitable<void> CompletionSignal::wait() {
  co_await waiter_.wait_unless([this] { return signalled_; });
}

bool ReadyTime::mark(runtime::TimePoint now) {
  std::lock_guard lock(mutex_);
  // A later marker leaves the stored instant alone, so play time counts from the first one.
  if (at_) return false;
  at_ = now;
  return true;
}

std::optional<runtime::TimePoint> ReadyTime::get() const {
  std::lock_guard lock(mutex_);
  return at_;
}

utils::Result<std::filesystem::path, utils::OlvexError> game_log_file_path(const shell::AppHandle& app,
                                                                           std::uint64_t launching_id) {
  auto dir = app.paths().app_log_dir();
  if (!dir) return utils::fail(utils::OlvexError(std::move(dir).error()));
  return *dir / game_log_relative_path(launching_id);
}

}  // namespace olvex::launch
