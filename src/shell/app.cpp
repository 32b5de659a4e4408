/*
 * Assembles the shell and runs its main loop. Builder::build() creates the shared AppCore, starts
 * the plugins, opens the windows and calls the set-up hook, in that order, then hands the core to
 * an App. Other code reaches the main thread through AppCore::post(); App::run() takes the items
 * one by one, calling work functions and treating an exit request as a possible end. The queue and
 * the sink list have a mutex each, and neither is held while outside code runs.
 */
#include "shell/app.hpp"

#include <utility>

#include "runtime/runtime.hpp"
#include "shell/app_core.hpp"
#include "shell/unavailable_registry.hpp"

namespace olvex::shell {

namespace detail {

namespace {

// Does not return null: when the file cannot be located or opened, the caller gets an
// UnavailableRegistry carrying the reason, and the build goes on.
std::shared_ptr<platform::UserRegistry> open_user_registry(const platform::AppPaths& paths) {
  auto file = platform::user_registry_file(paths);
  if (!file) return std::make_shared<UnavailableRegistry>(file.error());
  auto opened = platform::FileUserRegistry::open(*file);
  if (!opened) return std::make_shared<UnavailableRegistry>(opened.error().to_string());
  return std::shared_ptr<platform::UserRegistry>(std::move(opened).value());
}

}  // namespace

// Members are initialised in the order the class declares them, so paths must stay declared before
// user_registry, and monitors before windows, whose initialisers read them.
AppCore::AppCore(std::shared_ptr<const AppContext> context_in, ShellEnvironment env)
    : context(std::move(context_in)),
      paths(env.paths ? std::move(env.paths)
                      : std::make_shared<const platform::AppPaths>(platform::AppPaths::for_process())),
      monitors(env.monitors ? std::move(env.monitors) : std::make_shared<platform::MonitorList>()),
      user_registry(env.user_registry ? std::move(env.user_registry) : open_user_registry(*paths)),
      runtime(env.runtime != nullptr ? env.runtime : &runtime::Runtime::global()),
      window_state_dir(std::move(env.window_state_dir)),
      windows([list = monitors] { return list->primary(); }) {
  if (window_state_dir.empty()) {
    // If the config folder cannot be determined, window_state_dir stays empty.
    if (auto dir = paths->app_config_dir()) window_state_dir = *dir;
  }
}

void AppCore::publish(const OutgoingMessage& message) {
  std::shared_ptr<const SinkList> targets;
  {
    std::lock_guard lock(sinks_mutex);
    // Copies the pointer, not the list. A sink removed while the loop below runs can still receive
    // this message, because the snapshot keeps it alive.
    targets = sinks;
  }
  // Outside the lock: a sink may subscribe or unsubscribe.
  for (const auto& [id, sink] : *targets) (*sink)(message);
}

void AppCore::post(MainItem item) {
  {
    std::lock_guard lock(queue_mutex);
    queue.push_back(std::move(item));
  }
  queue_ready.notify_one();
}

std::optional<MainItem> AppCore::take(bool wait) {
  std::unique_lock lock(queue_mutex);
  // The wait ends with the lock held and an item present, so take(true) does not return an empty
  // optional; App::run() dereferences it on that ground.
  if (wait) queue_ready.wait(lock, [&] { return !queue.empty(); });
  if (queue.empty()) return std::nullopt;
  MainItem item = std::move(queue.front());
  queue.pop_front();
  return item;
}

}  // namespace detail

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() {
  // A moved-from App has no core and nothing to drop.
  if (!core_) return;
  // Work still queued for a main thread that will never run again may hold handles to this very
  // core (a call's responder does); dropping it here breaks that cycle. Dropped outside the lock,
  // since a dropped item's clean-up may post again.
  std::deque<detail::MainItem> unrun;
  {
    std::lock_guard lock(core_->queue_mutex);
    unrun.swap(core_->queue);
  }
}

AppHandle App::handle() const { return AppHandle(core_); }

int App::run(RunEventHandler handler) {
  core_->main_thread = std::this_thread::get_id();
  AppHandle app(core_);
  // Plugins see each event in table order, before the caller's handler. They share one event
  // object, so once any of them prevents the exit, a later one cannot take that back.
  const auto deliver = [&](RunEvent& event) {
    for (const Plugin& plugin : core_->plugins) {
      if (plugin.on_run_event) plugin.on_run_event(app, event);
    }
    if (handler) handler(app, event);
  };

  RunEvent ready;
  deliver(ready);

  int code = 0;
  for (;;) {
    detail::MainItem item = *core_->take(true);
    if (auto* work = std::get_if<std::function<void()>>(&item)) {
      if (*work) (*work)();
      continue;
    }
    const auto& request = std::get<detail::ExitRequest>(item);
    RunEvent event;
    event.kind = RunEvent::Kind::ExitRequested;
    event.code = request.code;
    deliver(event);
    // A restart goes through even when prevented. After the last window closes the request has no
    // code: if prevented, the loop goes on, otherwise it ends with 0.
    if (event.exit_prevented() && request.code != kRestartExitCode) continue;
    code = request.code.value_or(0);
    break;
  }

  // Sent after the loop has ended, so work posted from an Exit handler is not run by this call; it
  // stays queued until the App drops it.
  RunEvent exit;
  exit.kind = RunEvent::Kind::Exit;
  exit.code = code;
  deliver(exit);
  return code;
}

struct Builder::Parts {
  std::vector<Plugin> plugins;
  SetupHook setup;
  InvokeHandler invoke_handler;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
// Defaulted here rather than in the header, because unique_ptr needs the complete Parts to destroy
// it.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(Plugin plugin) {
  for (Plugin& existing : parts_->plugins) {
    // Replacing in place keeps names unique and keeps the start order: a, b, c with a second b
    // still starts as a, b, c.
    if (existing.name == plugin.name) {
      existing = std::move(plugin);
      return *this;
    }
  }
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_->invoke_handler = std::move(handler);
  return *this;
}

std::vector<std::string> Builder::plugin_names() const {
  std::vector<std::string> names;
  names.reserve(parts_->plugins.size());
  for (const Plugin& plugin : parts_->plugins) names.push_back(plugin.name);
  return names;
}

utils::Result<App, BuildFailure> Builder::build(std::shared_ptr<const AppContext> context, ShellEnvironment env) {
  if (!context) return utils::fail(BuildFailure{"the application has no context", false});
  auto core = std::make_shared<detail::AppCore>(std::move(context), std::move(env));
  // Copied, not moved, so the builder keeps its plugins and handler after a build.
  core->plugins = parts_->plugins;
  core->invoke_handler = parts_->invoke_handler;
  // The core owns the window list that stores this callback, so a strong pointer would keep the
  // core alive for good.
  std::weak_ptr<detail::AppCore> weak = core;
  core->windows.on_closed([weak](Window&, bool last) {
    // The shell ends when its last window has closed, as a desktop application does.
    if (!last) return;
    // Posted rather than acted on, so the request passes through the run loop, where handlers may
    // prevent it. One made before run() starts waits in the queue.
    if (auto alive = weak.lock()) alive->post(detail::ExitRequest{std::nullopt});
  });

  AppHandle app(core);
  for (const Plugin& plugin : core->plugins) {
    if (!plugin.start) continue;
    auto started = plugin.start(app);
    // Passed on unchanged, so a plugin's handed_to_running_instance flag reaches the caller; the
    // failures below set it to false.
    if (!started) return utils::fail(std::move(started).error());
  }
  for (const WindowDefinition& definition : core->context->config.windows) {
    if (!definition.create_at_start) continue;
    auto created = core->windows.create(definition);
    if (!created) return utils::fail(BuildFailure{std::move(created).error(), false});
  }
  // Runs last, when the plugins have started and the initial windows exist.
  if (parts_->setup) {
    auto set_up = parts_->setup(app);
    if (!set_up) return utils::fail(BuildFailure{std::move(set_up).error(), false});
  }
  return App(std::move(core));
}

}  // namespace olvex::shell
