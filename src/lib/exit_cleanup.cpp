/*
 * Delays the launcher's exit until its clean-up has run. The first exit request is held back and
 * starts a spawned task that goes through the step table; the task then requests the exit again,
 * and this time the started flag lets it through. When the loop really ends, a clean-up still
 * under way is aborted, followed by the background tasks. The flag is atomic and the task's handle
 * is guarded by a mutex.
 */
#include "lib/exit_cleanup.hpp"

#include <utility>

#include "account/helpers/vkelm_presence/presence.hpp"
#include "accelerator/acceleration_commands.hpp"
#include "accelerator/ipv6/ipv6_commands.hpp"
#include "lib/background_tasks.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "shell/bridge/launch_mode.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::lib {
namespace {

constexpr std::string_view kLogTarget = "app_lib";

using namespace std::chrono_literals;

// Only a run whose heartbeat reported this installation online reports it offline: `olvex
// invoke` and `olvex host --no-background` leave the platform alone.
boost::asio::awaitable<void> presence_offline_report(shell::AppHandle app) {
  // Without a registered launch mode the report is still sent; only a mode with background tasks
  // switched off skips it.
  const auto* mode = app.try_state<shell::bridge::LaunchMode>();
  if (mode != nullptr && !mode->background_tasks) co_return;
  (void)co_await account::helpers::vkelm_presence::send_vkelm_presence_offline(std::move(app));
}

// Steps run one after another in this order, so the two limited ones add at most about 12 s, while
// the acceleration stop may take as long as it needs.
constexpr ExitCleanupStep kSteps[] = {
    {"IPv6 tunnel clean-up", runtime::Duration(10s), accelerator::ipv6::ipv6_exit_cleanup_at_exit},
    {"resource acceleration stop", std::nullopt, accelerator::stop_resource_acceleration_at_exit},
    {"presence offline report", runtime::Duration(2s), presence_offline_report},
};

}  // namespace

std::span<const ExitCleanupStep> exit_cleanup_steps() { return kSteps; }

std::string exit_request_line(std::optional<int> code) {
  const std::string shown = code ? "Some(" + std::to_string(*code) + ")" : std::string("None");
  return "Launcher exit requested with code " + shown + "; restoring network state";
}

// The steps and the sleeper are not copied, so both must outlive the coroutine.
boost::asio::awaitable<void> run_exit_cleanup(shell::AppHandle app, std::optional<int> code,
                                              std::span<const ExitCleanupStep> steps, runtime::Sleeper& sleeper) {
  for (const ExitCleanupStep& step : steps) {
    if (step.run == nullptr) continue;
    try {
      // Called inside the try block because making the body can throw too. Each step gets its own
      // copy of the handle, as it is needed again after the loop.
      auto body = step.run(app);
      if (step.limit) {
        // Past its limit a step is abandoned where it stands; the next one runs.
        (void)co_await runtime::with_timeout(std::move(body), *step.limit, sleeper);
      } else {
        co_await std::move(body);
      }
    } catch (...) {
      // Nothing of a failed step may stop the exit.
    }
  }
  // Reached even when steps failed or timed out; without it the postponed exit would never be
  // asked for again.
  app.request_exit(code.value_or(0));
}

boost::asio::awaitable<void> app_exit_cleanup_task(shell::AppHandle app, std::optional<int> code) {
  co_await run_exit_cleanup(std::move(app), code, exit_cleanup_steps(), runtime::real_sleeper());
}

ExitProcedure::ExitProcedure(std::span<const ExitCleanupStep> steps, runtime::Sleeper* sleeper)
    : steps_(steps), sleeper_(sleeper != nullptr ? sleeper : &runtime::real_sleeper()) {}

void ExitProcedure::on_exit_requested(shell::AppHandle& app, shell::RunEvent& event) {
  // The exchange lets exactly one request start the clean-up. Later ones return before
  // prevent_exit, so a second request by the user also ends the wait.
  if (started_.exchange(true)) return;
  // The shell ignores this for a restart request; the clean-up still starts.
  event.prevent_exit();
  OLVEX_LOG_INFO(kLogTarget, "{}", exit_request_line(event.code));
  auto task = app.runtime().spawn(run_exit_cleanup(app, event.code, steps_, *sleeper_));
  std::lock_guard lock(mutex_);
  cleanup_ = task.abort_handle();
}

void ExitProcedure::abort_cleanup() {
  std::optional<runtime::AbortHandle> cleanup;
  {
    // The handle is copied out so that the wait of up to two seconds below does not hold the
    // mutex.
    std::lock_guard lock(mutex_);
    cleanup = cleanup_;
  }
  if (!cleanup) return;
  cleanup->abort();
  wait_until_finished({*cleanup}, std::chrono::seconds(2));
}

void handle_run_event(ExitProcedure& procedure, shell::AppHandle& app, shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEvent::Kind::ExitRequested:
      procedure.on_exit_requested(app, event);
      break;
    case shell::RunEvent::Kind::Exit:
      OLVEX_LOG_INFO(kLogTarget, "Launcher exited normally.");
      procedure.abort_cleanup();
      abort_background_tasks();
      break;
    case shell::RunEvent::Kind::Ready:
      break;
  }
}

void run_event_handler(shell::AppHandle& app, shell::RunEvent& event) {
  // One procedure serves the whole process, since its started flag must survive from one event to
  // the next.
  static ExitProcedure procedure;
  handle_run_event(procedure, app, event);
}

}  // namespace olvex::lib
