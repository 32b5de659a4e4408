// Modpack work reads the launching list through the check that set-up registers with it: a
// launch with a live game process, and the newest launch whose process has not started yet.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "instance/modpack_update/link/instance_lookup.hpp"
#include "launch/models/launching_state.hpp"
#include "lib/setup.hpp"
#include "shell/bridge/launch_mode.hpp"
#include "shell/shell_test_app.hpp"

namespace olvex::lib {
namespace {

TEST(RunningGameCheckSetupTest, TheLaunchingListTellsModpackWorkWhichGamesRun) {
  shell::test::TestShell test_shell;
  AppDataDirCell cell;
  shell::Builder builder;
  shell::App app = test_shell.build(builder);
  shell::AppHandle handle = app.handle();
  handle.manage(shell::bridge::LaunchMode{shell::bridge::FrontDoor::Host, false, {}});
  ASSERT_TRUE(run_setup(handle, SetupOptions{&cell, false}));
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  {
    auto queue = handle.state<launch::ManagedLaunchingQueue>().lock();
    ASSERT_TRUE(queue);
    launch::LaunchingState running;
    running.id = now - 2000;
    running.selected_instance.id = "running";
    running.pid = static_cast<std::uint32_t>(::getpid());  // this test's process stands in for the game
    (*queue)->push_back(running);
    launch::LaunchingState preparing;
    preparing.id = now;
    preparing.selected_instance.id = "preparing";
    (*queue)->push_back(preparing);
  }
  const auto outcome = [&](std::string_view id) {
    auto checked = instance::modpack_update::ensure_instance_not_running(handle, id);
    return checked ? std::string("ok") : checked.error().message;
  };
  EXPECT_EQ(outcome("running"), "MODPACK_UPDATE_RUNNING");
  EXPECT_EQ(outcome("preparing"), "MODPACK_UPDATE_RUNNING");
  EXPECT_EQ(outcome("idle"), "ok");
}

}  // namespace
}  // namespace olvex::lib
