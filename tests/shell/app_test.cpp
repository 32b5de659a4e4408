/*
 * Exercises the application from Builder through the run loop to its release. Builder collects
 * plugins and a set-up step, and building starts the plugins, creates the start windows and then
 * runs the set-up. App::run then works on the calling thread, hands RunEvents to a callback and
 * returns the exit code, while AppHandle copies post work, events and exit requests to it, also
 * from other threads. Several tests queue their exit request before calling run, which keeps run
 * from blocking for ever.
 */
#include "shell/app.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "shell/app_context.hpp"
#include "shell/channel.hpp"
#include "shell/plugins.hpp"
#include "shell/window.hpp"
#include "shell_test_app.hpp"

namespace olvex::shell {
namespace {

using test::TestShell;

// Makes a plugin whose start step writes its name into the log, so the log shows the order of
// starts. The log is held by pointer and must outlive the build.
Plugin recording_plugin(std::string name, std::vector<std::string>* log) {
  Plugin plugin;
  plugin.name = name;
  plugin.start = [name, log](AppHandle&) -> utils::Result<void, BuildFailure> {
    log->push_back("start " + name);
    return utils::ok;
  };
  return plugin;
}

TEST(BuilderTest, PluginsStartInTableOrderAndARepeatedNameReplacesInPlace) {
  TestShell shell;
  std::vector<std::string> log;
  Builder builder;
  builder.plugin(recording_plugin("a", &log)).plugin(recording_plugin("b", &log)).plugin(recording_plugin("c", &log));
  Plugin replacement = recording_plugin("b", &log);
  // Logs a different text from the first "b", so the log tells which of the two start functions
  // ran.
  replacement.start = [&log](AppHandle&) -> utils::Result<void, BuildFailure> {
    log.push_back("start b again");
    return utils::ok;
  };
  // The second "b" takes the place of the first one: it starts between "a" and "c", not at the
  // end, and the first "b" never starts.
  builder.plugin(replacement);
  builder.setup([&log](AppHandle& app) -> utils::Result<void, std::string> {
    // The windows created at start exist when set-up runs.
    log.push_back("setup main=" + std::to_string(app.get_window("main") != nullptr));
    return utils::ok;
  });
  EXPECT_EQ(builder.plugin_names(), (std::vector<std::string>{"a", "b", "c"}));
  App app = shell.build(builder);
  EXPECT_EQ(log, (std::vector<std::string>{"start a", "start b again", "start c", "setup main=1"}));
}

TEST(BuilderTest, TheStandardTableListsTheElevenPluginsInOrder) {
  Builder builder;
  for (auto& plugin : standard_plugins(PluginTableOptions{})) builder.plugin(std::move(plugin));
  EXPECT_EQ(builder.plugin_names(),
            (std::vector<std::string>{"clipboard-manager", "deep-link", "dialog", "fs", "http", "opener",
                                      "notification", "os", "process", "single-instance", "window-state"}));
  Builder without;
  PluginTableOptions options;
  // Leaves out one entry of the eleven, so ten remain.
  options.with_single_instance = false;
  for (auto& plugin : standard_plugins(std::move(options))) without.plugin(std::move(plugin));
  EXPECT_EQ(without.plugin_names().size(), 10u);
}

TEST(BuilderTest, OnlyTheWindowsMarkedForStartAreCreated) {
  TestShell shell;
  App app = shell.build();
  EXPECT_EQ(app.handle().windows().labels(), (std::vector<std::string>{"main", "tray_popup"}));
  const auto main = app.handle().get_window("main");
  EXPECT_FALSE(main->is_visible());
  // Centred on the 1920 x 1040 work area at scale 1.
  EXPECT_EQ(main->geometry().size, (PhysicalSize{800, 550}));
  // (1920 - 800) / 2 = 560 and (1040 - 550) / 2 = 245.
  EXPECT_EQ(main->geometry().position, (PhysicalPosition{560, 245}));
  EXPECT_TRUE(app.handle().get_window("tray_popup")->skips_taskbar());
}

TEST(BuilderTest, ASetUpFailureFailsTheBuildWithItsText) {
  TestShell shell;
  Builder builder;
  builder.setup([](AppHandle&) -> utils::Result<void, std::string> { return utils::fail(std::string("config unwritable")); });
  // Calls the builder directly instead of shell.build, because the failed result itself is what is
  // examined.
  auto built = builder.build(test::launcher_context(), shell.environment());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "config unwritable");
  // Keeps a real failure apart from the case where a running instance took over, which is also
  // reported through BuildFailure.
  EXPECT_FALSE(built.error().handed_to_running_instance);
}

TEST(RunLoopTest, AnExitRequestEndsTheLoopWithItsCodeAfterExitRequestedAndExit) {
  TestShell shell;
  App app = shell.build();
  std::vector<std::string> seen;
  // Asked for before the loop runs: the request is kept, and Ready is still delivered ahead of it.
  app.handle().request_exit(3);
  const int code = app.run([&](AppHandle&, RunEvent& event) {
    switch (event.kind) {
      case RunEvent::Kind::Ready: seen.push_back("ready"); break;
      // -1 stands for an event without a code, so a lost code would show in the log as "exit
      // requested -1".
      case RunEvent::Kind::ExitRequested: seen.push_back("exit requested " + std::to_string(event.code.value_or(-1))); break;
      case RunEvent::Kind::Exit: seen.push_back("exit " + std::to_string(event.code.value_or(-1))); break;
    }
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"ready", "exit requested 3", "exit 3"}));
}

TEST(RunLoopTest, APreventedExitKeepsTheLoopRunningUntilTheNextRequest) {
  TestShell shell;
  App app = shell.build();
  AppHandle handle = app.handle();
  int requests = 0;
  handle.request_exit();
  const int code = app.run([&](AppHandle& h, RunEvent& event) {
    if (event.kind != RunEvent::Kind::ExitRequested) return;
    // The first request alone is held back. The second passes untouched and its code 5, not the
    // first one's, becomes the result of run.
    if (++requests == 1) {
      event.prevent_exit();
      // The clean-up asks again from another thread when it is done.
      std::thread([h] { h.request_exit(5); }).detach();
    }
  });
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(code, 5);
}

TEST(RunLoopTest, ARestartCannotBePrevented) {
  TestShell shell;
  App app = shell.build();
  app.handle().request_restart();
  const int code = app.run([](AppHandle&, RunEvent& event) {
    // Refuses each exit request, yet run must return; if a restart could be held back, this test
    // would hang.
    if (event.kind == RunEvent::Kind::ExitRequested) event.prevent_exit();
  });
  EXPECT_EQ(code, kRestartExitCode);
}

TEST(RunLoopTest, ClosingTheLastWindowRequestsAnExitWithoutCode) {
  TestShell shell;
  App app = shell.build();
  AppHandle handle = app.handle();
  // Starts with a value that is not expected, so that an empty optional at the end proves the
  // callback ran and was given no code.
  std::optional<int> requested = 42;
  // Both start windows have to go, the hidden tray pop-up too, before the last-window rule
  // applies.
  handle.windows().close("main");
  handle.windows().close("tray_popup");
  const int code = app.run([&](AppHandle&, RunEvent& event) {
    if (event.kind == RunEvent::Kind::ExitRequested) requested = event.code;
  });
  EXPECT_EQ(requested, std::nullopt);
  // A request without a code ends the loop with 0.
  EXPECT_EQ(code, 0);
}

TEST(RunLoopTest, MainThreadWorkRunsOnTheLoopInOrder) {
  TestShell shell;
  App app = shell.build();
  AppHandle handle = app.handle();
  std::vector<int> order;
  std::thread::id ran_on;
  std::thread poster([&] {
    handle.run_on_main([&] { order.push_back(1); });
    handle.run_on_main([&] {
      order.push_back(2);
      ran_on = std::this_thread::get_id();
    });
    handle.request_exit();
  });
  // Joined before the loop starts, so all three posts are already queued. The work captures locals
  // by reference and runs later on this thread, inside run, which is why no lock is needed.
  poster.join();
  // An empty callback is accepted; the exit request queued last ends the loop after both pieces of
  // work have run.
  app.run({});
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(AppHandleTest, EventsReachEverySinkWithTheirTarget) {
  TestShell shell;
  App app = shell.build();
  AppHandle handle = app.handle();
  test::Recorder second;
  const SinkId id = handle.subscribe([&](const OutgoingMessage& m) { second(m); });
  handle.emit("task:progress-update", json::Value::object({{"id", 1}}));
  // Taken out between the two events, so the second recorder holds one event while the shell's own
  // recorder holds both.
  handle.unsubscribe(id);
  handle.emit_to("game_log_1", "launch:game-process-output", json::Value("line"));

  const auto events = shell.recorder->events();
  ASSERT_EQ(events.size(), 2u);
  // An event for all windows has no target; emit_to fills in the label, even though no window
  // "game_log_1" is open.
  EXPECT_EQ(events[0], (EmittedEvent{"task:progress-update", std::nullopt, json::Value::object({{"id", 1}})}));
  EXPECT_EQ(events[1], (EmittedEvent{"launch:game-process-output", std::string("game_log_1"), json::Value("line")}));
  EXPECT_EQ(second.events().size(), 1u);
}

TEST(AppHandleTest, ChannelMessagesAreNumberedAndBoundToTheCallingWindow) {
  TestShell shell;
  App app = shell.build();
  Channel channel(app.handle(), 7, "main");
  // Copies share one counter: the original sends number 0 and the copy goes on with number 1.
  // Separate counters would give 0 twice.
  Channel copy = channel;
  channel.send(json::Value("10%"));
  copy.send(json::Value("done"));
  const auto messages = shell.recorder->channel_messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], (ChannelMessage{7, "main", 0, json::Value("10%")}));
  EXPECT_EQ(messages[1], (ChannelMessage{7, "main", 1, json::Value("done")}));
}

TEST(ChannelTest, OnlyTheChannelReferenceFormIsAChannel) {
  EXPECT_EQ(parse_channel_reference(json::Value("__CHANNEL__:12")), 12u);
  EXPECT_EQ(channel_reference(12), "__CHANNEL__:12");
  // Refused are a missing number, trailing text, a bare number as text or as JSON number, null,
  // and a negative number.
  for (const json::Value& value : {json::Value("__CHANNEL__:"), json::Value("__CHANNEL__:1x"), json::Value("12"),
                                   json::Value(12), json::Value(), json::Value("__CHANNEL__:-1")}) {
    EXPECT_EQ(parse_channel_reference(value), std::nullopt) << json::to_compact_string(value);
  }
}

TEST(AppLifetimeTest, NothingTheApplicationHoldsKeepsItAlive) {
  TestShell shell;
  // A weak pointer watches the core without keeping it alive. A plugin or handler that stored a
  // strong handle inside the application would form a cycle, and this would never expire.
  std::weak_ptr<detail::AppCore> core;
  {
    Builder builder;
    PluginTableOptions options;
    // A socket in the test's own folder keeps the test away from an instance the user may be
    // running.
    options.single_instance.socket = shell.home.path() / "s.sock";
    options.single_instance_handler = [](AppHandle&, std::vector<std::string>, std::string) {};
    for (auto& plugin : standard_plugins(std::move(options))) builder.plugin(std::move(plugin));
    App app = shell.build(builder);
    core = app.handle().core();
    ASSERT_TRUE(std::filesystem::exists(shell.home.path() / "s.sock"));
  }
  // Polled instead of checked once, because the last reference may be let go a moment later on
  // another thread.
  EXPECT_TRUE(test::eventually([&] { return core.expired(); }));
  // The listener went with it.
  EXPECT_FALSE(std::filesystem::exists(shell.home.path() / "s.sock"));
}

}  // namespace
}  // namespace olvex::shell
