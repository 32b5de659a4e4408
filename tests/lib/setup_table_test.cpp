#include "lib/setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/helpers/mods/local_mod_translations.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/modpack_update/apply/published_baselines.hpp"
#include "instance/modpack_update/remote/archive_reader.hpp"
#include "launch/models/launching_state.hpp"
#include "launcher_config/java/java_list.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "lib/background_tasks.hpp"
#include "resource/helpers/mod_db/mod_database.hpp"
#include "shell/bridge/launch_mode.hpp"
#include "shell/shell_test_app.hpp"
#include "shell/tray.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "tasks/net/shared_clients.hpp"
#include "tasks/task_monitor.hpp"

namespace olvex::lib {
namespace {

std::vector<std::string> names_of_steps() {
  std::vector<std::string> names;
  for (const SetupStep& step : setup_steps()) names.emplace_back(step.name);
  return names;
}

TEST(SetupTableTest, StepsAndBackgroundTasksKeepTheirOrder) {
  EXPECT_EQ(names_of_steps(),
            (std::vector<std::string>{"application data directory", "launcher logging", "launcher configuration",
                                      "interrupted saves", "resource acceleration service", "system proxy recovery", "IPv6 tunnel service",
                                      "tray pop-up window", "account store", "instance map", "Java list",
                                      "mod database", "task monitor", "local mod translation cache", "HTTP clients",
                                      "launch queue", "mod loader services", "local authentication server", "background tasks", "tray icon",
                                      "deep-link scheme"}));
  std::vector<std::string> tasks;
  for (const BackgroundTask& task : background_tasks()) tasks.emplace_back(task.name);
  ASSERT_EQ(tasks.size(), 12u);
  EXPECT_EQ(tasks[1], "network region probe");
  EXPECT_EQ(tasks[7], "task monitor loop");
  EXPECT_EQ(tasks[10], "usage report");
  EXPECT_EQ(tasks[11], "launcher log pruning");
  EXPECT_EQ(skipped_setup_step_line("account store"), "Set-up step 'account store' skipped: not built yet");
}

class SetupRunTest : public ::testing::Test {
 protected:
  shell::App build() {
    shell::Builder builder;
    return shell.build(builder);
  }
  shell::test::TestShell shell;
  AppDataDirCell cell;
};

TEST_F(SetupRunTest, RegistersWhatExistsWritesTheConfigurationAndMakesTheTrayIcon) {
  shell::App app = build();
  shell::AppHandle handle = app.handle();
  handle.manage(shell::bridge::LaunchMode{shell::bridge::FrontDoor::Host, false, {}});
  auto done = run_setup(handle, SetupOptions{&cell, false});
  ASSERT_TRUE(done) << done.error();

  ASSERT_TRUE(cell.is_set());
  EXPECT_EQ(cell.get(), *handle.paths().app_data_dir());
  EXPECT_TRUE(std::filesystem::exists(cell.get() / "olvex.conf.json"));
  EXPECT_NE(handle.try_state<launcher_config::ManagedLauncherConfig>(), nullptr);
  EXPECT_NE(handle.try_state<launcher_config::LauncherConfigSite>(), nullptr);
  auto* instances = handle.try_state<instance::ManagedInstanceMap>();
  ASSERT_NE(instances, nullptr);
  EXPECT_TRUE((*instances->lock())->empty());
  auto* java_list = handle.try_state<launcher_config::java::ManagedJavaList>();
  ASSERT_NE(java_list, nullptr);
  EXPECT_TRUE((*java_list->lock())->empty());
  auto* launches = handle.try_state<launch::ManagedLaunchingQueue>();
  ASSERT_NE(launches, nullptr);
  EXPECT_TRUE((*launches->lock())->empty());
  auto* translations = handle.try_state<instance::helpers::mods::ManagedLocalModTranslations>();
  ASSERT_NE(translations, nullptr);
  EXPECT_EQ(translations->cache, instance::helpers::mods::LocalModTranslationsCache{});
  EXPECT_NE(handle.try_state<tasks::TaskMonitor>(), nullptr);
  EXPECT_NE(handle.try_state<tasks::net::HttpClient>(), nullptr);
  // The plain client leaves compressed answers alone; the others differ from it by type.
  EXPECT_NE(handle.try_state<tasks::net::CampusClient>(), nullptr);
  EXPECT_NE(handle.try_state<tasks::net::NoRedirectClient>(), nullptr);
  EXPECT_NE(handle.try_state<tasks::net::ApiClient>(), nullptr);
  auto* mod_database = handle.try_state<resource::helpers::mod_db::ManagedModDataBase>();
  ASSERT_NE(mod_database, nullptr);
  EXPECT_FALSE((*mod_database->lock())->loaded);
  // The channel sources read update archives through the platform half.
  auto* archive_reader = handle.try_state<instance::modpack_update::remote::ArchiveReader>();
  ASSERT_NE(archive_reader, nullptr);
  EXPECT_TRUE(archive_reader->read);
}

// The channel update's commit keeps text baselines through the slot set-up fills with
// publishing's routine: an installed text file cached under its SHA-1, a copy nothing names pruned.
TEST_F(SetupRunTest, TheUpdateCommitCachesTextBaselinesThroughPublishingsRoutine) {
  namespace apply = instance::modpack_update::apply;
  namespace fs = std::filesystem;
  apply::install_published_baselines_cache({});
  shell::App app = build();
  shell::AppHandle handle = app.handle();
  handle.manage(shell::bridge::LaunchMode{shell::bridge::FrontDoor::Host, false, {}});
  ASSERT_TRUE(run_setup(handle, SetupOptions{&cell, false}));
  const apply::PublishedBaselinesCache cache = apply::published_baselines_cache();
  apply::install_published_baselines_cache({});
  ASSERT_TRUE(cache);

  test::TempDir tmp("olvex-published-baselines-setup");
  const fs::path dir = tmp.path() / "pack";
  const fs::path base = dir / ".olvex-update/base";
  const std::string text = "answer = 42\n";
  fs::create_directories(dir / "config");
  fs::create_directories(base);
  std::ofstream(dir / "config/a.toml") << text;
  std::ofstream(base / test::sha1_hex("stale\n")) << "stale\n";
  const instance::modpack_update::BaselineFile file{"config/a.toml", test::sha1_hex(text), text.size()};
  auto cached = cache(dir, {file}, utils::system_file_ops());
  ASSERT_TRUE(cached) << cached.error().to_string();
  EXPECT_TRUE(fs::exists(base / test::sha1_hex(text)));
  EXPECT_FALSE(fs::exists(base / test::sha1_hex("stale\n")));
}

TEST_F(SetupRunTest, ASecondRunWithTheSameDataDirectoryFails) {
  shell::App first = build();
  shell::AppHandle handle = first.handle();
  handle.manage(shell::bridge::LaunchMode{shell::bridge::FrontDoor::Host, false, {}});
  ASSERT_TRUE(run_setup(handle, SetupOptions{&cell, false}));

  shell::App second = build();
  shell::AppHandle other = second.handle();
  auto again = run_setup(other, SetupOptions{&cell, false});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "APP_DATA_DIR initialization failed");
}

TEST(AppDataDirCellTest, IsWrittenOnce) {
  AppDataDirCell cell;
  EXPECT_FALSE(cell.is_set());
  EXPECT_TRUE(cell.set("/a"));
  EXPECT_FALSE(cell.set("/b"));
  EXPECT_EQ(cell.get(), "/a");
  EXPECT_DEATH((void)AppDataDirCell().get(), "APP_DATA_DIR");
}

}  // namespace
}  // namespace olvex::lib
