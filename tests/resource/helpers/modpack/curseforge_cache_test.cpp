// The CurseForge metadata cache file: what loads (and what loads as empty, with or without a
// warning), how a store merges, refreshes and evicts, the exact bytes it writes, and that a
// store stopped or failed at any file step leaves the old file or the new one.

#include <fstream>

#include <gtest/gtest.h>

#include "resource/helpers/modpack/curseforge_cache.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

using resource::helpers::testing::LogLines;

// warnings() counts the log lines found by this text, so the tests pin the wording of the warning
// as well as its presence.
constexpr const char* kWarning = "Ignoring unreadable CurseForge metadata cache";

// Class, length and hash are fixed and the address is absent, so two results built from the same
// project and name compare equal.
CurseForgeFileMeta meta_of(std::uint64_t project, std::string name) {
  return CurseForgeFileMeta{project, 6, std::nullopt, std::move(name), 10, std::string("aa")};
}

class CurseForgeCacheTest : public ::testing::Test {
 protected:
  // The log is reached through a static accessor and outlives one test, so it is cleared to keep
  // lines from earlier tests out of warnings(). The folder is made here because write() uses a
  // plain ofstream, which creates no folders.
  CurseForgeCacheTest() {
    LogLines::get().clear();
    std::filesystem::create_directories(path.parent_path());
  }
  // Replaces the whole file. Binary mode keeps the bytes as given, and the temporary stream closes
  // at the end of the statement, so a load that follows sees the full text.
  void write(const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string read() { return utils::read_file(path).value(); }
  static std::size_t warnings() { return LogLines::get().with(kWarning).size(); }

  test::TempDir dir{"olvex-cf-cache"};
  // Built from dir, so dir has to stay declared above it: members are initialised in declaration
  // order.
  std::filesystem::path path = dir.path() / "data" / "curseforge_file_meta.json";
};

TEST_F(CurseForgeCacheTest, StoreWritesTheCompactFileAndLoadReadsItBack) {
  // A file that does not exist is a normal empty cache and gives no warning, unlike an existing
  // file of zero bytes.
  EXPECT_TRUE(load_curseforge_meta_cache(path).empty());
  EXPECT_EQ(warnings(), 0u);
  ASSERT_TRUE(store_curseforge_meta_cache(path, {{987, meta_of(5, "a.jar")}}, {}, utils::system_file_ops(), 100));
  // Pins the bytes: ids become text keys, an absent address is written as null instead of being
  // left out, and last_used is the time passed to the store, 100.
  EXPECT_EQ(read(),
            R"({"schema":1,"entries":{"987":{"meta":{"projectId":5,"classId":6,"downloadUrl":null,"fileName":"a.jar",)"
            R"("fileLength":10,"sha1":"aa"},"last_used":100}}})");
  const CurseForgeMetaCache loaded = load_curseforge_meta_cache(path);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.at(987), (CacheEntry{meta_of(5, "a.jar"), 100}));
  // The array forms read too.
  write(R"([1,{"4":[{"projectId":2,"fileName":"b.jar"},7]}])");
  // The outer array holds schema and entries, the inner one meta and last_used, so 7 is the time.
  // The meta inside may still be an object, and one that leaves out its optional members.
  EXPECT_EQ(load_curseforge_meta_cache(path).at(4).last_used, 7u);
}

TEST_F(CurseForgeCacheTest, DamagedFilesLoadEmpty) {
  const std::string good =
      R"({"schema":1,"entries":{"987":{"meta":{"projectId":5,"fileName":"a.jar"},"last_used":1}}})";
  struct Case {
    std::string text;
    // False for a file of another schema, which is set aside quietly; true for damage, which is
    // logged once.
    bool warns;
  };
  // The second text puts the schema after the entries and must still be recognised as foreign. Ids
  // have to be plain decimal: "007" is refused although it would parse as 7, and so is the same id
  // given twice.
  std::vector<Case> cases{
      {R"({"schema":2,"entries":{}})", false},
      {R"({"entries":{},"schema":2})", false},
      {R"({"schema":1,"entries":{"12a":{"meta":{"projectId":5,"fileName":"a"},"last_used":1}}})", true},
      {R"({"schema":1,"entries":{"-5":{"meta":{"projectId":5,"fileName":"a"},"last_used":1}}})", true},
      {R"({"schema":1,"entries":{"007":{"meta":{"projectId":5,"fileName":"a"},"last_used":1}}})", true},
      {R"({"schema":1,"entries":{"7":{"meta":{"projectId":5,"fileName":"a"}}}})", true},
      {R"({"schema":1})", true},
      {R"({"schema":1,"entries":{},"schema":1})", true},
      {R"({"schema":1,"entries":{"7":{"meta":{"projectId":5,"fileName":"a"},"last_used":1},)"
       R"("7":{"meta":{"projectId":5,"fileName":"a"},"last_used":1}}})", true},
      {good + " x", true},
      {"not json", true},
  };
  // A file cut at any offset.
  for (std::size_t cut = 0; cut < good.size(); ++cut) cases.push_back({good.substr(0, cut), true});
  // The cuts start at 0, an empty file, and end with a text that lacks just its last brace; all of
  // them count as damage.
  for (const Case& c : cases) {
    write(c.text);
    // Cleared for each text, so the count below is 0 or 1 for this case alone.
    LogLines::get().clear();
    EXPECT_TRUE(load_curseforge_meta_cache(path).empty()) << c.text;
    EXPECT_EQ(warnings(), c.warns ? 1u : 0u) << "[" << c.text << "]";
  }
  // The uncut text loads its one entry, which shows that the cases built from it fail because of
  // their damage.
  write(good);
  EXPECT_EQ(load_curseforge_meta_cache(path).size(), 1u);
}

TEST_F(CurseForgeCacheTest, StoreMergesRefreshesAndReplacesForeignFiles) {
  write(R"({"schema":2,"entries":{}})");
  ASSERT_TRUE(store_curseforge_meta_cache(path, {{1, meta_of(5, "a")}, {2, meta_of(5, "b")}}, {}, utils::system_file_ops(), 10));
  // The first 11 characters are exactly the opening brace and the schema member, so the schema 2
  // file was replaced and not kept.
  EXPECT_EQ(read().substr(0, 11), R"({"schema":1)");
  // Another store meanwhile: a new file, a hit refreshed, a hit no longer there.
  ASSERT_TRUE(store_curseforge_meta_cache(path, {{3, meta_of(6, "c")}, {1, meta_of(7, "a2")}}, {2, 99},
                                          utils::system_file_ops(), 20));
  // Ids 1 and 2 were stored at time 10. The second store adds 3, replaces the metadata of 1 and
  // moves the hit 2 to time 20. The hit 99 has no entry to refresh and no metadata to make one
  // from, so three entries remain.
  const CurseForgeMetaCache cache = load_curseforge_meta_cache(path);
  ASSERT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.at(1), (CacheEntry{meta_of(7, "a2"), 20}));
  EXPECT_EQ(cache.at(2).last_used, 20u);
  EXPECT_EQ(cache.at(3).last_used, 20u);
  EXPECT_FALSE(cache.contains(99));
}

TEST_F(CurseForgeCacheTest, EvictsTheOldestBeyondTheLimit) {
  CurseForgeMetaCache full;
  // The numbers used here need a limit of at least 20000, so that id 20000 exists, and below
  // 30001, so that the three ids stored later are new.
  for (std::uint64_t id = 1; id <= kCurseForgeMetaCacheLimit; ++id) {
    // Ids 1..10 share the oldest time, so the smallest ids go first among them.
    full.emplace(id, CacheEntry{meta_of(1, "f"), id <= 10 ? 5 : 100 + id});
  }
  full.at(20000).last_used = 1;  // the very oldest
  ASSERT_TRUE(utils::create_dir_all(path.parent_path()));
  write(curseforge_meta_cache_text(full));
  // Three new entries in a full cache push three out: 20000 with time 1, then ids 1 and 2 with
  // time 5. Id 3 has the same time but a larger id and stays.
  ASSERT_TRUE(store_curseforge_meta_cache(path, {{30001, meta_of(1, "n")}, {30002, meta_of(1, "n")}, {30003, meta_of(1, "n")}},
                                          {}, utils::system_file_ops(), 1000000));
  const CurseForgeMetaCache cache = load_curseforge_meta_cache(path);
  EXPECT_EQ(cache.size(), kCurseForgeMetaCacheLimit);
  EXPECT_FALSE(cache.contains(20000));
  EXPECT_FALSE(cache.contains(1));
  EXPECT_FALSE(cache.contains(2));
  EXPECT_TRUE(cache.contains(3));
  EXPECT_TRUE(cache.contains(30003));
  // Exactly the limit loses nothing.
  ASSERT_TRUE(store_curseforge_meta_cache(path, {}, {3}, utils::system_file_ops(), 1000001));
  EXPECT_EQ(load_curseforge_meta_cache(path).size(), kCurseForgeMetaCacheLimit);
}

TEST_F(CurseForgeCacheTest, AFailedOrStoppedStoreLeavesTheOldFileOrTheNew) {
  ASSERT_TRUE(store_curseforge_meta_cache(path, {{1, meta_of(5, "old")}}, {}, utils::system_file_ops(), 1));
  const std::string old_bytes = read();
  const FetchedMeta fetched{{2, meta_of(5, "new")}};
  // The steps tried below are numbered from 1, so step 0 hits none of them: this store succeeds
  // and just counts its steps.
  utils::StepFaultFileOps counter(0, utils::StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(store_curseforge_meta_cache(path, fetched, {}, counter, 2));
  // The time argument is 2 here and in the faulty runs, so a completed store gives the same bytes
  // and can be compared directly.
  const std::string new_bytes = read();
  ASSERT_GT(counter.steps(), 2u);
  for (auto mode : {utils::StepFaultFileOps::Mode::Stop, utils::StepFaultFileOps::Mode::Fail}) {
    for (std::size_t step = 1; step <= counter.steps(); ++step) {
      // Every run starts from the old bytes again, because the run before may have put the new
      // file in place.
      write(old_bytes);
      utils::StepFaultFileOps faulty(step, mode, ENOSPC);
      auto stored = store_curseforge_meta_cache(path, fetched, {}, faulty, 2);
      const std::string now = read();
      EXPECT_TRUE(now == old_bytes || now == new_bytes) << "step " << step;
      // Old bytes on disk mean the store has to report failure. The reverse is not demanded: an
      // error reported with the new file in place is accepted.
      if (now == old_bytes) {
        EXPECT_FALSE(stored) << "step " << step;
      }
      EXPECT_EQ(load_curseforge_meta_cache(path).empty(), false) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
