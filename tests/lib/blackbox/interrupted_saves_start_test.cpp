// A start of the real launcher after a crash: the temporary files that interrupted saves left
// in the launcher's own folders and in the instance folders of its game directories are gone,
// everything else stays.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/host_driver.hpp"
#include "support/temp_home.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;

// Plant files with chosen names and ages, run the launcher once with a harmless command, and look
// at which files its set-up removed. A file goes when its name, its folder and its age all fit;
// the lists of kept files break the name or the folder rule, and the young files break the age
// rule. Planting must come before the run, because the clean-up belongs to the start.
void plant(const fs::path& path, std::chrono::system_clock::time_point modified) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "{\"half\":";
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count();
  // Access and modification time are set alike, in whole seconds; the fraction is dropped, which
  // does not matter beside gaps of minutes and hours.
  const timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(InterruptedSavesStartTest, SetUpRemovesOldLeftoversOfItsOwnFolders) {
  test::TempHome home;
  const auto env = home.environment();
  const fs::path data = fs::path(env.at("XDG_DATA_HOME")) / "Olvex";
  const fs::path config = fs::path(env.at("XDG_CONFIG_HOME")) / "Olvex";
  const fs::path cache = fs::path(env.at("XDG_CACHE_HOME")) / "Olvex";
  const auto now = std::chrono::system_clock::now();
  const auto earlier = now - std::chrono::hours(2);

  // The form is a dot, the name of the file being saved, a dot, 16 hex digits and .tmp: the first
  // one belongs to olvex.conf.json.
  const std::vector<fs::path> leftovers = {
      data / ".olvex.conf.json.3f2a9c0d11e4b7a8.tmp",
      data / ".game_versions.txt.0000000000000001.tmp",
      config / ".user-registry.txt.abcdefabcdefabcd.tmp",
      cache / ".anything.0123456789abcdef.tmp",
  };
  const std::vector<fs::path> kept = {
      data / "olvex.conf.json.3f2a9c0d11e4b7a8.tmp",   // not hidden: not the writer's form
      data / ".notes.tmp",                             // no random part
      data / "versions" / ".x.0123456789abcdef.tmp",   // below an owned folder, not in it
      home.root() / "elsewhere" / ".y.0123456789abcdef.tmp",
  };
  for (const fs::path& path : leftovers) plant(path, earlier);
  // These are as old as the leftovers, so their age cannot be what saves them.
  for (const fs::path& path : kept) plant(path, earlier);
  // Younger than the process that starts below: somebody's save in progress.
  const fs::path young = config / ".window-state.json.00000000000000ff.tmp";
  // A time ten minutes ahead stays later than the launcher's start however slowly the test runs.
  plant(young, now + std::chrono::minutes(10));

  const auto result = test::run_launcher({"invoke", "extract_filename", R"({"pathStr":"a/b.txt","withExt":true})"}, home);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  for (const fs::path& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
  for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(young));
  // The configuration itself is there, which shows that set-up did its saving in the folder it
  // cleaned.
  EXPECT_TRUE(fs::exists(data / "olvex.conf.json"));
}

TEST(InterruptedSavesStartTest, SetUpAlsoClearsTheInstanceFoldersOfTheGameDirectories) {
  test::TempHome home;
  const auto env = home.environment();
  const fs::path data = fs::path(env.at("XDG_DATA_HOME")) / "Olvex";
  const fs::path games = home.root() / "games";
  const fs::path instance = games / "versions" / "Pack";
  fs::create_directories(data);
  // The configuration is in place before the start, since it is what tells the launcher about the
  // games folder. The stream is a temporary, so the file is flushed and closed at the end of the
  // statement.
  std::ofstream(data / "olvex.conf.json")
      << R"({"localGameDirectories":[{"name":"Main","dir":")" << games.string() << R"("}]})";
  const auto now = std::chrono::system_clock::now();
  const auto earlier = now - std::chrono::hours(2);

  // The instance folder is the one below versions, here versions/Pack, and the leftover lies
  // directly in it.
  const fs::path leftover = instance / ".olvexcfg.json.0123456789abcdef.tmp";
  plant(leftover, earlier);
  const std::vector<fs::path> kept = {
      instance / "saves" / ".level.dat.0123456789abcdef.tmp",  // below the instance folder
      games / ".x.0123456789abcdef.tmp",                         // the game directory is the user's
      instance / "olvexcfg.json.tmp",
  };
  for (const fs::path& path : kept) plant(path, earlier);
  // Name and folder match the leftover's form, so its time alone keeps it.
  const fs::path young = instance / ".olvexcfg.json.00000000000000ff.tmp";
  plant(young, now + std::chrono::minutes(10));

  const auto result = test::run_launcher({"invoke", "extract_filename", R"({"pathStr":"a/b.txt","withExt":true})"}, home);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_FALSE(fs::exists(leftover));
  for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(young));
}

}  // namespace
}  // namespace olvex::lib
