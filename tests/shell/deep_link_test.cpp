/*
 * Drives the deep-link code at three points: writing a scheme's keys to a user registry, picking a
 * link out of launch arguments, and passing a link into an app. Registration is checked by reading
 * the registry back, either one kept in a temporary file or the one the app's handle gives.
 * Forwarding needs an app built with the deep-link plugin, and leaves its trace in the recorded
 * events and in the plugin's managed state.
 */
#include "shell/deep_link.hpp"

#include <gtest/gtest.h>

#include "platform/user_registry.hpp"
#include "shell/app_context.hpp"
#include "shell_test_app.hpp"

namespace olvex::shell {
namespace {

using test::TestShell;

std::optional<std::string> text_value(const platform::UserRegistry& registry, std::string_view key,
                                      std::string_view name) {
  // A value that is not there gives nullopt, so a comparison with any text fails cleanly instead
  // of reading through an empty result.
  auto value = registry.get_value(key, name);
  if (!value) return std::nullopt;
  return value->as_text();
}

TEST(DeepLinkTest, RegistrationWritesTheThreeKeysOfTheScheme) {
  test::TempDir dir;
  auto registry = platform::FileUserRegistry::open(dir.path() / "registry.txt");
  ASSERT_TRUE(registry);
  ASSERT_TRUE(register_deep_link_scheme(**registry, "olvex", "Olvex", "/opt/olvex/bin/olvex"));
  EXPECT_EQ(text_value(**registry, "Software\\Classes\\olvex", ""), "URL:Olvex protocol");
  EXPECT_EQ(text_value(**registry, "Software\\Classes\\olvex", "URL Protocol"), "");
  EXPECT_EQ(text_value(**registry, "Software\\Classes\\olvex\\DefaultIcon", ""), "/opt/olvex/bin/olvex,0");
  // Windows puts the link in place of %1. The quotes keep a path or link with spaces a single
  // argument, and deep_link_of_launch accepts a link only when nothing follows it.
  EXPECT_EQ(text_value(**registry, "Software\\Classes\\olvex\\shell\\open\\command", ""),
            "\"/opt/olvex/bin/olvex\" \"%1\"");
  // Written through to the file at once.
  auto reopened = platform::FileUserRegistry::open(dir.path() / "registry.txt");
  // The first registry object is still alive here, so a write that waited for its destructor would
  // not be found.
  ASSERT_TRUE(reopened);
  EXPECT_TRUE((*reopened)->key_exists("Software\\Classes\\olvex\\shell\\open\\command"));
}

TEST(DeepLinkTest, TheLaunchArgumentsCarryALinkOnlyAsTheSoleArgumentOfAConfiguredScheme) {
  const std::vector<std::string> schemes{"olvex"};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{"olvex", "olvex://launch?id=abc"}, "olvex://launch?id=abc"},
      {{"olvex", "OLVEX://launch"}, "olvex://launch"},
      {{"olvex"}, std::nullopt},
      {{"olvex", "olvex://launch?id=abc", "--extra"}, std::nullopt},
      {{"olvex", "https://example.com/"}, std::nullopt},
      {{"olvex", "not a url"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deep_link_of_launch(c.args, schemes), c.link) << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST(DeepLinkTest, ForwardingEmitsTheEventAndKeepsTheCurrentLink) {
  TestShell shell;
  Builder builder;
  builder.plugin(deep_link_plugin());
  App app = shell.build(builder);
  AppHandle handle = app.handle();
  EXPECT_FALSE(forward_deep_link(handle, {"olvex", "olvex://a", "olvex://b"}));
  EXPECT_TRUE(forward_deep_link(handle, {"olvex", "olvex://launch?id=1"}));
  const auto events = shell.recorder->events();
  // One event after two calls: the refused launch with two links emitted nothing.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "deep-link://new-url");
  EXPECT_EQ(events[0].target, std::nullopt);
  EXPECT_EQ(events[0].payload, json::Value::array({json::Value("olvex://launch?id=1")}));
  EXPECT_EQ(handle.state<DeepLinkState>().current(), std::vector<std::string>{"olvex://launch?id=1"});
}

TEST(DeepLinkTest, RegistrationThroughTheAppStopsAtTheFirstFailure) {
  TestShell shell;
  Builder builder;
  builder.plugin(deep_link_plugin());
  auto context = std::make_shared<AppContext>(*test::launcher_context());
  // The bad scheme stands before the good one, so the missing olvex key below shows that
  // registration did not go on past the failure.
  context->config.plugins["deep-link"] =
      json::Value::object({{"desktop", json::Value::object({{"schemes", json::Value::array({"bad\\\\scheme", "olvex"})}})}});
  App app = shell.build(builder, context);
  AppHandle handle = app.handle();
  EXPECT_FALSE(register_deep_link_schemes(handle, "/usr/bin/olvex"));
  EXPECT_FALSE(handle.user_registry().key_exists("Software\\Classes\\olvex"));
}

}  // namespace
}  // namespace olvex::shell
