/*
 * Follows a command call from handle_invocation through the access check to the application's
 * handler and back through a Responder. The handler decides by its return value: false leaves the
 * answer to the shell, true means it has taken the call over. Which of the shell's error texts
 * comes back tells a refused call from a declined one, and the tests rely on that difference.
 */
#include "shell/invoke.hpp"

#include <gtest/gtest.h>

#include "shell/app_handle.hpp"
#include "shell_test_app.hpp"

namespace olvex::shell {
namespace {

using test::TestShell;

// Collects whatever its responders deliver. They hold a pointer to this object, so it must outlive
// them and stay where it is.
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
  // A second answer is turned down with false and never delivered, so the single entry below is
  // the first one.
  EXPECT_FALSE(moved.reject(json::Value("late")));
  EXPECT_TRUE(moved.answered());
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0], InvokeAnswer::success(json::Value(1)));
  // A default-made Responder has nobody to answer, and says so with false.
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
    // Returning false with the responder untouched lets handle_invocation give the not-found
    // answer itself.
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
    // Moving the responder out makes this handler the one that must answer; the shell adds nothing
    // after true is returned.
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

// Every call through handle_invocation, with a handler that records what reaches it: a refusal
// answers the shell's text and runs nothing; an admitted shell command reaches the handler with
// its grants and scopes; the application's own commands reach it from local callers unchecked.
TEST_F(HandleInvocationTest, RefusedCallsNeverReachTheHandlerAndAdmittedOnesCarryTheirScopes) {
  // What the handler saw of one call. The counts stay 0 and checked stays false when the call
  // carries no admission.
  struct Seen {
    std::string command;
    std::size_t grants = 0;
    std::size_t command_scopes = 0;
    bool namespace_scope = false;
    bool checked = false;
  };
  std::vector<Seen> seen;
  App app = build([&](AppHandle&, Invocation& call, Responder&) {
    Seen s{call.command};
    if (call.admitted) {
      s.checked = true;
      s.grants = call.admitted->grant_count();
      s.command_scopes = call.admitted->command_scope().size();
      s.namespace_scope = call.admitted->namespace_scope() != nullptr;
    }
    seen.push_back(s);
    // Declining each call gives those that got this far "not found", never the refusal's "not
    // allowed by ACL".
    return false;
  });
  AppHandle handle = app.handle();
  struct Case {
    std::string command;
    std::string window;
    CallerKind caller;
    bool reaches_handler;
    std::size_t grants;
    std::size_t command_scopes;
    bool namespace_scope;
  };
  // The first two rows differ only in the window, and that alone decides: read_file is refused to
  // tray_popup and admitted for game_log_7. Several grants can admit one command, as the 3 for
  // is_maximized shows. In rows that do not reach the handler, the numbers are not compared.
  const Case cases[] = {
      {"plugin:fs|read_file", "tray_popup", CallerKind::AppPage, false, 0, 0, false},
      {"plugin:fs|read_file", "game_log_7", CallerKind::AppPage, true, 1, 0, true},
      {"plugin:fs|write_text_file", "main", CallerKind::CommandLine, false, 0, 0, false},
      {"plugin:window|close", "tray_popup", CallerKind::CommandLine, true, 1, 0, false},
      {"plugin:window|is_maximized", "main", CallerKind::AppPage, true, 3, 0, false},
      {"plugin:opener|open_url", "main", CallerKind::AppPage, true, 2, 1, true},
      // The table has no remote grant at all.
      {"plugin:window|close", "main", CallerKind::RemotePage, false, 0, 0, false},
      {"launch_game", "main", CallerKind::AppPage, true, 0, 0, false},
      {"launch_game", "tray_popup", CallerKind::CommandLine, true, 0, 0, false},
      {"launch_game", "game_log_1", CallerKind::RemotePage, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    seen.clear();
    Invocation call = make_invocation(c.command, json::Value::object(), c.window);
    // The caller kind is set before the call is handed over, since the access check depends on it
    // as well as on the window.
    call.access.caller = c.caller;
    Answers answers;
    handle_invocation(handle, std::move(call), answers.responder());
    const std::string what = c.command + " from " + c.window;
    ASSERT_EQ(answers.got.size(), 1u) << what;
    ASSERT_EQ(seen.size(), c.reaches_handler ? 1u : 0u) << what;
    // A refused call has no entry in seen, so the loop must move on before seen[0] is read.
    if (!c.reaches_handler) {
      EXPECT_EQ(answers.got[0], InvokeAnswer::error_text("Command " + c.command + " not allowed by ACL")) << what;
      continue;
    }
    // No plugin of this build serves shell commands, so the handler declines them too.
    EXPECT_EQ(answers.got[0], InvokeAnswer::error_text("Command " + c.command + " not found")) << what;
    // An admission is attached only to commands with the plugin: prefix; launch_game arrives
    // without one.
    EXPECT_EQ(seen[0].checked, c.command.starts_with("plugin:")) << what;
    EXPECT_EQ(seen[0].grants, c.grants) << what;
    EXPECT_EQ(seen[0].command_scopes, c.command_scopes) << what;
    EXPECT_EQ(seen[0].namespace_scope, c.namespace_scope) << what;
  }
}

}  // namespace
}  // namespace olvex::shell
