// The ignore record as the pages change it: regions merged across two edits of a file, the
// refusals that leave "ignores.json" as it was, taking ignores back, a refused write, and the
// lines a listed region stands for on both sides.

#include "instance/modpack_update/ignores/ignore_changes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_ops.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

namespace fs = std::filesystem;

// The tests change the ignore record of a temporary instance through ignore_local_change and
// unignore_local_change and then look at the bytes of "ignores.json". A change is accepted only if
// it fits the present state: the baseline entry, its SHA-1, the base copy and the local file
// together decide whether a region is a current edit. Otherwise the answer is stale and the record
// stays as it was. The last tests cover the view side, which maps a region of base lines to the
// local lines standing in its place.
const std::string kBase = "l0\nl1\nl2\nl3\nl4\nl5\n";

class IgnoreChangesTest : public ::testing::Test {
 protected:
  // The order of the entries matters: a later test reaches config/whole.txt as baseline_[1].
  IgnoreChangesTest() {
    managed("config/a.txt", kBase);
    managed("config/whole.txt", kBase);
    managed("mods/pack.jar", "PK\x03\x04 binary\0jar");
    // This entry is pushed directly instead of through managed, because that helper records its
    // files as Managed.
    baseline_.push_back({"config/dormant.txt", test::sha1_hex(kBase), kBase.size(), false, BaselineFileState::Dormant});
    write(dir() / "config/dormant.txt", "edited\n");
    // A record whose digest is not in the form every record here has.
    baseline_.push_back({"config/upper.txt", upper_sha1_, kBase.size(), false, BaselineFileState::Managed});
    write(dir() / "config/upper.txt", "edited\n");
  }

  fs::path dir() const { return tmp_.path(); }
  std::string sha1() const { return test::sha1_hex(kBase); }

  void managed(const std::string& path, const std::string& bytes) {
    write(dir() / path, bytes);
    // Base copies are stored by digest, so config/a.txt and config/whole.txt share one, and
    // removing it takes it from both.
    write(base_copy_path(dir(), test::sha1_hex(bytes)), bytes);
    baseline_.push_back({path, test::sha1_hex(bytes), bytes.size(), false, BaselineFileState::Managed});
  }

  // Without a SHA-1 argument the digest of kBase is sent, which is the right one for the text
  // files made from it.
  std::string ignore(const std::string& path, std::optional<Region> range, std::string sha = "") {
    return text_of(ignore_local_change(dir(), baseline_, path, sha.empty() ? sha1() : sha, range));
  }
  std::string unignore(const std::string& path, std::optional<Region> range) {
    return text_of(unignore_local_change(dir(), baseline_, path, range));
  }
  // Three endings are kept apart: a failed write gives its error text, an accepted change "done"
  // and a refused one "stale".
  static std::string text_of(const IgnoreChangeResult& result) {
    if (!result) return result.error();
    return *result == IgnoreChange::Done ? "done" : "stale";
  }
  // The file's bytes, or "absent".
  std::string record_bytes() const {
    auto bytes = utils::read_file(ignores_path(dir()));
    return bytes ? *bytes : std::string("absent");
  }

  test::TempDir tmp_{"olvex-ignore-changes"};
  std::vector<BaselineFile> baseline_;
  // This is initialised before the constructor body runs, so the body can use it although it is
  // declared further down. The cast to unsigned char is needed because toupper is undefined for
  // negative values.
  std::string upper_sha1_ = [] {
    std::string text = test::sha1_hex(kBase);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }();
};

const std::string kDone = "done";
const std::string kStale = "stale";

TEST_F(IgnoreChangesTest, RegionsOfTwoEditsMergeAndOnlyTheMergedOneCanBeTakenBack) {
  // The first three lines differ from the base, so the one edit is the region from 0 to 3, with
  // the end not included.
  write(dir() / "config/a.txt", "X0\nX1\nX2\nl3\nl4\nl5\n");
  EXPECT_EQ(ignore("config/a.txt", Region{0, 3}), kDone);
  // The player puts those lines back and edits the next two.
  write(dir() / "config/a.txt", "l0\nl1\nl2\nY3\nY4\nl5\n");
  // The region is recorded, but it no longer matches an edit of the file: the only edit now runs
  // from 3 to 5.
  EXPECT_EQ(ignore("config/a.txt", Region{0, 3}), kStale);
  EXPECT_EQ(ignore("config/a.txt", Region{3, 5}), kDone);
  // The recorded region ends at 3 where the new one starts, and regions that touch are joined: 0
  // to 3 and 3 to 5 become 0 to 5.
  EXPECT_EQ(read_ignores(dir()).files.at("config/a.txt").regions, (std::vector<Region>{{0, 5}}));

  const std::string merged = record_bytes();
  // Taking back needs a region exactly as recorded; a part of the merged one does not count.
  EXPECT_EQ(unignore("config/a.txt", Region{0, 3}), kStale);
  EXPECT_EQ(record_bytes(), merged);
  EXPECT_EQ(unignore("config/a.txt", Region{0, 5}), kDone);
  // The last region took the entry with it, and the empty record its file.
  EXPECT_EQ(record_bytes(), "absent");
}

TEST_F(IgnoreChangesTest, RefusalsLeaveTheRecordAsItWas) {
  write(dir() / "config/a.txt", "X0\nX1\nX2\nl3\nl4\nl5\n");
  // The record gets an entry first, so "unchanged" is tested against real content and not against
  // a missing file.
  ASSERT_EQ(ignore("config/whole.txt", std::nullopt), kDone);
  const std::string before = record_bytes();
  struct Case {
    const char* what;
    std::string path;
    std::optional<Region> range;
    std::string sha1;
    std::function<void()> prepare;
  };
  // The edit runs from 0 to 3, and the ranges 0 to 2 and 0 to 4 are both refused, so a range must
  // match an edit exactly. The cases with a prepare step delete files that nothing puts back,
  // which is why they stand last.
  const std::vector<Case> cases = {
      {"another SHA-1 than the baseline's", "config/a.txt", std::nullopt, test::sha1_hex("other"), {}},
      {"the baseline's SHA-1 in upper case", "config/upper.txt", std::nullopt, upper_sha1_, {}},
      {"a SHA-1 too short", "config/a.txt", std::nullopt, sha1().substr(1), {}},
      {"a dormant file", "config/dormant.txt", std::nullopt, "", {}},
      {"not a baseline file", "config/other.txt", std::nullopt, "", {}},
      {"another spelling", "Config/A.txt", std::nullopt, "", {}},
      {"a range inside the edit", "config/a.txt", Region{0, 2}, "", {}},
      {"a range past the edit", "config/a.txt", Region{0, 4}, "", {}},
      {"a binary file", "mods/pack.jar", Region{0, 1}, test::sha1_hex("PK\x03\x04 binary\0jar"), {}},
      {"no base copy", "config/a.txt", Region{0, 3}, "", [this] { fs::remove(base_copy_path(dir(), sha1())); }},
      {"no local file", "config/a.txt", Region{0, 3}, "", [this] { fs::remove(dir() / "config/a.txt"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.prepare) c.prepare();
    EXPECT_EQ(ignore(c.path, c.range, c.sha1), kStale);
    EXPECT_EQ(record_bytes(), before);
  }
}

TEST_F(IgnoreChangesTest, AnEditOfAWholeIgnoredFileLeavesTheEntryWhole) {
  write(dir() / "config/whole.txt", "l0\nl1\nchanged\nl3\nl4\nl5\n");
  ASSERT_EQ(ignore("config/whole.txt", std::nullopt), kDone);
  const std::string whole = record_bytes();
  // The call succeeds because the edit is real, but the entry already covers the file, so no
  // region is added.
  EXPECT_EQ(ignore("config/whole.txt", Region{2, 3}), kDone);
  EXPECT_EQ(record_bytes(), whole);
  EXPECT_EQ(read_ignores(dir()).files.at("config/whole.txt"), (IgnoreEntry{sha1(), true, {}}));
  // A file entry that no longer holds leaves the file at the next change.
  baseline_[1].sha1 = test::sha1_hex("new release");
  write(dir() / "config/a.txt", "X0\nl1\nl2\nl3\nl4\nl5\n");
  // baseline_[1] is config/whole.txt. Its entry still names the old digest, so this change to
  // another file drops it while adding its own.
  ASSERT_EQ(ignore("config/a.txt", Region{0, 1}), kDone);
  const Ignores now = read_ignores(dir());
  EXPECT_EQ(now.files.size(), 1U);
  EXPECT_TRUE(now.files.contains("config/a.txt"));
}

TEST_F(IgnoreChangesTest, TakingBackWithoutARangeFoldsAddedPathsButNotFileEntries) {
  ASSERT_EQ(ignore("config/whole.txt", std::nullopt), kDone);
  Ignores ignores = read_ignores(dir());
  // Two of these paths differ only in case, and the set keeps them as separate strings.
  ignores.added = {"Mods/Own.jar", "mods/own.JAR", "mods/other.jar"};
  ASSERT_TRUE(write_ignores(dir(), ignores));

  // Added paths are compared without regard to case, so one call removes both spellings, neither
  // of which is written like the argument.
  EXPECT_EQ(unignore("mods/own.jar", std::nullopt), kDone);
  EXPECT_EQ(read_ignores(dir()).added, (std::set<std::string>{"mods/other.jar"}));
  EXPECT_EQ(unignore("mods/own.jar", std::nullopt), kStale);
  // File entries need the exact spelling, unlike the added paths above.
  EXPECT_EQ(unignore("Config/Whole.txt", std::nullopt), kStale);
  // A whole entry has no regions, so a range finds nothing to take back even though the path
  // matches.
  EXPECT_EQ(unignore("config/whole.txt", Region{0, 1}), kStale);
  EXPECT_EQ(unignore("config/whole.txt", std::nullopt), kDone);
  EXPECT_EQ(read_ignores(dir()).files.size(), 0U);
}

TEST_F(IgnoreChangesTest, AWriteTheFileSystemRefusesLeavesTheOldRecord) {
  ASSERT_EQ(ignore("config/whole.txt", std::nullopt), kDone);
  const std::string before = record_bytes();
  write(dir() / "config/a.txt", "X0\nl1\nl2\nl3\nl4\nl5\n");
  // Permissions do not bind the root user: the read-only file system is injected.
  utils::StepFaultFileOps read_only(1, utils::StepFaultFileOps::Mode::Stop, EROFS);
  // The failing file operations are passed in for this call only; the writes before it used the
  // real ones.
  auto written = ignore_local_change(dir(), baseline_, "config/a.txt", sha1(), Region{0, 1}, read_only);
  ASSERT_FALSE(written);
  // A refused write is an error and not "stale", and its text has to name both the cause and the
  // file.
  EXPECT_NE(written.error().find("Read-only file system"), std::string::npos) << written.error();
  EXPECT_NE(written.error().find("ignores.json"), std::string::npos) << written.error();
  EXPECT_EQ(record_bytes(), before);
  // Taking back the only entry would empty the record, and an empty record loses its file. That
  // way out has to leave the old bytes in place on failure as well.
  auto removed = unignore_local_change(dir(), baseline_, "config/whole.txt", std::nullopt, read_only);
  ASSERT_FALSE(removed);
  EXPECT_EQ(record_bytes(), before);
  // A failed write may not leave a temporary file behind: only the record and the folder of base
  // copies may be here.
  for (const auto& entry : fs::directory_iterator(dir() / ".olvex-update")) {
    EXPECT_TRUE(entry.path().filename() == "ignores.json" || entry.path().filename() == "base") << entry.path();
  }
}

// The end is not included: numbered("b", 0, 5) gives b0 to b4.
std::vector<std::string> numbered(const char* prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(IgnoreRegionViewTest, BaseAndLocalLinesOfARegion) {
  const std::vector<std::string> base = numbered("b", 0, 8);
  std::vector<std::string> inserted = base;
  // The two new lines go in before b2, so each base line from b2 on sits two places further down
  // in the local text.
  inserted.insert(inserted.begin() + 2, {"n0", "n1"});
  std::vector<std::string> replaced = base;
  replaced[2] = "x";
  // The first five lines are gone, so b5 is the first local line.
  std::vector<std::string> cut(base.begin() + 5, base.end());
  struct Case {
    const char* what;
    std::vector<std::string> local;
    Region region;
    std::vector<std::string> base_lines;
    std::vector<std::string> local_lines;
  };
  const std::vector<Case> cases = {
      {"after an insertion", inserted, {4, 6}, {"b4", "b5"}, {"b4", "b5"}},
      {"touching an insertion", inserted, {1, 2}, {"b1"}, {"b1", "n0", "n1"}},
      {"over a replaced line", replaced, {1, 3}, {"b1", "b2"}, {"b1", "x"}},
      {"the replaced line itself", replaced, {2, 3}, {"b2"}, {"x"}},
      {"a removed stretch", cut, {0, 5}, numbered("b", 0, 5), {}},
      {"after a removed stretch", cut, {6, 8}, {"b6", "b7"}, {"b6", "b7"}},
      {"no edit at all", base, {1, 2}, {"b1"}, {"b1"}},
      {"past both ends", replaced, {10, 12}, {}, {}},
      {"a point between lines", base, {3, 3}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto views = region_views(base, c.local, {c.region});
    ASSERT_EQ(views.size(), 1U);
    // The bounds come back as they were given, even for the region past the end of the text.
    EXPECT_EQ(views[0].start, c.region.start);
    EXPECT_EQ(views[0].end, c.region.end);
    EXPECT_EQ(views[0].base_lines, c.base_lines);
    EXPECT_EQ(views[0].local_lines, c.local_lines);
  }
}

TEST_F(IgnoreChangesTest, TheListShowsRegionsWithTheirLinesThenAddedFiles) {
  write(dir() / "config/a.txt", "l0\nl1\nn0\nn1\nl2\nl3\nl4\nl5\n");
  // Two lines added before l2 replace no base line, so the edit is the empty region at 2.
  ASSERT_EQ(ignore("config/a.txt", Region{2, 2}), kDone);
  ASSERT_EQ(ignore("config/whole.txt", std::nullopt), kDone);
  Ignores current = read_ignores(dir());
  current.added = {"mods/own.jar"};
  // No edit exists at 4 to 6, so ignore would refuse it. The region goes straight into the copy in
  // memory, which is what list_ignore_entries is given.
  current.files["config/a.txt"].regions.push_back(Region{4, 6});

  std::vector<IgnoreListEntry> listed = list_ignore_entries(dir(), current);
  ASSERT_EQ(listed.size(), 3U);
  EXPECT_EQ(listed[0].path, "config/a.txt");
  EXPECT_FALSE(listed[0].whole);
  ASSERT_EQ(listed[0].regions.size(), 2U);
  EXPECT_EQ(listed[0].regions[0].local_lines, (std::vector<std::string>{"n0", "n1"}));
  // These lines are unedited but sit two places lower in the local file, so equal lists on both
  // sides show that the shift was applied.
  EXPECT_EQ(listed[0].regions[1].base_lines, (std::vector<std::string>{"l4", "l5"}));
  EXPECT_EQ(listed[0].regions[1].local_lines, (std::vector<std::string>{"l4", "l5"}));
  EXPECT_TRUE(listed[1].whole);
  EXPECT_TRUE(listed[1].regions.empty());
  EXPECT_EQ(listed[2].path, "mods/own.jar");
  EXPECT_EQ(listed[2].base_sha1, "");
  EXPECT_TRUE(listed[2].whole);
  EXPECT_TRUE(listed[2].added);

  // Without its base copy a region still lists, with no lines.
  fs::remove(base_copy_path(dir(), sha1()));
  listed = list_ignore_entries(dir(), current);
  for (const IgnoreListRegion& region : listed[0].regions) {
    EXPECT_TRUE(region.base_lines.empty());
    EXPECT_TRUE(region.local_lines.empty());
  }
  // The bounds come from the record and not from the text, so they survive the loss of the base
  // copy.
  EXPECT_EQ(listed[0].regions[1].start, 4U);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
