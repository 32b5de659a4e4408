// The plan cache as the file diff loads it: handed back whole only for the plan hash it holds
// and while the files it fingerprinted are as they were.

#include "instance/modpack_update/plan/checked_plan_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/workspace/local_files_fingerprint.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using testing::write;

// Each test starts from a temp folder with a plan cache already written over it, so a test only
// has to change one thing and load again. The constructor keeps a strict order: files first, then
// their fingerprint, then the cache that carries it.
class CheckedPlanCacheTest : public ::testing::Test {
 protected:
  CheckedPlanCacheTest() {
    write(dir_ / "config/a.txt", "a\n");
    write(dir_ / "mods/b.jar", "jar");
    cache_.to_version_id = "v2";
    // config/missing.txt is listed but not created, so its absence is part of what the fingerprint
    // records.
    cache_.paths = {"config/a.txt", "mods/b.jar", "config/missing.txt"};
    cache_.fingerprint = local_files_fingerprint(dir_.path(), cache_.paths).value();
    cache_.plan.plan_hash = "h1";
    cache_.plan.changes = {FileChange{"config/a.txt", ChangeKind::Update, FileKey{std::string(40, 'e'), 3}, 2, false}};
    EXPECT_TRUE(write_plan_cache(dir_.path(), cache_));
  }
  // Folds both outcomes into one string, the error message or "loaded", so a test can compare in
  // one line. On success the whole record is checked against cache_ too.
  std::string load(const std::string& hash = "h1") {
    auto loaded = load_checked_plan_cache(dir_.path(), hash);
    if (!loaded) return loaded.error().message;
    EXPECT_EQ(*loaded, cache_);
    return "loaded";
  }

  const test::TempDir dir_;
  PlanCache cache_;
};

TEST_F(CheckedPlanCacheTest, HandsBackTheRecordForItsPlanHash) {
  EXPECT_EQ(load(), "loaded");
  EXPECT_EQ(load("h2"), "MODPACK_UPDATE_STALE");
  // An empty hash is no wildcard: it is refused like any other that differs from "h1".
  EXPECT_EQ(load(""), "MODPACK_UPDATE_STALE");
}

TEST_F(CheckedPlanCacheTest, AnyChangeToAFingerprintedFileIsStale) {
  // The twin, mods/b.jar.disabled, is not in cache_.paths, yet its appearance next to mods/b.jar
  // must count as a change.
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> changes = {
      {"edited", [](const fs::path& d) { write(d / "config/a.txt", "ab\n"); }},
      {"touched",
       [](const fs::path& d) {
         // Content and size stay the same here, so only the modification time can give the change
         // away.
         fs::last_write_time(d / "mods/b.jar", fs::file_time_type::clock::now() - std::chrono::hours(5));
       }},
      {"created", [](const fs::path& d) { write(d / "config/missing.txt", "new"); }},
      {"disabled twin", [](const fs::path& d) { write(d / "mods/b.jar.disabled", "jar"); }},
      {"removed", [](const fs::path& d) { fs::remove(d / "config/a.txt"); }},
      {"now a folder", [](const fs::path& d) { fs::create_directories(d / "config/missing.txt"); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // A fresh copy for each case keeps one change from hiding the effect of the next.
    const test::TempDir other;
    fs::copy(dir_.path(), other.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The copy's times differ from the original's: the cache is made again over the copy.
    PlanCache cache = cache_;
    cache.fingerprint = local_files_fingerprint(other.path(), cache.paths).value();
    ASSERT_TRUE(write_plan_cache(other.path(), cache));
    // Proves the cache is good before the change, so the refusal below can only come from the
    // change itself.
    ASSERT_TRUE(load_checked_plan_cache(other.path(), "h1"));
    change(other.path());
    auto loaded = load_checked_plan_cache(other.path(), "h1");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "MODPACK_UPDATE_STALE");
  }
}

TEST_F(CheckedPlanCacheTest, AMissingOrDamagedCacheIsStale) {
  // JSON cut off before its closing brace must give the same code as no file at all, not an error
  // of its own.
  write(dir_ / ".olvex-update/plan-cache.json", "{\"schema\":3");
  EXPECT_EQ(load(), "MODPACK_UPDATE_STALE");
  fs::remove(dir_ / ".olvex-update/plan-cache.json");
  EXPECT_EQ(load(), "MODPACK_UPDATE_STALE");
}

}  // namespace
}  // namespace olvex::instance::modpack_update
