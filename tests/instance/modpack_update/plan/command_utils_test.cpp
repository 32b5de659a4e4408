// The shared command utilities: the case-blind index, the optional-files part of a request,
// the effective game settings, an instance's task group and error texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/plan/command_utils.hpp"
#include "launcher_config/managed_config.hpp"
#include "shell/shell_test_app.hpp"
#include "tasks/modpack_groups.hpp"
#include "tasks/monitor_fixture.hpp"

namespace olvex::instance::modpack_update {
namespace {

// The path supplies the key, and the id tells which of two entries with the same key was kept.
struct Entry {
  std::string path;
  int id = 0;
};

TEST(CommandUtilsTest, PathsThatDifferOnlyInLetterCaseShareOneKeyHoldingTheLaterEntry) {
  // Five entries fold into three keys: ids 1 and 3 share "mods/a.jar", where 3 stays, and ids 2
  // and 4 share "config/ä.toml", where 4 stays. The Ä pair shows that folding goes beyond ASCII
  // letters.
  const auto index = index_files_by_lowercase_path(std::vector<Entry>{
      {"mods/A.jar", 1}, {"config/Ä.toml", 2}, {"MODS/a.JAR", 3}, {"config/ä.toml", 4}, {"config/b.toml", 5}});
  ASSERT_EQ(index.size(), 3U);
  EXPECT_EQ(index.at("mods/a.jar").id, 3);
  EXPECT_EQ(index.at("config/ä.toml").id, 4);
  EXPECT_EQ(index.at("config/b.toml").path, "config/b.toml");
}

TEST(CommandUtilsTest, TheOptionalPartKnowsEveryFileAndSelectsTheChosenOnesInFileOrder) {
  const std::vector<OptionalFile> files = {{"b", "mods/b.jar", "B"}, {"a", "mods/a.jar", "A"}, {"c", "c.txt", "C"}};
  // The request says a, b, but the result is b, a, because the order comes from the files. "gone"
  // matches no file and is dropped without an error.
  const OptionalFilesState state = optional_files_state({"a", "b", "gone"}, files);
  EXPECT_EQ(state.known, files);
  EXPECT_EQ(state.selected, (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(state.given);
  // The part counts as given even when nothing is chosen and there are no files to choose from.
  EXPECT_EQ(optional_files_state({}, {}), (OptionalFilesState{{}, {}, true}));
}

TEST(CommandUtilsTest, TheInstancesOwnSettingsCountOnlyWhenUsedAndPresentAndLockedIsolationAlwaysWins) {
  shell::test::TestShell test_shell;
  shell::App app = test_shell.build();
  const shell::AppHandle handle = app.handle();
  // The managed config has to be registered before the state lookup below can find it.
  handle.managed().emplace<launcher_config::ManagedLauncherConfig>();
  {
    // The inner block releases the lock before effective_game_config is called with the same
    // handle.
    auto config = handle.state<launcher_config::ManagedLauncherConfig>().lock();
    (*config)->global_game_config.version_isolation = false;
    (*config)->global_game_config.game_window.resolution.width = 1111;
  }
  // Width tells which settings were used, 1111 for the global ones and 2222 for the instance's
  // own. Isolation is off in both, so a true result can only come from the lock on the instance.
  launcher_config::GameConfig own;
  own.version_isolation = false;
  own.game_window.resolution.width = 2222;

  struct Case {
    bool use_own;
    bool has_own;
    bool locked;
    std::uint32_t width;
    bool isolation;
  };
  // The third row asks for own settings that are absent and falls back to 1111. The fifth takes
  // the width 2222 from its own settings, while the lock still overrides their isolation of false.
  for (const Case& c : std::vector<Case>{{false, true, false, 1111, false},
                                         {true, true, false, 2222, false},
                                         {true, false, false, 1111, false},
                                         {true, false, true, 1111, true},
                                         {true, true, true, 2222, true},
                                         {false, false, true, 1111, true}}) {
    // The trace reads as three digits in field order: "101" means own settings wanted, none
    // present, isolation locked.
    SCOPED_TRACE(std::to_string(c.use_own) + std::to_string(c.has_own) + std::to_string(c.locked));
    Instance instance;
    instance.use_spec_game_config = c.use_own;
    if (c.has_own) instance.spec_game_config = own;
    instance.isolation_locked = c.locked;
    const launcher_config::GameConfig effective = effective_game_config(handle, instance);
    EXPECT_EQ(effective.game_window.resolution.width, c.width);
    EXPECT_EQ(effective.version_isolation, c.isolation);
  }
}

TEST(CommandUtilsTest, AGroupRegisteredForAnInstanceIsOwnedByIt) {
  tasks::test::MonitorFixture fixture;
  auto handles = tasks::create_modpack_task_handles(*fixture.monitor, "inst-1", "Pack", true);
  register_instance_task_group(*fixture.monitor, "inst-1", handles.group, handles.in_order());
  // Held to the end of the test, since found points into the map this mutex guards.
  std::shared_lock lock(fixture.monitor->groups->mutex);
  const auto found = fixture.monitor->groups->groups.find(handles.group);
  ASSERT_NE(found, fixture.monitor->groups->groups.end());
  EXPECT_EQ(found->second.owner, "inst-1");
  // Comparing the counts shows that registering kept the full list of tasks in the group.
  EXPECT_EQ(found->second.tasks.size(), handles.in_order().size());
}

TEST(CommandUtilsTest, InstanceErrorsReadAsTheirCodes) {
  EXPECT_EQ(instance_error_to_string(InstanceError::ModpackUpdateBusy), "MODPACK_UPDATE_BUSY");
  EXPECT_EQ(instance_error_to_string(InstanceError::DiskFull), "DISK_FULL");
}

}  // namespace
}  // namespace olvex::instance::modpack_update
