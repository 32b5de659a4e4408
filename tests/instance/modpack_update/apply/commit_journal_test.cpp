// The commit's journal ops from each kind of change and what stands in the instance, the meta
// file names, and their backup, flushed before it answers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/../test_files.hpp"
#include "instance/modpack_update/apply/commit_journal.hpp"
#include "support/forwarding_file_ops.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;
using testing::write;

// A change with `remote`, `merged` and `toggle` all false is a deletion. The prune list is the
// same for every path, even one outside mods/sub, so a test can tell whether an op took it over or
// dropped it.
CommitChange change_of(const std::string& path, bool remote, bool merged, bool toggle, bool disabled) {
  CommitChange change;
  change.path = path;
  change.prune_dirs = {"mods/sub"};
  if (remote) change.remote = ExpectedRemote{"ab", 2};
  change.merged = merged;
  change.toggle = toggle;
  change.disabled = disabled;
  return change;
}

// Only changes that write a file count. With mods and config already standing,
// resourcepacks/new/deep/a.zip needs three folders, mods/sub/c.jar one and config/keep.toml none;
// the deletion under gone/only writes nothing and so makes nothing.
TEST(CommitJournalTest, MadeFoldersAreTheMissingAncestorsOfWrittenFilesDeepestFirst) {
  test::TempDir dir;
  write(dir.path() / "mods/old.jar", "x");
  write(dir.path() / "config/keep.toml", "x");
  const std::vector<CommitChange> changes = {
      change_of("resourcepacks/new/deep/a.zip", true, false, false, false),
      change_of("resourcepacks/new/b.zip", true, false, false, true),
      change_of("mods/sub/c.jar", true, false, false, false),
      change_of("config/keep.toml", false, true, false, false),
      change_of("gone/only/d.txt", false, false, false, false),
  };
  const auto ops = commit_journal_ops(dir.path(), changes);
  // resourcepacks/new lies above two written files but is listed once, and b.zip counts although
  // it ends disabled. In this order a folder comes after its listed subfolders, so removing them
  // one by one meets no listed child.
  EXPECT_EQ(commit_created_dirs(dir.path(), ops),
            (std::vector<std::string>{"resourcepacks/new/deep", "resourcepacks/new", "mods/sub", "resourcepacks"}));
}

// had_original and moves_disabled describe the disk before the commit, for the plain name and the
// ".disabled" name in turn; the two writes flags say which form the commit leaves. The update over
// both forms therefore gives true, true, then false, true.
TEST(CommitJournalTest, OpsFollowTheChangeAndWhatStandsInTheInstance) {
  struct Case {
    const char* name;
    CommitChange change;
    std::vector<std::string> files;  // instance files laid out first
    bool had_original, moves_disabled;
    // Every row gives a value, so an op that leaves the field empty fails even where false is
    // expected.
    std::optional<bool> writes_enabled;
    bool writes_disabled;
    bool pruned;
  };
  const std::vector<Case> cases = {
      {"update", change_of("mods/sub/a.jar", true, false, false, false), {"mods/sub/a.jar"}, true, false, true, false,
       true},
      {"update ending disabled over both forms", change_of("mods/sub/a.jar", true, false, false, true),
       {"mods/sub/a.jar", "mods/sub/a.jar.disabled"}, true, true, false, true, true},
      {"merged text", change_of("mods/sub/a.jar", false, true, false, false), {}, false, false, true, false, true},
      {"merged text that also names its remote", change_of("mods/sub/a.jar", true, true, false, true), {}, false,
       false, false, true, true},
      {"deletion", change_of("mods/sub/a.jar", false, false, false, false), {"mods/sub/a.jar.disabled"}, false, true,
       false, false, true},
      {"toggle to disabled prunes nothing", change_of("mods/sub/a.jar", false, false, true, true), {"mods/sub/a.jar"},
       true, false, false, true, false},
      {"toggle to enabled", change_of("mods/sub/a.jar", false, false, true, false), {"mods/sub/a.jar.disabled"}, false,
       true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    for (const auto& path : c.files) write(dir.path() / path, "x");
    const auto ops = commit_journal_ops(dir.path(), {c.change});
    ASSERT_EQ(ops.size(), 1U);
    JournalOp expected;
    // The op carries the plain path in each case, also in the deletion row, where just
    // a.jar.disabled is on disk.
    expected.path = "mods/sub/a.jar";
    expected.had_original = c.had_original;
    expected.moves_disabled = c.moves_disabled;
    expected.writes_enabled = c.writes_enabled;
    expected.writes_disabled = c.writes_disabled;
    if (c.pruned) expected.pruned_dirs = {"mods/sub"};
    EXPECT_EQ(ops[0], expected);
  }
}

TEST(CommitJournalTest, OnlyRegularFilesCountAsPresentLinksFollowed) {
  test::TempDir dir;
  write(dir / "real.jar", "r");
  fs::create_directories(dir / "folder.jar");
  fs::create_symlink("real.jar", dir / "link.jar");
  fs::create_symlink("nowhere.jar", dir / "dangling.jar");
  fs::create_symlink("folder.jar", dir / "folderlink.jar");
  std::vector<CommitChange> changes;
  for (const char* path : {"real.jar", "folder.jar", "link.jar", "dangling.jar", "folderlink.jar", "absent.jar"}) {
    changes.push_back(change_of(path, false, false, false, false));
  }
  // The flags are compared by position, so this also relies on one op for each change, in the
  // order of the changes.
  std::vector<bool> present;
  for (const auto& op : commit_journal_ops(dir.path(), changes)) present.push_back(op.had_original);
  EXPECT_EQ(present, (std::vector<bool>{true, false, true, false, false, false}));
}

TEST(CommitJournalTest, MetaFileNamesInBackupOrder) {
  // ".json" is appended to the version name and does not replace what follows its last dot:
  // 1.20.1-pack gives 1.20.1-pack.json, not 1.20.json.
  EXPECT_EQ(commit_meta_files("1.20.1-pack", false),
            (std::vector<std::string>{"olvex-modpack-baseline.json", "olvexcfg.json", "1.20.1-pack.json",
                                      ".olvex-update/ignores.json", ".olvex-update/release.json",
                                      ".olvex-update/optional.json"}));
  EXPECT_EQ(commit_meta_files("v", true),
            (std::vector<std::string>{"olvex-modpack-baseline.json", "olvexcfg.json", "v.json",
                                      ".olvex-update/ignores.json", ".olvex-update/release.json",
                                      ".olvex-update/optional.json", "v.jar", "olvex-multimc-components.json",
                                      "olvex-multimc-profile.json"}));
}

TEST(CommitJournalTest, MetaBackupCopiesRegularFilesAndListsTheRestAbsent) {
  test::TempDir dir;
  write(dir / "olvex-modpack-baseline.json", "baseline");
  fs::create_directories(dir / "v.json");  // a folder named like the version file
  write(dir / ".olvex-update/release.json", "release");
  // An earlier copy is replaced.
  write(dir / ".olvex-update/backup/meta/.olvex-update/release.json", "stale");
  const auto names = commit_meta_files("v", false);
  auto backup = backup_meta_files(dir.path(), names);
  ASSERT_TRUE(backup) << backup.error().to_string();
  // Each of the six names ends in one of the two lists, and both lists keep the order of `names`.
  // The folder v.json is reported absent, not as an error.
  EXPECT_EQ(*backup, (MetaBackup{{"olvex-modpack-baseline.json", ".olvex-update/release.json"},
                                 {"olvexcfg.json", "v.json", ".olvex-update/ignores.json",
                                  ".olvex-update/optional.json"}}));
  const fs::path meta = dir / ".olvex-update/backup/meta";
  EXPECT_EQ(utils::read_file(meta / "olvex-modpack-baseline.json").value(), "baseline");
  EXPECT_EQ(utils::read_file(meta / ".olvex-update/release.json").value(), "release");
  EXPECT_FALSE(fs::exists(meta / "v.json"));
  EXPECT_FALSE(fs::exists(meta / "olvexcfg.json"));
}

// Notes the files flushed, and the folders a rename or a new folder changed until they are
// flushed.
class FlushNotingFileOps final : public olvex::test::ForwardingFileOps {
 public:
  // Only a descriptor is passed in, so the name is read from the process's descriptor links in
  // /proc. That is the name the file has at the moment of the flush, before any later rename.
  utils::Result<void, utils::IoError> sync(int fd) override {
    synced.insert(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)));
    return ForwardingFileOps::sync(fd);
  }
  // A rename changes the entries of the folder it lands in, so that folder is the one to flush. It
  // is noted before the step runs and stays noted if the step fails.
  utils::Result<void, utils::IoError> rename(const fs::path& from, const fs::path& to) override {
    unflushed.insert(to.parent_path());
    return ForwardingFileOps::rename(from, to);
  }
  // The new entry lies in the parent, so the parent is marked and not the folder just made.
  utils::Result<void, utils::IoError> create_directory(const fs::path& path) override {
    unflushed.insert(path.parent_path());
    return ForwardingFileOps::create_directory(path);
  }
  // Erasing compares paths, so the flush has to name the folder with the same spelling that
  // parent_path() gave.
  utils::Result<void, utils::IoError> sync_directory(const fs::path& path) override {
    unflushed.erase(path);
    return ForwardingFileOps::sync_directory(path);
  }

  std::set<fs::path> synced;
  std::set<fs::path> unflushed;
};

TEST(CommitJournalTest, EveryMetaCopyAndEveryFolderItChangedIsFlushedBeforeTheAnswer) {
  test::TempDir dir;
  write(dir / "olvex-modpack-baseline.json", "baseline");
  write(dir / "olvexcfg.json", "config");
  write(dir / "v.json", "version");
  write(dir / ".olvex-update/release.json", "release");
  FlushNotingFileOps ops;
  ASSERT_TRUE(backup_meta_files(dir.path(), commit_meta_files("v", false), ops));
  // This is empty only if the last flush of each folder follows the last change in it; a rename
  // after the flush would put the folder back.
  EXPECT_EQ(ops.unflushed, std::set<fs::path>{});
  const fs::path meta = dir / ".olvex-update/backup/meta";
  // Flushed under their temporary names, before the rename.
  for (const char* name : {"olvex-modpack-baseline.json", "olvexcfg.json", "v.json", ".olvex-update/release.json"}) {
    // The noted names are resolved by the kernel, so this lookup needs a temporary folder that is
    // reached through no link.
    EXPECT_TRUE(ops.synced.contains(fs::path((meta / name).string() + ".copy.tmp"))) << name;
  }
}

TEST(CommitJournalTest, AMetaFolderThatCannotBeMadeIsNamed) {
  test::TempDir dir;
  write(dir / ".olvex-update/backup", "a file where the backup folder goes");
  auto backup = backup_meta_files(dir.path(), {"olvexcfg.json"});
  ASSERT_FALSE(backup);
  ASSERT_NE(backup.error().file_fault(), nullptr);
  // The fault names the folder that was wanted, not the plain file above it that blocks its
  // creation.
  EXPECT_EQ(backup.error().file_fault()->path, dir / ".olvex-update/backup/meta");
  EXPECT_EQ(backup.error().file_fault()->root, dir.path());
}

TEST(CommitJournalTest, AMetaFileThatCannotBeReadIsNamed) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  test::TempDir dir;
  write(dir / "olvexcfg.json", "{}");
  // Without any mode bits the file can still be found, since looking it up needs rights on the
  // folder only; opening it is what fails. The backup must then fail as a whole and not list the
  // file as absent.
  fs::permissions(dir / "olvexcfg.json", fs::perms::none);
  auto backup = backup_meta_files(dir.path(), {"olvexcfg.json"});
  ASSERT_FALSE(backup);
  ASSERT_NE(backup.error().file_fault(), nullptr);
  EXPECT_EQ(backup.error().file_fault()->kind, utils::FileFaultKind::Inaccessible);
  EXPECT_EQ(backup.error().file_fault()->path, dir / "olvexcfg.json");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
