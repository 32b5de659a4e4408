#include "platform/captured_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace olvex::platform {
namespace {

using namespace std::chrono_literals;

TEST(CapturedProcessTest, StreamsAndExitCodeComeBackApart) {
  auto ran = run_captured({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->exit_code, 3);
  EXPECT_EQ(ran->out, "out");
  EXPECT_EQ(ran->err, "err");
}

TEST(CapturedProcessTest, ArgumentsReachTheProgramUntouchedAndNoShellReadsThem) {
  auto ran = run_captured({"/bin/echo", "$HOME", "a;b", "`x`"});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->out, "$HOME a;b `x`\n");
}

TEST(CapturedProcessTest, RefusalsAreFailures) {
  struct Case {
    std::vector<std::string> argv;
    CaptureLimits limits;
    std::string error_part;
  };
  const Case cases[] = {
      {{}, {}, "no program"},
      {{"/nonexistent/java"}, {}, "/nonexistent/java"},
      // The program's name is not looked up in PATH.
      {{"sh", "-c", "true"}, {}, "sh"},
      {{"/bin/sleep", "30"}, {200ms, 1024}, "timed out"},
      {{"/usr/bin/yes"}, {5s, 4096}, "printed more than 4096 bytes"},
      {{"/bin/sh", "-c", "kill -9 $$"}, {}, "ended by signal 9"},
      // A child left behind still holds the output open: the whole group is ended at the deadline.
      {{"/bin/sh", "-c", "sleep 30 & echo started"}, {300ms, 1024}, "timed out"},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto ran = run_captured(c.argv, c.limits);
    ASSERT_FALSE(ran) << (c.argv.empty() ? "" : c.argv.front());
    EXPECT_NE(ran.error().find(c.error_part), std::string::npos) << ran.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << ran.error();
  }
}

TEST(CapturedProcessTest, OutputPastTheCapCanBeDroppedWhileTheProgramRunsOn) {
  // 4 MiB on standard output, then a line on standard error and an exit code of its own.
  auto ran = run_captured({"/bin/sh", "-c", "head -c 4194304 /dev/zero; echo done >&2; exit 4"},
                          {5s, 1024, /*drop_beyond_cap=*/true});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->exit_code, 4);
  EXPECT_EQ(ran->out.size() + ran->err.size(), 1024u);
}

}  // namespace
}  // namespace olvex::platform
