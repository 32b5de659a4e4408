#include "platform/app_paths.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/executable_path.hpp"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

TEST(AppPaths, FollowsXdgBaseDirectories) {
  MapEnvironment env({{"HOME", "/home/u"},
                      {"XDG_DATA_HOME", "/xdg/data"},
                      {"XDG_CACHE_HOME", "/xdg/cache"},
                      {"XDG_CONFIG_HOME", "/xdg/config"},
                      {"XDG_STATE_HOME", "/xdg/state"},
                      {"TMPDIR", "/scratch"}});
  const AppPaths paths(env, "/opt/olvex/olvex");
  EXPECT_EQ(*paths.app_data_dir(), fs::path("/xdg/data/Olvex"));
  EXPECT_EQ(*paths.app_local_data_dir(), fs::path("/xdg/data/Olvex"));
  EXPECT_EQ(*paths.app_cache_dir(), fs::path("/xdg/cache/Olvex"));
  EXPECT_EQ(*paths.app_config_dir(), fs::path("/xdg/config/Olvex"));
  EXPECT_EQ(*paths.app_log_dir(), fs::path("/xdg/state/Olvex/logs"));
  EXPECT_EQ(paths.temp_dir(), fs::path("/scratch"));
  EXPECT_EQ(*paths.resource_dir(), fs::path("/opt/olvex"));
  EXPECT_EQ(paths.executable_dir(), fs::path("/opt/olvex"));
}

TEST(AppPaths, IgnoresEmptyAndRelativeXdgValues) {
  MapEnvironment env({{"HOME", "/home/u"},
                      {"XDG_DATA_HOME", ""},
                      {"XDG_CACHE_HOME", "relative/cache"},
                      {"XDG_CONFIG_HOME", "~/.config"},
                      {"TMPDIR", "tmp"}});
  const AppPaths paths(env, "/opt/olvex/olvex", "Test.Id");
  EXPECT_EQ(*paths.app_data_dir(), fs::path("/home/u/.local/share/Test.Id"));
  EXPECT_EQ(*paths.app_cache_dir(), fs::path("/home/u/.cache/Test.Id"));
  EXPECT_EQ(*paths.app_config_dir(), fs::path("/home/u/.config/Test.Id"));
  EXPECT_EQ(*paths.app_log_dir(), fs::path("/home/u/.local/state/Test.Id/logs"));
  EXPECT_EQ(paths.temp_dir(), fs::path("/tmp"));
}

TEST(AppPaths, WithoutAHomeOnlyXdgFoldersResolve) {
  MapEnvironment env({{"HOME", "not/absolute"}, {"XDG_CACHE_HOME", "/xdg/cache"}});
  const AppPaths paths(env, "/opt/olvex/olvex");
  EXPECT_FALSE(paths.home_dir());
  EXPECT_FALSE(paths.app_data_dir());
  EXPECT_EQ(paths.app_config_dir().error(), "cannot determine the home folder");
  EXPECT_EQ(*paths.app_cache_dir(), fs::path("/xdg/cache/Olvex"));

  const AppPaths with_fallback(env, "/opt/olvex/olvex", "Olvex", fs::path("/var/lib/u"));
  EXPECT_EQ(*with_fallback.app_data_dir(), fs::path("/var/lib/u/.local/share/Olvex"));
}

TEST(AppPaths, InstalledExecutablesFindResourcesUnderShare) {
  const MapEnvironment env;
  EXPECT_EQ(*AppPaths(env, "/usr/bin/olvex").resource_dir(), fs::path("/usr/share/olvex"));
  EXPECT_EQ(*AppPaths(env, "/usr/local/bin/olvex").resource_dir(),
            fs::path("/usr/local/share/olvex"));
  EXPECT_EQ(*AppPaths(env, "/home/u/build/olvex").resource_dir(), fs::path("/home/u/build"));
}

TEST(ExecutablePath, IsTheRunningTestProgram) {
  const fs::path exe = EXE_PATH.get();
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_TRUE(fs::equivalent(exe, "/proc/self/exe"));
  EXPECT_EQ(CURRENT_DIR.get(), exe.parent_path());
  EXPECT_EQ(AppPaths::for_process().executable_path(), exe);
}

}  // namespace
}  // namespace olvex::platform
