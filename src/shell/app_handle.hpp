#pragma once
// AppHandle: a cheap, copyable handle to the running application, given to set-up, to every
// command handler and to every background task. Through it code reaches the managed state, the
// windows, the monitors, the tray icons, the application's folders and context, the shell's
// asynchronous runtime, the main thread's queue, the event sinks and the exit request.
//
// Copies share one application; a handle outlives nothing it points to only as long as the
// App it came from (the App lives for the whole run).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/events.hpp"
#include "shell/managed_state.hpp"
#include "utils/json/value.hpp"

namespace olvex::platform {
class AppPaths;
class MonitorList;
class UserRegistry;
struct MonitorInfo;
}  // namespace olvex::platform

namespace olvex::runtime {
class Runtime;
}

namespace olvex::shell {

struct AppContext;
class Window;
class WindowManager;
class TrayIcon;
class TrayManager;

namespace detail {
struct AppCore;
}

// The exit code the shell keeps for a restart request; such a request cannot be prevented.
inline constexpr int kRestartExitCode = 2147483647;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // Events to every window, or to the window with that label. The payload reaches every
  // subscribed sink before the call returns.
  void emit(std::string_view event, json::Value payload) const;
  void emit_to(std::string_view label, std::string_view event, json::Value payload) const;
  // The same with the payload as compact JSON text, which the sinks take as it is.
  void emit_json_to(std::string_view label, std::string_view event, std::string payload_json) const;
  // Every event and channel message from now on reaches the sink, until unsubscribed.
  SinkId subscribe(EventSink sink) const;
  void unsubscribe(SinkId id) const;

  ManagedState& managed() const;
  template <class T>
  T& state() const {
    return managed().state<T>();
  }
  template <class T>
  T* try_state() const {
    return managed().try_state<T>();
  }
  template <class T>
  bool manage(T value) const {
    return managed().manage<T>(std::move(value));
  }

  WindowManager& windows() const;
  // The window with that label, or null.
  std::shared_ptr<Window> get_window(std::string_view label) const;
  TrayManager& trays() const;
  platform::MonitorList& monitors() const;
  std::optional<platform::MonitorInfo> primary_monitor() const;

  const AppContext& context() const;
  const platform::AppPaths& paths() const;
  // The per-user registry stand-in (deep-link keys, proxy values).
  platform::UserRegistry& user_registry() const;
  // The shell's own asynchronous runtime: spawned commands, background tasks, clean-up.
  runtime::Runtime& runtime() const;

  // Runs `work` on the main thread's loop, after what is already queued there. Before the loop
  // runs (set-up, `olvex invoke`) the work waits in the queue; run_pending_main_work() runs it.
  // Queued work that holds an AppHandle keeps the application alive until it has run.
  void run_on_main(std::function<void()> work) const;
  // Runs what is queued for the main thread on the calling thread; answers how many ran.
  std::size_t run_pending_main_work() const;
  // Whether the calling thread is the main one: the thread running the loop, or before the loop
  // runs the one that built the application. Whether the thread serves a runtime says nothing
  // of it: the blocking pool's threads serve none, and a loop may run on a runtime's worker.
  bool on_main_thread() const;

  // Asks the run loop to end with the code (0 when absent). The loop first delivers an
  // exit-requested event, whose handler may prevent the exit once per request, except for
  // kRestartExitCode.
  void request_exit(std::optional<int> code = std::nullopt) const;
  void request_restart() const { request_exit(kRestartExitCode); }

  const std::shared_ptr<detail::AppCore>& core() const noexcept { return core_; }

 private:
  std::shared_ptr<detail::AppCore> core_;
};

// A handle that does not keep the application alive, for what the application itself holds
// (window event handlers, listeners): holding a full handle there would keep it forever.
class WeakAppHandle {
 public:
  WeakAppHandle() = default;
  explicit WeakAppHandle(const AppHandle& app) : core_(app.core()) {}
  // The application, or nothing once it has gone.
  std::optional<AppHandle> lock() const {
    if (auto core = core_.lock()) return AppHandle(std::move(core));
    return std::nullopt;
  }

 private:
  std::weak_ptr<detail::AppCore> core_;
};

}  // namespace olvex::shell
