#include "shell/invoke.hpp"

#include <gtest/gtest.h>

#include "shell/app_handle.hpp"
#include "shell/app_manifest.hpp"
#include "shell_test_app.hpp"

namespace olvex::shell {
namespace {

using test::TestShell;

struct Answers {
  std::vector<InvokeAnswer> got;
  Responder responder() {
    return Responder([this](InvokeAnswer a) { got.push_back(std::move(a)); });
  }
};

TEST(ResponderTest, AnswersExactlyOnceAndMovesWithTheCall) {
  Answers answers;
  Responder first = answers.responder();
  Responder moved = std::move(first);
  EXPECT_TRUE(moved.resolve(json::Value(1)));
  EXPECT_FALSE(moved.reject(json::Value("late")));
  EXPECT_TRUE(moved.answered());
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0], InvokeAnswer::success(json::Value(1)));
  EXPECT_FALSE(Responder().respond(InvokeAnswer::success({})));
}

class HandleInvocationTest : public ::testing::Test {
 protected:
  App build(InvokeHandler handler) {
    Builder builder;
    builder.invoke_handler(std::move(handler));
    return shell_.build(builder);
  }
  TestShell shell_;
};

TEST_F(HandleInvocationTest, AHandlerThatDeclinesLeavesTheShellsNotFoundAnswer) {
  int offered = 0;
  App app = build([&](AppHandle&, Invocation&, Responder&) {
    ++offered;
    return false;
  });
  AppHandle handle = app.handle();
  Answers answers;
  handle_invocation(handle, make_invocation("no_such_command", json::Value::object()), answers.responder());
  EXPECT_EQ(offered, 1);
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0], InvokeAnswer::error_text("Command no_such_command not found"));
}

TEST_F(HandleInvocationTest, AHandlerThatTakesTheCallAnswersItself) {
  App app = build([](AppHandle&, Invocation& call, Responder& responder) {
    Responder mine = std::move(responder);
    mine.resolve(json::Value(call.command));
    return true;
  });
  AppHandle handle = app.handle();
  Answers answers;
  handle_invocation(handle, make_invocation("resize", json::Value::object()), answers.responder());
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0], InvokeAnswer::success(json::Value("resize")));
}

TEST_F(HandleInvocationTest, TheAccessPolicyRefusesBeforeTheHandlerSeesTheCall) {
  int offered = 0;
  App app = build([&](AppHandle&, Invocation&, Responder&) {
    ++offered;
    return false;
  });
  AppHandle handle = app.handle();
  Answers answers;
  Invocation remote = make_invocation("delete_file", json::Value::object({{"path", "/home/u/x"}}), "game_log_1");
  remote.access.caller = CallerKind::RemotePage;
  remote.access.page_url = "https://example.com/";
  handle_invocation(handle, remote, answers.responder());
  EXPECT_EQ(offered, 0);
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0], InvokeAnswer::error_text("Command delete_file not allowed by ACL"));
}

TEST(AccessPolicyTest, CapabilitiesCoverWindowsCommandsAndCallers) {
  AccessPolicy policy;
  policy.capabilities.push_back({"popup", {"tray_popup"}, false, {"resize"}});
  policy.capabilities.push_back({"games", {"game_log_*"}, false, {"*"}});
  policy.command_line_allowed = false;
  const AccessData page{CallerKind::AppPage, "/"};
  const AccessData remote{CallerKind::RemotePage, "https://example.com/"};
  const AccessData cli{CallerKind::CommandLine, ""};
  struct Case {
    AccessData access;
    std::string window;
    std::string command;
    bool allowed;
  };
  const Case cases[] = {
      {page, "tray_popup", "resize", true},
      {page, "tray_popup", "delete_file", false},
      {page, "game_log_3", "delete_file", true},
      {page, "game_log", "delete_file", false},
      {page, "game_error_1", "resize", false},
      {page, "main", "resize", false},
      {remote, "game_log_3", "resize", false},
      {cli, "main", "resize", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy.allows(c.access, c.window, c.command), c.allowed) << c.window << " " << c.command;
  }
}

TEST(AccessPolicyTest, TheLauncherManifestLetsItsOwnPagesAndTheCommandLineIn) {
  const AppManifest manifest = launcher_manifest();
  EXPECT_TRUE(manifest.access.allows({CallerKind::AppPage, "/"}, "main", "delete_file"));
  EXPECT_TRUE(manifest.access.allows({CallerKind::AppPage, "/tray-popup"}, "tray_popup", "resize"));
  EXPECT_TRUE(manifest.access.allows({CallerKind::CommandLine, ""}, "main", "delete_file"));
  EXPECT_FALSE(manifest.access.allows({CallerKind::RemotePage, "https://x.test/"}, "game_log_1", "delete_file"));
}

TEST(ManifestTest, TheLauncherManifestHoldsTheFourWindowsInOrder) {
  const AppManifest manifest = launcher_manifest();
  EXPECT_EQ(manifest.identifier, "Olvex");
  EXPECT_EQ(manifest.deep_link_schemes, std::vector<std::string>{"olvex"});
  ASSERT_EQ(manifest.windows.size(), 4u);
  EXPECT_EQ(manifest.windows[0].label, "main");
  EXPECT_EQ(manifest.windows[1].label, "game_error");
  EXPECT_EQ(manifest.windows[2].label, "game_log");
  EXPECT_EQ(manifest.windows[3].label, "tray_popup");
  const WindowDefinition& popup = manifest.windows[3];
  EXPECT_EQ(popup.url, "/tray-popup");
  EXPECT_EQ(popup.title, "OLVEX");
  EXPECT_EQ(popup.size, (LogicalSize{268, 300}));
  EXPECT_EQ(popup.min_size, (LogicalSize{240, 160}));
  EXPECT_TRUE(popup.always_on_top && popup.skip_taskbar && !popup.resizable && !popup.visible);
  const WindowDefinition& log = manifest.windows[2];
  EXPECT_EQ(log.title, "Game Log");
  EXPECT_EQ(log.url, "/standalone/game-log");
  EXPECT_FALSE(log.create_at_start);
  EXPECT_EQ(log.min_size, (LogicalSize{640, 440}));
  EXPECT_EQ(manifest.find_window("game_error")->title, "Game Error");
  EXPECT_EQ(manifest.find_window("Game_error"), nullptr);
}

}  // namespace
}  // namespace olvex::shell
