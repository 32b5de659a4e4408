#pragma once
// The shared inside of an application, behind every AppHandle. Only the shell's own sources
// include this header.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "platform/app_paths.hpp"
#include "platform/monitors.hpp"
#include "platform/user_registry.hpp"
#include "shell/app.hpp"
#include "shell/app_context.hpp"
#include "shell/events.hpp"
#include "shell/invoke.hpp"
#include "shell/managed_state.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace olvex::runtime {
class Runtime;
}

namespace olvex::shell::detail {

struct ExitRequest {
  std::optional<int> code;
};
using MainItem = std::variant<std::function<void()>, ExitRequest>;

struct AppCore {
  AppCore(std::shared_ptr<const AppContext> context_in, ShellEnvironment env);

  // Never null: the fixed description the application was built from.
  std::shared_ptr<const AppContext> context;
  std::shared_ptr<const platform::AppPaths> paths;
  std::shared_ptr<platform::MonitorList> monitors;
  std::shared_ptr<platform::UserRegistry> user_registry;
  runtime::Runtime* runtime = nullptr;
  std::filesystem::path window_state_dir;

  // Declared after the windows, so managed values (which may hold windows) are dropped first.
  WindowManager windows;
  TrayManager trays;
  ManagedState managed;
  InvokeHandler invoke_handler;
  std::vector<Plugin> plugins;

  using SinkList = std::vector<std::pair<SinkId, std::shared_ptr<EventSink>>>;
  std::mutex sinks_mutex;
  // Replaced whole by a subscription's change, so that an event takes the list under the lock
  // and calls it outside without a copy: a group of downloads sends tens of thousands.
  std::shared_ptr<const SinkList> sinks = std::make_shared<const SinkList>();
  SinkId next_sink = 1;

  std::mutex queue_mutex;
  std::condition_variable queue_ready;
  std::deque<MainItem> queue;
  // The thread that serves the queue: the one that built the application, until the run loop
  // starts on its own thread.
  std::atomic<std::thread::id> main_thread{std::this_thread::get_id()};

  void publish(const OutgoingMessage& message);
  void post(MainItem item);
  // The next item, waiting for one when `wait` is set.
  std::optional<MainItem> take(bool wait);
};

}  // namespace olvex::shell::detail
