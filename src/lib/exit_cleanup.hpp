#pragma once
// The exit procedure: the first exit request is postponed while a detached clean-up puts the
// machine's network state back (IPv6 tunnel, resource acceleration and its system proxy) and
// reports the player offline, each step under its own limit; the clean-up then asks for the
// exit again, which goes through. A step whose subsystem has not landed is skipped.

#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"
#include "runtime/join_handle.hpp"
#include "shell/app.hpp"
#include "shell/app_handle.hpp"

namespace olvex::lib {

using ExitCleanupBody = boost::asio::awaitable<void> (*)(shell::AppHandle app);

struct ExitCleanupStep {
  std::string_view name;
  std::optional<runtime::Duration> limit;  // none: no limit
  ExitCleanupBody run = nullptr;           // null: the subsystem is not built yet
};

// IPv6 tunnel (10 s), resource acceleration (no limit), presence offline report (2 s).
std::span<const ExitCleanupStep> exit_cleanup_steps();

// "Launcher exit requested with code Some(3); restoring network state" / "... None; ..."
std::string exit_request_line(std::optional<int> code);

// Runs the steps in order, abandoning one that passes its limit, then asks the shell to exit
// with the code (0 when none). Never fails.
boost::asio::awaitable<void> run_exit_cleanup(shell::AppHandle app, std::optional<int> code,
                                              std::span<const ExitCleanupStep> steps, runtime::Sleeper& sleeper);
// The clean-up with the table above and real time.
boost::asio::awaitable<void> app_exit_cleanup_task(shell::AppHandle app, std::optional<int> code);

class ExitProcedure {
 public:
  explicit ExitProcedure(std::span<const ExitCleanupStep> steps = exit_cleanup_steps(),
                         runtime::Sleeper* sleeper = nullptr);

  // The exit-requested branch: the first request is postponed and cleaned up, every later one
  // goes through. Returns at once.
  void on_exit_requested(shell::AppHandle& app, shell::RunEvent& event);
  bool started() const noexcept { return started_.load(); }
  // When the loop ends: a clean-up cut short by a second request stops where it stands.
  void abort_cleanup();

 private:
  std::atomic<bool> started_{false};
  std::mutex mutex_;
  std::optional<runtime::AbortHandle> cleanup_;
  std::span<const ExitCleanupStep> steps_;
  runtime::Sleeper* sleeper_;
};

// The handler of the run loop: exit requests through the process's procedure, and at the end
// "Launcher exited normally." with the background work still running aborted.
void run_event_handler(shell::AppHandle& app, shell::RunEvent& event);
// The same with a procedure of the caller's.
void handle_run_event(ExitProcedure& procedure, shell::AppHandle& app, shell::RunEvent& event);

}  // namespace olvex::lib
