#pragma once
// The application and its builder: the plugin table in order, the set-up hook, the invoke
// handler, then the run loop on the main thread.
//
//   shell::Builder builder;
//   for (auto& p : plugins) builder.plugin(std::move(p));   // a name given twice replaces
//   builder.setup(app_setup).invoke_handler(dispatcher);
//   auto app = builder.build(context, std::move(env));   // the shared AppContext
//   if (!app) ...;                                 // app.error().message
//   int code = app->run([](shell::AppHandle& h, shell::RunEvent& e) { ... });
//
// Building runs every plugin's start in table order, creates the windows marked "created at
// start", then runs the set-up hook once; a failure of any of them fails the build. The run loop delivers RunEvent::Ready, then serves the main
// thread's queue until an exit request gets through: it delivers ExitRequested (whose handler
// may prevent it), then Exit, saves the window state and returns the code.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"
#include "utils/result.hpp"

namespace olvex::platform {
class AppPaths;
class MonitorList;
class UserRegistry;
}  // namespace olvex::platform

namespace olvex::shell {

struct AppContext;

struct RunEvent {
  enum class Kind : std::uint8_t { Ready, ExitRequested, Exit };
  Kind kind = Kind::Ready;
  // ExitRequested: the requested code (none when the shell itself decided to end, for example
  // after its last window closed). Exit: the code the loop ends with.
  std::optional<int> code;

  // ExitRequested only: keeps the loop running. Has no effect on a restart request.
  void prevent_exit() noexcept { prevented_ = true; }
  bool exit_prevented() const noexcept { return prevented_; }

 private:
  bool prevented_ = false;
};
using RunEventHandler = std::function<void(AppHandle& app, RunEvent& event)>;

struct BuildFailure {
  std::string message;
  // A single-instance plugin found another launcher running and handed it this launch's
  // arguments; the process should end quietly with exit code 0.
  bool handed_to_running_instance = false;
};

// A plugin of the shell: a name (the table's key), a start step run while the application is
// built, and an optional look at every run event.
struct Plugin {
  std::string name;
  std::function<utils::Result<void, BuildFailure>(AppHandle& app)> start;
  RunEventHandler on_run_event;
};

using SetupHook = std::function<utils::Result<void, std::string>(AppHandle& app)>;

// What the shell takes from the machine; every piece can be replaced by tests.
struct ShellEnvironment {
  std::shared_ptr<const platform::AppPaths> paths;            // null: AppPaths::for_process()
  std::shared_ptr<platform::MonitorList> monitors;            // null: the platform stand-in
  std::shared_ptr<platform::UserRegistry> user_registry;      // null: the file stand-in
  runtime::Runtime* runtime = nullptr;                        // null: Runtime::global()
  // Where ".window-state.json" lives; empty: the application config folder.
  std::filesystem::path window_state_dir;
};

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  AppHandle handle() const;
  // Runs the loop on the calling thread (the main thread) and answers the exit code.
  int run(RunEventHandler handler);

 private:
  friend class Builder;
  explicit App(std::shared_ptr<detail::AppCore> core);
  std::shared_ptr<detail::AppCore> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // Adds a plugin at the end of the table; one whose name is already there replaces it in place.
  Builder& plugin(Plugin plugin);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);

  // The plugin names in table order.
  std::vector<std::string> plugin_names() const;

  utils::Result<App, BuildFailure> build(std::shared_ptr<const AppContext> context, ShellEnvironment env = {});

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace olvex::shell
