// The launch steps on an application with the managed state set-up registers: which
// launching state they work on, and what they answer before any file is looked at.

#include "launch/commands/launch_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "instance/models/instance_map.hpp"
#include "launch/helpers/command_generator/command_line.hpp"
#include "launcher_config/launcher_config.hpp"
#include "shell/shell_test_app.hpp"
#include "support/test_data.hpp"
#include "tasks/app_task_host.hpp"
#include "tasks/task_monitor.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;

// The tests run the launch steps directly on an application whose managed state SetUp registers,
// with launching states built in memory and no game files on disk. They push entries into the
// queue, run a step to its end with block_on, and look at the answer and at the queue. The rule
// under test is that a step works on the last entry and leaves earlier ones alone, so the order of
// the pushes matters. The registration in SetUp must come first, since push and queue lock the
// state it creates.
class LaunchStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_config::LauncherConfig config = launcher_config::default_launcher_config();
    config.global_game_config.version_isolation = false;
    handle_.managed().emplace<launcher_config::ManagedLauncherConfig>(std::move(config));
    handle_.managed().emplace<instance::ManagedInstanceMap>();
    handle_.managed().emplace<ManagedLaunchingQueue>();
    tasks::manage_task_monitor(handle_, nullptr);
  }

  // Builds a state that has just enough for the steps tested here. The version goes into the name,
  // the folder and the main class, so a finished command line shows which entry it was made from.
  LaunchingState entry(std::uint64_t id, const std::string& version, instance::ModLoaderStatus status) {
    LaunchingState state;
    state.id = id;
    state.current_step = kStepJavaChosen;
    state.selected_instance.id = "0a7c1e2d-3b4f-4a5b-8c6d-7e8f9a0b1c2d";
    state.selected_instance.name = version;
    state.selected_instance.version = version;
    state.selected_instance.version_path = shell_.home.path() / "games" / "versions" / version;
    state.selected_instance.mod_loader.status = status;
    state.selected_java.major_version = 17;
    state.game_config.performance.auto_mem_allocation = false;
    state.client_info.id = version;
    state.client_info.main_class = "Main" + version;
    // The placeholder is replaced by the version's name when the command is made, so a launch of
    // 1.8.9 ends in "--v 1.8.9".
    state.client_info.minecraft_arguments = "--v ${version_name}";
    return state;
  }

  void push(LaunchingState state) {
    auto locked = handle_.state<ManagedLaunchingQueue>().lock();
    ASSERT_TRUE(locked);
    (*locked)->push_back(std::move(state));
  }

  // Returns a copy, and the lock is released on return, so a test can inspect the queue without
  // blocking the next step.
  LaunchingQueue queue() {
    auto locked = handle_.state<ManagedLaunchingQueue>().lock();
    EXPECT_TRUE(locked);
    return **locked;
  }

  // There are two results: the outer one says whether the task ran to its end, the inner one is
  // the step's own answer and is what the caller gets.
  utils::Result<void, utils::OlvexError> validate() {
    auto done = shell_.runtime->block_on(validate_game_files(handle_));
    EXPECT_TRUE(done);
    return std::move(done).value();
  }

  // Each of these members is initialised from the one before it, so their order must not change.
  shell::test::TestShell shell_;
  shell::App app_ = shell_.build();
  shell::AppHandle handle_ = app_.handle();
};

TEST_F(LaunchStepsTest, ValidationWithoutAnEntryOrWithALoaderNotInstalled) {
  auto empty = validate();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "LAUNCHING_STATE_NOT_FOUND");
  EXPECT_TRUE(queue().empty());

  // This entry would pass the loader check, so the error below can only come from the second one.
  push(entry(1, "1.20.1", instance::ModLoaderStatus::Installed));
  push(entry(2, "1.20.1-forge", instance::ModLoaderStatus::Installing));
  auto installing = validate();
  ASSERT_FALSE(installing);
  EXPECT_EQ(installing.error().message, "MOD_LOADER_NOT_INSTALLED");
  // Only the last entry is the launch being prepared; the step is recorded even so.
  EXPECT_EQ(queue()[0].current_step, kStepJavaChosen);
  EXPECT_EQ(queue()[1].current_step, kStepCheckingFiles);
  EXPECT_EQ(queue().size(), 2u);
}

TEST_F(LaunchStepsTest, TheCommandLineIsMadeForTheLastEntry) {
  // With an empty queue the task itself completes and the error is in the inner result, hence the
  // two separate checks.
  auto none = shell_.runtime->block_on(launch_command_generator(handle_, std::nullopt, std::nullopt));
  ASSERT_TRUE(none);
  ASSERT_FALSE(*none);
  EXPECT_EQ(none->error().message, "LAUNCHING_STATE_NOT_FOUND");

  account::PlayerInfo player;
  player.name = "Alex";
  player.player_type = account::PlayerType::Microsoft;
  // The older entry has a player and the next one does not. The NOT_FOUND that follows shows that
  // the player is not borrowed from an earlier launch.
  LaunchingState older = entry(1, "1.6.4", instance::ModLoaderStatus::Installed);
  older.selected_player = player;
  push(older);
  push(entry(2, "1.8.9", instance::ModLoaderStatus::Installed));
  auto unvalidated = shell_.runtime->block_on(launch_command_generator(handle_, std::nullopt, std::nullopt));
  ASSERT_TRUE(unvalidated);
  ASSERT_FALSE(*unvalidated);
  EXPECT_EQ(unvalidated->error().message, "NOT_FOUND");

  LaunchingState last = entry(3, "1.8.9", instance::ModLoaderStatus::Installed);
  last.selected_player = player;
  push(last);
  auto line = shell_.runtime->block_on(launch_command_generator(handle_, std::nullopt, std::nullopt));
  ASSERT_TRUE(line);
  ASSERT_TRUE(*line) << (*line).error().message;
  const auto& args = (*line)->arguments;
  // The older entry would have given Main1.6.4, so this main class proves that the arguments were
  // not taken from the front of the queue.
  EXPECT_NE(std::find(args.begin(), args.end(), "Main1.8.9"), args.end());
  EXPECT_EQ(args.back(), "1.8.9");
  // The client jar is named after the version and comes last on the class path; the path is only
  // put together, as no such file was made.
  EXPECT_EQ((*line)->classpath.back(), (shell_.home.path() / "games" / "versions" / "1.8.9" / "1.8.9.jar").string());
}

}  // namespace
}  // namespace olvex::launch
