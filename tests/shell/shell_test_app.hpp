#pragma once
// A shell application for tests: a private runtime, folders under a temporary home, a chosen
// monitor list, the registry stand-in in a temporary file, and a recorder of everything the
// application sends to its sinks.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_paths.hpp"
#include "platform/environment.hpp"
#include "platform/monitors.hpp"
#include "platform/user_registry.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/app_context.hpp"
#include "shell/events.hpp"
#include "support/eventually.hpp"

namespace olvex::shell::test {

// The launcher's own context with the embedded pages, built once for the test program. A test
// that needs another copies it: auto mine = std::make_shared<AppContext>(*launcher_context()).
inline std::shared_ptr<const AppContext> launcher_context() {
  static const std::shared_ptr<const AppContext> built = [] {
    bridge::PageTable pages = bridge::PageTable::embedded();
    auto context = generated_context(pages);
    if (!context) std::abort();
    return std::make_shared<const AppContext>(std::move(context).value());
  }();
  return built;
}

class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("olvex-shell-test-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Everything the application sent to its sinks, in order.
class Recorder {
 public:
  // An event sent as its text is kept with the value read from that text, so the tests look at
  // every payload the same way.
  void operator()(const OutgoingMessage& message) {
    OutgoingMessage kept = message;
    if (auto* event = std::get_if<EmittedEvent>(&kept); event && !event->payload_json.empty()) {
      auto value = json::parse(event->payload_json);
      EXPECT_TRUE(value) << event->payload_json;
      if (value) event->payload = std::move(value).value();
      event->payload_json.clear();
    }
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(kept));
  }
  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    std::vector<EmittedEvent> out;
    for (const auto& m : messages_) {
      if (const auto* e = std::get_if<EmittedEvent>(&m)) out.push_back(*e);
    }
    return out;
  }
  std::vector<ChannelMessage> channel_messages() const {
    std::lock_guard lock(mutex_);
    std::vector<ChannelMessage> out;
    for (const auto& m : messages_) {
      if (const auto* c = std::get_if<ChannelMessage>(&m)) out.push_back(*c);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<OutgoingMessage> messages_;
};

using olvex::test::eventually;

inline std::unique_ptr<runtime::Runtime> make_runtime() {
  auto built = runtime::Runtime::create(runtime::Runtime::Options{.workers = 2});
  EXPECT_TRUE(built);
  return std::move(built).value();
}

struct TestShell {
  TempDir home;
  std::unique_ptr<runtime::Runtime> runtime = make_runtime();
  std::shared_ptr<platform::MonitorList> monitors =
      std::make_shared<platform::MonitorList>(std::vector<platform::MonitorInfo>{{0, 0, 1920, 1040, 1.0}});
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

  ShellEnvironment environment() const {
    platform::MapEnvironment env;
    env.set("HOME", home.path().string());
    ShellEnvironment shell_env;
    shell_env.paths = std::make_shared<const platform::AppPaths>(env, home.path() / "bin" / "olvex");
    shell_env.monitors = monitors;
    auto registry = platform::FileUserRegistry::open(home.path() / "user-registry.txt");
    EXPECT_TRUE(registry);
    shell_env.user_registry = std::shared_ptr<platform::UserRegistry>(std::move(registry).value());
    shell_env.runtime = runtime.get();
    shell_env.window_state_dir = home.path() / "config";
    return shell_env;
  }

  // Builds with the given builder and subscribes the recorder; fails the test on a failure.
  App build(Builder& builder, std::shared_ptr<const AppContext> context = launcher_context()) {
    auto built = builder.build(std::move(context), environment());
    EXPECT_TRUE(built) << (built ? "" : built.error().message);
    App app = std::move(built).value();
    auto rec = recorder;
    app.handle().subscribe([rec](const OutgoingMessage& m) { (*rec)(m); });
    return app;
  }
  App build() {
    Builder builder;
    return build(builder);
  }
};

}  // namespace olvex::shell::test
