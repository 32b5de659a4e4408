/*
 * Turns the time a game has run into stored play time. Each round of the task computes the total
 * seconds since the game became ready and hands the part not yet recorded to two destinations: the
 * instance, through persist_play_time and add_to_instance, and the play-time queue. Each
 * destination has its own running total, so a failure in one is retried without counting twice in
 * the other. The presence coroutines are independent of this and send one heartbeat each.
 */
#include <chrono>
#include <limits>
#include <utility>

#include "account/account_services.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "launch/helpers/playtime_sync/playtime_sync.hpp"
#include "launch/helpers/process_monitor/game_run.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/timeout.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::launch {

namespace {

constexpr std::string_view kLogTarget = "app_lib::launch::helpers::process_monitor";
constexpr std::string_view kPlayTimeUpdatedEvent = "instance:play-time-updated";

// Payload of the update event; play_time is the instance's new total, not the seconds just added.
struct PlayTimeUpdate {
  std::string instance_id;
  unsigned __int128 play_time = 0;
};
OLVEX_RECORD_DECLARE(PlayTimeUpdate)
OLVEX_RECORD_DEFINE(PlayTimeUpdate, "PlayTimeUpdate", Lenient,
                    field("instanceId", &PlayTimeUpdate::instance_id, Required),
                    field("playTime", &PlayTimeUpdate::play_time, Required));

// Serialises the instance-file updates of every game's play-time task.
struct Empty {};
// One lock for the whole process, created at the first call. It is an async mutex because
// persist_play_time holds it across a co_await.
runtime::AsyncMutex<Empty>& playtime_lock() {
  static runtime::AsyncMutex<Empty> lock;
  return lock;
}

// The whole seconds since the game became ready; 0 before that.
std::uint64_t elapsed_seconds(const ReadyTime& ready, const runtime::Clock& clock) {
  const std::optional<runtime::TimePoint> since = ready.get();
  if (!since) return 0;
  const runtime::TimePoint now = clock.now();
  // An equal or earlier reading counts as 0, so the cast to unsigned never sees a negative
  // duration.
  if (now <= *since) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - *since).count());
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> add_to_instance(shell::AppHandle app,
                                                                               const std::string& instance_id,
                                                                               std::uint64_t seconds) {
  // The instance is copied out so that the map lock is released before the co_await below.
  instance::Instance copy;
  {
    auto instances = app.state<instance::ManagedInstanceMap>().lock();
    if (!instances) co_return utils::fail(utils::OlvexError(instances.error()));
    auto found = (*instances)->find(instance_id);
    if (found == (*instances)->end()) {
      co_return utils::fail(utils::OlvexError(instance::InstanceError::InstanceNotFoundById));
    }
    copy = found->second;
  }
  auto adding = instance::add_instance_play_time(std::move(copy), seconds);
  auto saved = co_await std::move(adding);
  if (!saved) co_return utils::fail(utils::OlvexError(std::move(saved).error()));
  {
    auto instances = app.state<instance::ManagedInstanceMap>().lock();
    if (instances) {
      // Looked up again because the map was unlocked during the save and the entry may be gone.
      // Only play_time is written back, which keeps changes made to other fields in the meantime.
      // A missing entry is skipped and the call still succeeds, since the save itself went
      // through.
      auto found = (*instances)->find(instance_id);
      if (found != (*instances)->end()) found->second.play_time = saved->play_time;
    }
  }
  if (auto payload = codec::encode_value(PlayTimeUpdate{instance_id, saved->play_time})) {
    app.emit(kPlayTimeUpdatedEvent, std::move(*payload));
  }
  co_return utils::ok;
}

// Adds the seconds to the instance under the play-time lock; answers whether they were saved.
boost::asio::awaitable<bool> persist_play_time(shell::AppHandle app, const std::string& instance_id,
                                               std::uint64_t seconds) {
  // Held over the copy, the save and the write-back. Without it, two games of one instance could
  // both start from the same old total, and one of the two amounts would be lost.
  auto held = co_await playtime_lock().lock();
  auto added = co_await add_to_instance(app, instance_id, seconds);
  if (!added) OLVEX_LOG_WARN(kLogTarget, "Failed to persist instance play time: {}", added.error().message);
  co_return added.has_value();
}

}  // namespace

boost::asio::awaitable<void> game_exit_playtime_task(shell::AppHandle app, std::string instance_id,
                                                     std::optional<std::string> playtime_name,
                                                     std::shared_ptr<CompletionSignal> done,
                                                     std::shared_ptr<ReadyTime> ready) {
  const runtime::Clock& clock = launch_clock(app);
  runtime::Sleeper& sleeper = launch_sleeper(app);
  // Seconds since the ready time that each destination has accepted so far.
  std::uint64_t persisted = 0;
  std::uint64_t queued = 0;
  for (;;) {
    bool ended = done->signalled();
    if (!ended) {
      auto waiting = runtime::with_timeout(done->wait(), std::chrono::seconds(kPlaytimeTickSeconds), sleeper);
      auto waited = co_await std::move(waiting);
      // A value means the signal came; a time-out means that one tick passed with the game still
      // running.
      ended = waited.has_value();
    }
    // Read after `ended` is settled, so the last round covers the time up to the signal. A game
    // that never became ready gives 0, and neither branch below runs.
    std::uint64_t elapsed = elapsed_seconds(*ready, clock);
    // While the game runs, time is recorded in whole steps; the rest comes at the end.
    if (!ended) elapsed -= elapsed % kPlaytimeStepSeconds;
    // For example, at 1250 s of a running game elapsed is cut to 1200; with 600 persisted, 600
    // more are added. If the game then ends at 1275 s, the last round adds the remaining 75.
    if (elapsed > persisted) {
      auto persisting = persist_play_time(app, instance_id, elapsed - persisted);
      // The total moves only after a successful save; otherwise the next round offers the whole
      // difference again.
      if (co_await std::move(persisting)) persisted = elapsed;
    }
    if (elapsed > queued) {
      auto queueing = queue_playtime_seconds(app, instance_id, playtime_name, elapsed - queued);
      if (co_await std::move(queueing)) queued = elapsed;
    }
    if (ended) co_return;
  }
}

boost::asio::awaitable<void> send_presence_at_launch(shell::AppHandle app) {
  account::PlatformService& platform = account::platform_service(app);
  (void)co_await platform.send_vkelm_presence(app);
}

boost::asio::awaitable<void> send_presence_after_exit(shell::AppHandle app) {
  account::PlatformService& platform = account::platform_service(app);
  auto sent = co_await platform.send_vkelm_presence(app);
  if (!sent) OLVEX_LOG_DEBUG(kLogTarget, "vKelm presence update after game exit skipped: {}", sent.error().message);
}

}  // namespace olvex::launch
