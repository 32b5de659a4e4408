// The channel update's commit keeps text baselines through the slot that set-up fills with
// publishing's routine: after set-up the slot caches an installed text file under its SHA-1 and
// prunes a copy nothing names, as a publish does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "instance/modpack_update/apply/published_baselines.hpp"
#include "lib/setup.hpp"
#include "shell/bridge/launch_mode.hpp"
#include "shell/shell_test_app.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;
namespace apply = instance::modpack_update::apply;

TEST(PublishedBaselinesSetupTest, TheUpdateCommitCachesTextBaselinesThroughPublishingsRoutine) {
  apply::install_published_baselines_cache({});
  shell::test::TestShell test_shell;
  AppDataDirCell cell;
  shell::Builder builder;
  shell::App app = test_shell.build(builder);
  shell::AppHandle handle = app.handle();
  handle.manage(shell::bridge::LaunchMode{shell::bridge::FrontDoor::Host, false, {}});
  ASSERT_TRUE(run_setup(handle, SetupOptions{&cell, false}));

  const apply::PublishedBaselinesCache cache = apply::published_baselines_cache();
  ASSERT_TRUE(cache);
  test::TempDir tmp("olvex-published-baselines-setup");
  const fs::path dir = tmp.path() / "pack";
  const std::string text = "answer = 42\n";
  fs::create_directories(dir / "config");
  fs::create_directories(dir / ".olvex-update/base");
  std::ofstream(dir / "config/a.toml") << text;
  std::ofstream(dir / ".olvex-update/base" / test::sha1_hex("stale\n")) << "stale\n";
  const instance::modpack_update::BaselineFile file{"config/a.toml", test::sha1_hex(text), text.size(), false,
                                                    instance::modpack_update::BaselineFileState::Managed};
  auto cached = cache(dir, {file}, utils::system_file_ops());
  apply::install_published_baselines_cache({});
  ASSERT_TRUE(cached) << cached.error().to_string();
  EXPECT_TRUE(fs::exists(dir / ".olvex-update/base" / test::sha1_hex(text)));
  EXPECT_FALSE(fs::exists(dir / ".olvex-update/base" / test::sha1_hex("stale\n")));
}

}  // namespace
}  // namespace olvex::lib
