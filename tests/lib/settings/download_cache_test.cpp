// The download cache's pruning pass (which entries are stale, at the exact limit and around it)
// and the folders that neither the pass nor the clear may empty.

#include "lib/settings/download_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/app_paths.hpp"
#include "platform/environment.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::lib::settings {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

constexpr std::int64_t kSecond = 1'000'000'000;
// The pass's start, a fixed instant.
constexpr std::int64_t kStart = std::int64_t{1'800'000'000} * kSecond + 500;
constexpr std::int64_t kLimit = std::int64_t{2'592'000} * kSecond;

void set_written(const fs::path& path, std::int64_t at, bool link = false) {
  struct timespec times[2];
  for (auto& t : times) {
    t.tv_sec = at / kSecond;
    t.tv_nsec = at % kSecond;
  }
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0), 0) << path;
}

void file_written_at(const fs::path& path, std::int64_t at) {
  ASSERT_TRUE(utils::write_file_atomically(path, "cached"));
  set_written(path, at);
}

TEST(DownloadCachePruneTest, RemovesTopLevelFilesOlderThanThirtyDaysAndNothingElse) {
  test::TempDir dir;
  const fs::path cache = dir / "cache";
  const fs::path outside = dir / "outside";
  fs::create_directories(cache / "sub");
  fs::create_directories(outside);
  struct Entry {
    const char* name;
    std::int64_t written;
    bool stays;
  };
  const Entry files[] = {
      {"exactly-the-limit.bin", kStart - kLimit, true},
      {"a-tick-older.bin", kStart - kLimit - 100, false},
      {"a-nanosecond-older.bin", kStart - kLimit - 1, false},
      {"fresh.bin", kStart - kSecond, true},
      {"in-the-future.bin", kStart + 3600 * kSecond, true},
      {"task-12.json", kStart - 2 * kLimit, false},
      {"olvex-0.6.0-portable.exe", kStart - kLimit - kSecond, false},
  };
  for (const Entry& e : files) file_written_at(cache / e.name, e.written);
  // Read-only does not keep an old file.
  file_written_at(cache / "read-only.bin", 0);
  fs::permissions(cache / "read-only.bin", fs::perms::owner_read);
  // A folder stays whatever its age, and so does what it holds.
  file_written_at(cache / "sub" / "old.bin", 0);
  set_written(cache / "sub", 0);
  // A link stays, and so does what it points to.
  file_written_at(outside / "target.bin", 0);
  fs::create_symlink(outside / "target.bin", cache / "link.bin");
  set_written(cache / "link.bin", 0, true);
  fs::create_directory_symlink(outside, cache / "folder-link");

  EXPECT_EQ(prune_download_cache(cache, nanoseconds(kStart)), 5u);
  for (const Entry& e : files) EXPECT_EQ(fs::exists(cache / e.name), e.stays) << e.name;
  EXPECT_FALSE(fs::exists(cache / "read-only.bin"));
  EXPECT_TRUE(fs::exists(cache / "sub" / "old.bin"));
  EXPECT_TRUE(fs::is_symlink(cache / "link.bin"));
  EXPECT_TRUE(fs::is_symlink(cache / "folder-link"));
  EXPECT_TRUE(fs::exists(outside / "target.bin"));

  // A folder that is not there ends the pass quietly.
  EXPECT_EQ(prune_download_cache(dir / "missing", nanoseconds(kStart)), 0u);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(DownloadCacheGuardTest, RefusesAFolderWhoseRemovalTakesMoreThanTheCache) {
  test::TempDir dir;
  const fs::path home = dir / "home";
  const fs::path data = home / ".local/share/Olvex";
  const fs::path games = home / "games/.minecraft";
  const fs::path exe = dir / "opt/olvex/olvex";
  for (const fs::path& folder : {data, games, exe.parent_path(), home / ".cache/Olvex/Download"}) {
    fs::create_directories(folder);
  }
  ASSERT_TRUE(utils::write_file_atomically(exe, "elf"));
  fs::create_directory_symlink(home, dir / "home-link");
  fs::create_directories(games / "versions/1.20.1");
  fs::create_directory_symlink(games / "versions", dir / "versions-link");
  const ProtectedFolders protect{home, {data, games, exe.parent_path()}};
  struct Case {
    fs::path cache;
    bool removable;
  };
  const Case cases[] = {
      {home / ".cache/Olvex/Download", true},
      {home / ".cache/Olvex/Download/", true},
      {home / "not-yet-made/cache", true},
      {dir / "opt/olvex-cache", true},  // beside the executable's folder, not in it
      {"/", false},
      {"//", false},
      {"", false},
      {home, false},
      {home.string() + "/", false},
      {dir / "home-link", false},  // the home folder through a link
      {home / ".local", false},
      {data, false},
      {home / ".local/share/Olvex/../Olvex", false},
      {home / "games", false},
      {games, false},
      {dir / "opt", false},
      {exe.parent_path(), false},
      {dir.path(), false},
      // Inside one of them, however the path reaches there: emptying it deletes part of it.
      {data / "Download", false},
      {data / "UserContent", false},
      {games / "versions", false},
      {games / "versions/1.20.1", false},
      {games / "versions/not-yet-made", false},
      {dir / "versions-link", false},
      {dir / "versions-link/1.20.1", false},
      {home / "games/.minecraft/../.minecraft/versions", false},
      {exe.parent_path() / "cache", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_removable_cache_folder(c.cache, protect), c.removable) << c.cache;
}

TEST(DownloadCacheGuardTest, TheExecutablesFolderIsKeptUnlessItIsTheHomeFolderOrHoldsIt) {
  test::TempDir dir;
  const fs::path home = dir / "home";
  const fs::path cache = home / ".cache/Olvex/Download";
  const platform::MapEnvironment env({{"HOME", home.string()}});
  struct Case {
    fs::path executable;
    fs::path cache;
    bool removable;
  };
  const Case cases[] = {
      {dir / "opt/olvex/olvex", dir / "opt/olvex/cache", false},
      {dir / "opt/olvex/olvex", cache, true},
      // Right in the home, or above it: only the home's own rule applies.
      {home / "olvex", cache, true},
      {home / "olvex", home, false},
      {dir / "olvex", cache, true},
      {dir / "olvex", dir.path(), false},
  };
  for (const Case& c : cases) {
    const platform::AppPaths paths(env, c.executable);
    EXPECT_EQ(is_removable_cache_folder(c.cache, protected_folders(paths, {})), c.removable)
        << c.executable << " " << c.cache;
  }
}

}  // namespace
}  // namespace olvex::lib::settings
