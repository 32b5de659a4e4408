#include "lib/second_launch.hpp"

#include <gtest/gtest.h>

#include "shell/deep_link.hpp"
#include "shell/window.hpp"
#include "shell/shell_test_app.hpp"

namespace olvex::lib {
namespace {

using shell::test::TestShell;

TEST(SecondLaunchTest, AHiddenMainWindowIsShownAndFocused) {
  TestShell shell;
  shell::App app = shell.build();
  shell::AppHandle handle = app.handle();
  const auto main = handle.get_window("main");
  ASSERT_FALSE(main->is_visible());
  single_instance_handler(handle, {"olvex"}, "/");
  EXPECT_TRUE(main->is_visible());
  EXPECT_TRUE(main->is_focused());
  EXPECT_EQ(main->operations(), (std::vector<std::string>{"show", "focus"}));
}

TEST(SecondLaunchTest, WithoutAMainWindowNothingHappensAndFailuresAreIgnored) {
  TestShell shell;
  shell::App app = shell.build();
  shell::AppHandle handle = app.handle();
  handle.get_window("main")->fail_operations("gone");
  single_instance_handler(handle, {"olvex"}, "/");
  handle.windows().close("main");
  single_instance_handler(handle, {"olvex"}, "/");
  EXPECT_EQ(handle.get_window("main"), nullptr);
}

TEST(SecondLaunchTest, ASecondLaunchWithALinkShowsMainAndForwardsTheLink) {
  TestShell shell;
  const auto socket = shell.home.path() / "Olvex-single-instance.sock";
  shell::Builder first;
  auto plugins = launcher_plugins({{"olvex"}, "/"});
  for (auto& plugin : plugins) {
    if (plugin.name == "single-instance") {
      plugin = shell::single_instance_plugin(single_instance_handler, {{{"olvex"}, "/"}, socket});
    }
    first.plugin(std::move(plugin));
  }
  shell::App app = shell.build(first);
  shell::AppHandle handle = app.handle();
  ASSERT_EQ(*shell::hand_over_launch(socket, {{"/usr/bin/olvex", "olvex://launch?instance=a"}, "/"}),
            shell::Handover::Delivered);
  ASSERT_TRUE(shell::test::eventually([&] {
    handle.run_pending_main_work();
    return handle.get_window("main")->is_visible();
  }));
  const auto events = shell.recorder->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "deep-link://new-url");
  EXPECT_EQ(events[0].payload, json::Value::array({json::Value("olvex://launch?instance=a")}));
  EXPECT_TRUE(handle.get_window("main")->is_focused());
  handle.request_exit();
  app.run({});
}

}  // namespace
}  // namespace olvex::lib
