#include "launch/helpers/playtime_sync/playtime_sync.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "account/account_error.hpp"
#include "account/account_services.hpp"
#include "account/account_state.hpp"
#include "launch/helpers/playtime_sync/playtime_queue.hpp"
#include "launch/helpers/process_monitor/game_run.hpp"
#include "platform/app_paths.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/interval.hpp"
#include "utils/codec/api.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::launch {

namespace {

constexpr std::string_view kLogTarget = "app_lib::launch::helpers::playtime_sync";

struct Empty {};
runtime::AsyncMutex<Empty>& sync_lock() {
  static runtime::AsyncMutex<Empty> lock;
  return lock;
}

std::int64_t now_unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

utils::Result<std::filesystem::path, utils::OlvexError> queue_path(const shell::AppHandle& app) {
  auto dir = app.paths().app_data_dir();
  if (!dir) return utils::fail(utils::OlvexError(std::move(dir).error()));
  return playtime_queue_path(*dir);
}

// Runs `change` on the loaded queue and saves it, all under the queue file lock, on the
// blocking pool. `change` answers whether there is anything to save.
template <class Change>
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> rewrite_queue(std::filesystem::path path, Change change) {
  auto job = [path = std::move(path), change = std::move(change)]() mutable -> utils::Result<void, utils::OlvexError> {
    std::lock_guard lock(playtime_queue_file_lock());
    auto queue = load_playtime_queue(path, now_unix_seconds());
    if (!queue) return utils::fail(utils::OlvexError(std::move(queue).error()));
    if (!change(*queue)) return utils::ok;
    auto saved = save_playtime_queue(path, *queue);
    if (!saved) return utils::fail(utils::OlvexError(std::move(saved).error()));
    return utils::ok;
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace

utils::Result<std::optional<std::string>, utils::OlvexError> current_vkelm_subject(const shell::AppHandle& app) {
  auto accounts = app.state<account::ManagedAccountInfo>().lock();
  if (!accounts) return utils::fail(utils::OlvexError(accounts.error()));
  const auto& account = (*accounts)->vkelm_account;
  if (!account) return std::optional<std::string>();
  return std::optional<std::string>(account->subject);
}

boost::asio::awaitable<bool> queue_playtime_seconds(shell::AppHandle app, std::string instance_id,
                                                    std::optional<std::string> instance_name, std::uint64_t seconds) {
  auto subject = current_vkelm_subject(app);
  if (!subject) co_return false;
  if (!*subject) co_return true;
  auto path = queue_path(app);
  if (!path) co_return false;
  auto append = [subject = std::move(**subject), instance_id = std::move(instance_id),
                 instance_name = std::move(instance_name), seconds](PlaytimeQueue& queue) {
    append_playtime_events(queue, subject, instance_id, instance_name, seconds);
    return true;
  };
  auto queued = co_await rewrite_queue(std::move(*path), std::move(append));
  if (!queued) co_return false;
  auto synced = co_await sync_playtime_queue(app);
  if (!synced) OLVEX_LOG_WARN(kLogTarget, "Queued vKelm playtime for a later retry: {}", synced.error().message);
  co_return true;
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> sync_playtime_queue(shell::AppHandle app) {
  auto held = co_await sync_lock().lock();
  account::PlatformService& platform = account::platform_service(app);
  if (!platform.load_vkelm_session_tokens(app)) co_return utils::ok;
  auto subject = current_vkelm_subject(app);
  if (!subject) co_return utils::fail(std::move(subject).error());
  if (!*subject) co_return utils::ok;
  auto path = queue_path(app);
  if (!path) co_return utils::fail(std::move(path).error());

  std::vector<PlaytimeEvent> pending;
  auto pick = [&pending, &subject](PlaytimeQueue& queue) {
    for (const PlaytimeEvent& event : queue.events) {
      if (event.subject == **subject) pending.push_back(event);
    }
    return false;
  };
  auto picked = co_await rewrite_queue(*path, pick);
  if (!picked) co_return utils::fail(std::move(picked).error());

  for (const PlaytimeEvent& event : pending) {
    auto body = codec::encode_value(playtime_report(event));
    if (!body) co_return utils::fail(utils::OlvexError(body.error()));
    auto sent = co_await platform.vkelm_post_json(app, std::string(kPlaytimeReportPath), std::move(*body));
    if (!sent) {
      if (!account::is_expired_code(sent.error().message)) {
        OLVEX_LOG_WARN(kLogTarget, "vKelm playtime sync will retry later: {}", sent.error().message);
      }
      co_return utils::ok;
    }
    auto remove = [id = event.event_id](PlaytimeQueue& queue) {
      return std::erase_if(queue.events, [&](const PlaytimeEvent& e) { return e.event_id == id; }) > 0;
    };
    auto removed = co_await rewrite_queue(*path, std::move(remove));
    if (!removed) co_return utils::fail(std::move(removed).error());
  }
  co_return utils::ok;
}

boost::asio::awaitable<void> playtime_sync_background_task(shell::AppHandle app) {
  runtime::Interval ticks(std::chrono::seconds(kPlaytimeSyncPeriodSeconds), launch_clock(app), launch_sleeper(app));
  for (;;) {
    co_await ticks.tick();
    auto synced = co_await sync_playtime_queue(app);
    if (!synced) OLVEX_LOG_DEBUG(kLogTarget, "Background vKelm playtime sync skipped: {}", synced.error().message);
  }
}

}  // namespace olvex::launch
