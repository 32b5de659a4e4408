// The change list and the change detail over one instance that has a bit of everything: what the
// update check counts, what the detail adds (files outside the content folders, sizes and
// hunks), which added entries of the ignore record still hold, and the rebuild tries.

#include "instance/modpack_update/changes/change_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "instance/modpack_update/release/release_rebuild.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

namespace fs = std::filesystem;

// The fields are path, class, counted, size and number of hunks, with "-" for what is absent. An
// edited file of 4 bytes with one hunk reads "config/edited.txt|modified|counted|4|1h".
std::string line(const ChangeDetail& d) {
  std::string out = d.path + "|" + std::string(publish_change_kind_name(d.change_class)) + "|" +
                    (d.counted ? "counted" : "-");
  out += "|" + (d.size ? std::to_string(*d.size) : std::string("-"));
  out += "|" + (d.hunks ? std::to_string(d.hunks->size()) + "h" : std::string("-"));
  return out;
}

class ChangeListTest : public ::testing::Test {
 protected:
  ChangeListTest() {
    runtime::Runtime::Options options;
    options.workers = 1;
    rt_ = runtime::Runtime::create(options).value();

    baseline_.origin = BaselineOrigin{ModpackPlatform::Modrinth, "pack", "v1"};
    // The baseline records the file as enabled, and the rename leaves only the disabled twin on
    // disk: a toggle with unchanged content.
    managed("mods/toggled.jar", "jar bytes");
    fs::rename(dir() / "mods/toggled.jar", dir() / "mods/toggled.jar.disabled");
    managed("mods/gone.jar", "gone");
    fs::remove(dir() / "mods/gone.jar");
    managed("config/ignored.txt", "one\ntwo\nthree\n");
    // The edit touches just the second line, the one covered by the ignored region set further
    // down.
    write(dir() / "config/ignored.txt", "one\nTWO\nthree\n");
    managed("config/edited.txt", "a\nb\n");
    write(dir() / "config/edited.txt", "a\nB\n");
    managed("mods/same.jar", "same");

    write(dir() / "mods/extra.jar", "extra");
    write(dir() / "mods/given.jar", "given");
    write(dir() / "config/mine.toml", "x = 1\n");
    write(dir() / "saves/w/level.dat", "level");
    write(dir() / "Pack.json", "{}");  // the instance's own version file

    Ignores ignores;
    // The entry carries the hash of the baseline content and not of the edited file, which ties it
    // to the version the player ignored the edit against.
    ignores.files["config/ignored.txt"] = IgnoreEntry{test::sha1_hex("one\ntwo\nthree\n"), false, {Region{1, 2}}};
    ignores.added.insert("mods/given.jar");
    EXPECT_TRUE(write_ignores(dir(), ignores));
  }

  // The folder name matters: Pack.json counts as the instance's own file because it matches it.
  fs::path dir() const { return tmp_.path() / "Pack"; }

  // A managed file with its content on disk and as the base copy.
  void managed(const std::string& path, const std::string& bytes) {
    write(dir() / path, bytes);
    // The base copy is stored under the hash of its content. An edited text file needs it for its
    // hunks.
    write(base_copy_path(dir(), test::sha1_hex(bytes)), bytes);
    baseline_.files.push_back({path, test::sha1_hex(bytes), bytes.size(), false, BaselineFileState::Managed});
  }

  // The ignore record is read from disk on each call, so a test can change files between two calls
  // and see the effect.
  std::vector<std::string> detail_lines() {
    auto walked = walk_for_changes(dir(), WalkScope::Whole);
    EXPECT_TRUE(walked);
    const Release release = release_from_baseline(baseline_);
    ChangeDetailInputs inputs{dir(), *walked, baseline_, release, current_ignores(dir(), baseline_.files, release.files)};
    auto records = rt_->block_on(compute_change_detail(std::move(inputs), true)).value();
    EXPECT_TRUE(records) << records.error();
    std::vector<std::string> out;
    if (records) {
      for (const ChangeDetail& d : *records) out.push_back(line(d));
    }
    return out;
  }

  test::TempDir tmp_{"olvex-change-list"};
  std::unique_ptr<runtime::Runtime> rt_;
  ModpackBaseline baseline_;
};

TEST_F(ChangeListTest, TheCountWalksTheContentFoldersAndLeavesIgnoredEditsOut) {
  // The other differences stay out of the count: the edit in config/ignored.txt is covered by its
  // region, mods/given.jar is in the ignore record, and config/mine.toml and the save are added
  // files outside the counted content.
  auto summary = rt_->block_on(build_change_list(dir(), baseline_)).value();
  ASSERT_TRUE(summary) << summary.error();
  // Toggled, deleted and edited managed files, and the mod the player added.
  EXPECT_EQ(*summary, (ChangeListSummary{4, 4}));
}

TEST_F(ChangeListTest, TheDetailWalksTheWholeInstanceWithSizesAndHunks) {
  // Baseline files come first in baseline order, then the added ones by path. The toggled jar has
  // its 9 bytes and no hunks, since its content is the same; the deleted one has no size.
  // Pack.json, the given jar, the unchanged jar and the ignored edit are missing on purpose.
  const std::vector<std::string> expected = {
      "mods/toggled.jar|toggled|counted|9|-",   "mods/gone.jar|deleted|counted|-|-",
      "config/edited.txt|modified|counted|4|1h", "config/mine.toml|added|-|6|-",
      "mods/extra.jar|added|counted|5|-",       "saves/w/level.dat|addedExcluded|-|5|-",
  };
  EXPECT_EQ(detail_lines(), expected);

  // Once the ignored region no longer covers the edit, the file counts as edited.
  write(dir() / "config/ignored.txt", "ONE\nTWO\nthree\n");
  const std::vector<std::string> now = detail_lines();
  // The new text has 14 bytes, and its two changed lines lie next to each other, so they form one
  // hunk.
  EXPECT_NE(std::find(now.begin(), now.end(), "config/ignored.txt|modified|counted|14|1h"), now.end());
}

TEST_F(ChangeListTest, AFolderThatCannotBeWalkedFailsTheCount) {
  // A missing folder must not read as an instance where every managed file was deleted.
  fs::remove_all(dir());
  auto summary = rt_->block_on(build_change_list(dir(), baseline_)).value();
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), "FILE_NOT_FOUND_ERROR");
}

TEST_F(ChangeListTest, AddedEntriesHoldWhileTheFileIsThereAndTheReleaseDoesNotShipIt) {
  write(dir() / "mods/off.jar.disabled", "off");
  write(dir() / "mods/shipped.jar", "now the pack's");
  // The literal is split because a hex escape takes in all hex digits that follow, and the "be" of
  // the name would become part of it.
  write(dir() / "config/\xC3\x9C" "ber.txt", "u");
  fs::create_directories(dir() / "kubejs");
  Ignores ignores = read_ignores(dir());
  // Two of the seven entries hold: extra.jar is on disk, and off.jar is there as its disabled
  // twin. The others go because the file is gone, the release ships it under another letter case
  // (the umlaut included), the path is a folder, or it leads out of the instance.
  ignores.added = {"mods/extra.jar", "mods/off.jar", "mods/deleted.jar", "Mods/Shipped.JAR",
                   "config/\xC3\x9C" "ber.txt", "kubejs", "../outside.jar"};
  ASSERT_TRUE(write_ignores(dir(), ignores));
  std::vector<ReleaseFile> release_files = {{"mods/shipped.jar", "", 0, false, false},
                                            {"config/\xC3\xBC" "ber.txt", "", 0, false, false}};
  const Ignores current = current_ignores(dir(), baseline_.files, release_files);
  EXPECT_EQ(current.added, (std::set<std::string>{"mods/extra.jar", "mods/off.jar"}));
  EXPECT_EQ(current.files, ignores.files);
  // Only a baseline file with the same content keeps its entry.
  baseline_.files[2].sha1 = test::sha1_hex("changed");
  // Index 2 is config/ignored.txt, the third file the constructor made managed. Its changed hash
  // no longer fits the entry, so the entry is dropped.
  EXPECT_TRUE(current_ignores(dir(), baseline_.files, release_files).files.empty());
}

// The tries are remembered between calls without an object to hold them, so the folder name should
// not be shared with another test.
TEST(ReleaseRebuildTest, TwoTriesPerFolderAndVersionUntilASave) {
  const fs::path folder = "/instances/rebuild-tries";
  EXPECT_TRUE(allow_release_rebuild(folder, "42"));
  EXPECT_TRUE(allow_release_rebuild(folder, "42"));
  EXPECT_FALSE(allow_release_rebuild(folder, "42"));
  EXPECT_FALSE(allow_release_rebuild(folder, "42"));
  // Another version or another folder has its own count, so the used-up pair does not block them.
  EXPECT_TRUE(allow_release_rebuild(folder, "43"));
  EXPECT_TRUE(allow_release_rebuild(folder / "other", "42"));
  // Forgetting clears the count of this pair, and the next try is allowed again.
  forget_release_rebuild(folder, "42");
  EXPECT_TRUE(allow_release_rebuild(folder, "42"));
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
