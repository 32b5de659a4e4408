// The launch registers its four steps and the two commands the page uses beside them, and
// nothing else.

#include "launch/launch_steps.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/command_registry.hpp"

namespace olvex::launch {
namespace {

TEST(LaunchSteps, OneRegistrationGivesTheStepsAndTheStateReadAndTheCancel) {
  shell::CommandRegistry commands;
  register_launch_steps(commands);
  std::set<std::string> names;
  for (const shell::CommandRegistration& entry : commands.entries()) names.insert(entry.name);
  EXPECT_EQ(names, (std::set<std::string>{"select_suitable_jre", "validate_game_files", "validate_selected_player",
                                          "launch_game", "retrieve_game_launching_state", "cancel_launch_process"}));
  EXPECT_TRUE(commands.duplicates().empty());
}

}  // namespace
}  // namespace olvex::launch
