// The running games the presence names and modpack work looks at, the display name of an
// instance, the user's own commands and the game's priority.

#include "launch/helpers/process_monitor/running_games.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/wait.h>

#include "launch/helpers/process_monitor/user_commands.hpp"

namespace olvex::launch {
namespace {

// A name made up of spaces, tabs and newlines counts as blank just as an empty one does, so "\t\n"
// falls back to "1.20.1".
TEST(InstanceDisplayName, ABlankDisplayNameGivesTheName) {
  instance::Instance instance;
  instance.name = "1.20.1";
  for (const std::string blank : {"", "   ", "\t\n"}) {
    instance.display_name = blank;
    EXPECT_EQ(instance_display_name(instance), "1.20.1");
  }
  // One visible character is enough to keep the display name, and it comes back untrimmed with
  // both leading spaces.
  instance.display_name = "  Spaced";
  EXPECT_EQ(instance_display_name(instance), "  Spaced");
}

// The running games outlive a single test, so both ids are removed again before the end.
TEST(RunningGames, TheNewestNamesThePresenceAndRemovingOneKeepsTheOther) {
  register_running_game(9000000001, "First", "inst-a");
  register_running_game(9000000002, "Second", "inst-b");
  EXPECT_EQ(newest_running_game_name(), std::optional<std::string>("Second"));
  EXPECT_TRUE(instance_game_running("inst-a"));
  unregister_running_game(9000000002);
  EXPECT_EQ(newest_running_game_name(), std::optional<std::string>("First"));
  EXPECT_FALSE(instance_game_running("inst-b"));
  // This game was registered without a process, so the lookup gives null although its entry is
  // still there.
  EXPECT_EQ(running_game_process(9000000001), nullptr);
  unregister_running_game(9000000001);
  // Removing an id that is already gone must do no harm.
  unregister_running_game(9000000001);
  EXPECT_FALSE(instance_game_running("inst-a"));
}

TEST(UserCommands, ExitCodesAreAnswersAndAGonePriorityTargetFails) {
  EXPECT_EQ(run_shell_command("exit 0").value(), 0);
  EXPECT_EQ(run_shell_command("exit 3").value(), 3);
  // 127 is the shell's status for a command it cannot find; it arrives as a value, not as an
  // error.
  EXPECT_EQ(run_shell_command("olvex-no-such-program --flag").value(), 127);
  // At end of input `read` returns 1 at once, and `exit $?` passes that on.
  EXPECT_EQ(run_shell_command("read line; exit $?").value(), 1) << "standard input is /dev/null";

  // A higher nice value means a lower priority. Only the mapping is checked here; nothing is
  // applied.
  EXPECT_EQ(nice_value(launcher_config::ProcessPriority::Low), 19);
  EXPECT_EQ(nice_value(launcher_config::ProcessPriority::BelowNormal), 10);
  EXPECT_EQ(nice_value(launcher_config::ProcessPriority::Normal), 0);
  EXPECT_EQ(nice_value(launcher_config::ProcessPriority::AboveNormal), -5);
  EXPECT_EQ(nice_value(launcher_config::ProcessPriority::High), -10);

  // The child must be reaped before its priority is set: until waitpid collects it, the ended
  // process still holds its id.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(ended, &status, 0), ended);
  auto refused = set_process_priority(ended, launcher_config::ProcessPriority::Low);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "SET_PROCESS_PRIORITY_FAILED");
}

}  // namespace
}  // namespace olvex::launch
