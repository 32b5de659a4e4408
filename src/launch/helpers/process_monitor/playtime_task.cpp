#include <utility>

#include "account/account_services.hpp"
#include "launch/helpers/process_monitor/game_run.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::launch {

namespace {

constexpr std::string_view kLogTarget = "app_lib::launch::helpers::process_monitor";

}  // namespace

boost::asio::awaitable<void> game_exit_playtime_task(shell::AppHandle app, std::string instance_id,
                                                     std::optional<std::string> playtime_name,
                                                     std::shared_ptr<CompletionSignal> done,
                                                     std::shared_ptr<ReadyTime> ready) {
  (void)app;
  (void)instance_id;
  (void)playtime_name;
  (void)ready;
  co_await done->wait();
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
