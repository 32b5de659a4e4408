// The commit's file moves: what ends in the instance and in the backup for each kind of change,
// where a failure stops, the refusal of a journal that is not the moves', the pruning walk, that
// every folder a rename touched is flushed before the step answers, and which new folders move
// whole.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/../test_files.hpp"
#include "instance/modpack_update/apply/journal_moves.hpp"
#include "support/forwarding_file_ops.hpp"
#include "support/temp_dir.hpp"
#include "tree_snapshot.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;
using testing::Tree;
using testing::TreeEntry;
using testing::write;

// The two flags describe the two names a file can have: `had_original` says that the plain path
// exists before the commit, `moves_disabled` that the ".disabled" one does. Both are set when both
// forms are present, neither for a new file.
JournalOp op_for(const std::string& path, bool had_original, bool moves_disabled = false) {
  JournalOp op;
  op.path = path;
  op.had_original = had_original;
  op.moves_disabled = moves_disabled;
  return op;
}

// Leaves `created_dirs` empty. A test that wants a new folder moved whole must fill it in
// afterwards.
Journal journal_of(std::vector<JournalOp> ops) {
  Journal journal;
  journal.ops = std::move(ops);
  return journal;
}

// Having a `remote` is what sets an update apart from a removal. The path is the plain name even
// when `disabled` is set; the suffix belongs only to the destination. The declared size of 1 does
// not match staged bytes such as "new", so these tests rely on the move step not comparing
// contents.
CommitChange update(const std::string& path, bool disabled = false) {
  CommitChange change;
  change.path = path;
  change.remote = ExpectedRemote{"0000000000000000000000000000000000000000", 1};
  change.disabled = disabled;
  return change;
}

// Neither `remote` nor `toggle` is set, which makes the change a plain removal. `prune` names the
// highest folders that may go once they are empty.
CommitChange removal(const std::string& path, std::vector<std::string> prune = {}) {
  CommitChange change;
  change.path = path;
  change.prune_dirs = std::move(prune);
  return change;
}

// `path` is the plain name in both directions: enabling starts from "mods/a.jar.disabled" but is
// still written as "mods/a.jar".
CommitChange toggle(const std::string& path, bool to_disabled) {
  CommitChange change;
  change.path = path;
  change.toggle = true;
  change.disabled = to_disabled;
  return change;
}

// The files below `root` with their bytes (modes aside), the workspace apart.
Tree files_of(const fs::path& root) {
  Tree tree;
  // The second argument keeps the workspace out of the result, so staged files and backups do not
  // count as instance files.
  for (auto& [path, entry] : testing::snapshot_tree(root, ".olvex-update")) {
    // The mode is set to 0 here and in the expected trees alike, so that equality depends on kind,
    // path and bytes only.
    if (entry.kind == 'f') tree.emplace(path, TreeEntry{'f', entry.bytes, 0});
  }
  return tree;
}
Tree backup_of(const fs::path& instance) { return files_of(instance / ".olvex-update/backup/files"); }

// The marker for a missing file keeps it apart from a file that exists and is empty.
std::string text_of(const Tree& tree, const std::string& path) {
  auto it = tree.find(path);
  return it == tree.end() ? "<absent>" : it->second.bytes;
}

// The paths are relative: `instance` and `instance_after` to the instance, `staged` to the staging
// folder, `backup_after` to the backup's files. A staged file has its plain name even if it ends
// up disabled.
struct MoveCase {
  const char* name;
  std::map<std::string, std::string> instance;  // before
  std::map<std::string, std::string> staged;
  CommitChange change;
  JournalOp op;
  std::map<std::string, std::string> instance_after;
  std::map<std::string, std::string> backup_after;
};

TEST(JournalMovesTest, EachKindOfChangeLeavesItsFilesAndItsBackup) {
  // The backup keeps each old file under the name it had, suffix included: enabling
  // "mods/a.jar.disabled" leaves "mods/a.jar" in the instance and "mods/a.jar.disabled" in the
  // backup. When both forms exist, both are backed up and a single new file replaces them.
  const std::vector<MoveCase> cases = {
      {"toggle to disabled", {{"mods/a.jar", "A"}}, {}, toggle("mods/a.jar", true), op_for("mods/a.jar", true),
       {{"mods/a.jar.disabled", "A"}}, {{"mods/a.jar", "A"}}},
      {"toggle to enabled", {{"mods/a.jar.disabled", "A"}}, {}, toggle("mods/a.jar", false),
       op_for("mods/a.jar", false, true), {{"mods/a.jar", "A"}}, {{"mods/a.jar.disabled", "A"}}},
      {"update", {{"config/x.toml", "old"}}, {{"config/x.toml", "new"}}, update("config/x.toml"),
       op_for("config/x.toml", true), {{"config/x.toml", "new"}}, {{"config/x.toml", "old"}}},
      {"update of a disabled file ending disabled", {{"mods/b.jar.disabled", "old"}}, {{"mods/b.jar", "new"}},
       update("mods/b.jar", true), op_for("mods/b.jar", false, true), {{"mods/b.jar.disabled", "new"}},
       {{"mods/b.jar.disabled", "old"}}},
      {"both forms replaced by the enabled one", {{"mods/c.jar", "on"}, {"mods/c.jar.disabled", "off"}},
       {{"mods/c.jar", "new"}}, update("mods/c.jar"), op_for("mods/c.jar", true, true), {{"mods/c.jar", "new"}},
       {{"mods/c.jar", "on"}, {"mods/c.jar.disabled", "off"}}},
      {"removal", {{"mods/old.jar", "O"}}, {}, removal("mods/old.jar"), op_for("mods/old.jar", true), {},
       {{"mods/old.jar", "O"}}},
      {"new file in new folders", {}, {{"resourcepacks/deep/er/p.zip", "P"}}, update("resourcepacks/deep/er/p.zip"),
       op_for("resourcepacks/deep/er/p.zip", false), {{"resourcepacks/deep/er/p.zip", "P"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // A bystander that no change names. It is part of every expected tree, so a step that touched
    // it would fail the case.
    write(dir / "options.txt", "keep");
    for (const auto& [path, bytes] : c.instance) write(dir.path() / path, bytes);
    for (const auto& [path, bytes] : c.staged) write(dir.path() / ".olvex-update/staging" / path, bytes);
    ASSERT_TRUE(apply_journal_moves(dir.path(), {c.change}, journal_of({c.op})));
    // Whole trees are compared, not just the changed paths, so an old form left beside its
    // replacement or a stray file is caught as well.
    Tree expected_instance{{"options.txt", TreeEntry{'f', "keep", 0}}};
    for (const auto& [path, bytes] : c.instance_after) expected_instance[path] = TreeEntry{'f', bytes, 0};
    Tree expected_backup;
    for (const auto& [path, bytes] : c.backup_after) expected_backup[path] = TreeEntry{'f', bytes, 0};
    EXPECT_EQ(files_of(dir.path()), expected_instance);
    EXPECT_EQ(backup_of(dir.path()), expected_backup);
    // A toggle's copy is never left under its temporary name.
    EXPECT_FALSE(fs::exists(dir / ".olvex-update/backup/files/mods/a.jar.copy.tmp"));
  }
}

TEST(JournalMovesTest, AMissingStagedFileStopsAtItsPairNamingTheStagedPath) {
  test::TempDir dir;
  write(dir / "mods/first.jar", "1");
  write(dir / ".olvex-update/staging/mods/first.jar", "1new");
  // This file gets no staged counterpart, which is what makes the second pair fail.
  write(dir / "mods/listed.jar", "2");
  write(dir / "mods/third.jar", "3");
  // The order carries the test: a pair that succeeds, the one that fails, and one that would
  // succeed if it were reached.
  const std::vector<CommitChange> changes = {update("mods/first.jar"), update("mods/listed.jar"),
                                             removal("mods/third.jar")};
  auto moved = apply_journal_moves(
      dir.path(), changes,
      journal_of({op_for("mods/first.jar", true), op_for("mods/listed.jar", true), op_for("mods/third.jar", true)}));
  ASSERT_FALSE(moved);
  // The error carries the path and the root as structured data. The null check must come first, as
  // the lines after it dereference the pointer.
  const utils::FileFault* fault = moved.error().file_fault();
  ASSERT_NE(fault, nullptr);
  EXPECT_EQ(fault->kind, utils::FileFaultKind::Missing);
  // The fault names the staged file that is absent, not the instance file it was to replace.
  EXPECT_EQ(fault->path, dir / ".olvex-update/staging/mods/listed.jar");
  EXPECT_EQ(fault->root, dir.path());
  // The pairs before it are done (for the undo to reverse); the failing one got as far as its
  // backup; the later ones were not touched.
  const Tree instance = files_of(dir.path());
  EXPECT_EQ(text_of(instance, "mods/first.jar"), "1new");
  // Within a pair the original goes to the backup before the staged file comes in. A failure
  // between the two leaves "mods/listed.jar" gone from the instance and its "2" in the backup.
  EXPECT_EQ(text_of(instance, "mods/listed.jar"), "<absent>");
  EXPECT_EQ(text_of(instance, "mods/third.jar"), "3");
  const Tree backup = backup_of(dir.path());
  EXPECT_EQ(text_of(backup, "mods/first.jar"), "1");
  EXPECT_EQ(text_of(backup, "mods/listed.jar"), "2");
  EXPECT_EQ(text_of(backup, "mods/third.jar"), "<absent>");
}

TEST(JournalMovesTest, AJournalThatIsNotTheMovesIsRefusedBeforeAnythingMoves) {
  // The same two removals are run against each journal below. A journal must match them in count,
  // order and exact path: "mods/B.jar" for "mods/b.jar" is already a mismatch.
  const std::vector<CommitChange> changes = {removal("mods/a.jar"), removal("mods/b.jar")};
  const std::vector<std::pair<const char*, Journal>> journals = {
      {"shorter", journal_of({op_for("mods/a.jar", true)})},
      {"longer", journal_of({op_for("mods/a.jar", true), op_for("mods/b.jar", true), op_for("mods/c.jar", true)})},
      {"other order", journal_of({op_for("mods/b.jar", true), op_for("mods/a.jar", true)})},
      {"other path", journal_of({op_for("mods/a.jar", true), op_for("mods/B.jar", true)})},
      {"empty", journal_of({})},
  };
  for (const auto& [name, journal] : journals) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    write(dir / "mods/a.jar", "A");
    write(dir / "mods/b.jar", "B");
    // Taken without leaving anything out, so it covers the workspace too. Even an empty backup
    // folder made before the refusal would change the tree.
    const Tree before = testing::snapshot_tree(dir.path());
    auto moved = apply_journal_moves(dir.path(), changes, journal);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind(), utils::IoErrorKind::InvalidData);
    // The text is compared with the shared constant, so code that recognises the refusal by that
    // text keeps working.
    EXPECT_EQ(moved.error().to_string(), kMovesJournalMismatch);
    EXPECT_EQ(testing::snapshot_tree(dir.path()), before);
  }
}

TEST(JournalMovesTest, PruningWalksUpToTheNamedFolderWhileFoldersAreEmpty) {
  struct Case {
    const char* name;
    // These paths are written before the move and are not in the journal, so the walk finds them
    // still there.
    std::vector<std::string> extra;  // files that keep a folder
    std::vector<std::string> prune;
    std::set<std::string> folders_left;
  };
  // The walk starts at the folder of the removed file and ends with the named one. With "mods/sub"
  // named, "mods/sub/deep" and then "mods/sub" go, while "mods" stays although it is empty too.
  // With nothing named, even the emptied "deep" stays.
  const std::vector<Case> cases = {
      {"both emptied", {}, {"mods/sub"}, {"mods"}},
      {"a file in the deeper folder stops the walk", {"mods/sub/deep/keep.txt"}, {"mods/sub"},
       {"mods", "mods/sub", "mods/sub/deep"}},
      {"a file beside stops it one level up", {"mods/sub/keep.txt"}, {"mods/sub"}, {"mods", "mods/sub"}},
      {"the named folder is the highest removed", {}, {"mods/sub/deep"}, {"mods", "mods/sub"}},
      {"nothing to prune", {}, {}, {"mods", "mods/sub", "mods/sub/deep"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    write(dir / "mods/sub/deep/a.jar", "A");
    for (const auto& path : c.extra) write(dir.path() / path, "x");
    ASSERT_TRUE(apply_journal_moves(dir.path(), {removal("mods/sub/deep/a.jar", c.prune)},
                                    journal_of({op_for("mods/sub/deep/a.jar", true)})));
    std::set<std::string> folders;
    // Only folders are collected here; the workspace is left out because the backup has folders of
    // its own.
    for (const auto& [path, entry] : testing::snapshot_tree(dir.path(), ".olvex-update")) {
      if (entry.kind == 'd') folders.insert(path);
    }
    EXPECT_EQ(folders, c.folders_left);
  }
}

TEST(JournalMovesTest, NoPruningAfterAFailedPair) {
  test::TempDir dir;
  write(dir / "mods/sub/a.jar", "A");
  // The first pair empties "mods/sub" and names it for pruning; the second has no staged file and
  // fails.
  const std::vector<CommitChange> changes = {removal("mods/sub/a.jar", {"mods/sub"}), update("mods/missing.jar")};
  ASSERT_FALSE(apply_journal_moves(dir.path(), changes,
                                   journal_of({op_for("mods/sub/a.jar", true), op_for("mods/missing.jar", false)})));
  // The folder is empty by now, so it would be gone if pruning ran after each pair. It has to wait
  // until all pairs have succeeded.
  EXPECT_TRUE(fs::is_directory(dir / "mods/sub"));
}

// Passes every step to the system and notes the folders flushed and the folders a rename
// touched, in order.
class RecordingFileOps final : public olvex::test::ForwardingFileOps {
 public:
  // Both parents are noted, as a rename takes an entry out of one folder and adds one to the
  // other. They are noted before the call, so a rename that fails counts as well.
  utils::Result<void, utils::IoError> rename(const fs::path& from, const fs::path& to) override {
    unflushed.insert(from.parent_path());
    unflushed.insert(to.parent_path());
    return inner().rename(from, to);
  }
  // The moves rename through open folder handles: the folders are the handles' own.
  utils::Result<void, utils::IoError> rename_at(int from_dir, const std::string& from, int to_dir,
                                                const std::string& to, bool replace) override {
    unflushed.insert(folder_of(from_dir));
    unflushed.insert(folder_of(to_dir));
    return inner().rename_at(from_dir, from, to_dir, to, replace);
  }
  // A new folder is an entry of its parent, so it is the parent that needs flushing. The new
  // folder itself is noted once something is renamed into it.
  utils::Result<void, utils::IoError> create_directory(const fs::path& path) override {
    unflushed.insert(path.parent_path());
    return inner().create_directory(path);
  }
  // Takes the folder off the set until a later change puts it back, so a flush that comes too
  // early does not count. Paths are matched as spelled: the step must name the folder as the
  // rename noted it.
  utils::Result<void, utils::IoError> sync_directory(const fs::path& path) override {
    unflushed.erase(path);
    return inner().sync_directory(path);
  }
  // A removed folder can no longer be flushed and is dropped from the set. Its parent lost an
  // entry and is added, even if it was flushed before.
  utils::Result<void, utils::IoError> remove_directory(const fs::path& path) override {
    unflushed.erase(path);
    unflushed.insert(path.parent_path());
    return inner().remove_directory(path);
  }

  // The folders changed since their last flush. Empty at the end means that each one was flushed
  // after its last change.
  std::set<fs::path> unflushed;

 private:
  static utils::FileOps& inner() { return utils::system_file_ops(); }
  // On Linux the entry for an open descriptor in /proc/self/fd is a link to the path it was opened
  // on. An invalid descriptor makes read_symlink throw, which fails the test.
  static fs::path folder_of(int fd) { return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)); }
};

TEST(JournalMovesTest, EveryFolderWhoseEntriesChangedIsFlushedBeforeTheAnswer) {
  test::TempDir dir;
  write(dir / "mods/a.jar", "A");
  write(dir / "mods/t.jar", "T");
  write(dir / "config/gone/c.cfg", "C");
  write(dir / ".olvex-update/staging/mods/a.jar", "A2");
  write(dir / ".olvex-update/staging/new/deep/n.txt", "N");
  // One change for each way of touching folders: a replacement, a toggle, a removal that prunes
  // its folder, and a file whose folders have to be made.
  const std::vector<CommitChange> changes = {update("mods/a.jar"), toggle("mods/t.jar", true),
                                             removal("config/gone/c.cfg", {"config/gone"}), update("new/deep/n.txt")};
  RecordingFileOps ops;
  ASSERT_TRUE(apply_journal_moves(dir.path(), changes,
                                  journal_of({op_for("mods/a.jar", true), op_for("mods/t.jar", true),
                                              op_for("config/gone/c.cfg", true), op_for("new/deep/n.txt", false)}),
                                  ops));
  // Shows that the pruning took place, so the check below also covers the parent of a removed
  // folder.
  EXPECT_FALSE(fs::exists(dir / "config/gone"));
  // Compared with an empty set instead of asking empty(), so that a failure prints the folders
  // that were missed.
  EXPECT_EQ(ops.unflushed, std::set<fs::path>{});
}

// Removes the folder of the first file it renames into `folder`, right after that rename, as
// someone behind the step's back would: the step holds the folder's handle by then.
class FolderRemovingFileOps final : public olvex::test::ForwardingFileOps {
 public:
  // `folder` has to be spelled as the system reports it for an open handle, since it is compared
  // with the link's target.
  explicit FolderRemovingFileOps(fs::path folder) : folder_(std::move(folder)) {}
  utils::Result<void, utils::IoError> rename_at(int from_dir, const std::string& from, int to_dir,
                                                const std::string& to, bool replace) override {
    auto renamed = inner().rename_at(from_dir, from, to_dir, to, replace);
    // Acts only on a rename that succeeded and only once. Without `removed_` the folder would be
    // deleted again after the second file and the test could not see it restored.
    if (renamed && !removed_ && fs::read_symlink("/proc/self/fd/" + std::to_string(to_dir)) == folder_) {
      removed_ = true;
      // Takes the file just moved in along with the folder, which is why the test expects "a.txt"
      // to be absent.
      fs::remove_all(folder_);
    }
    return renamed;
  }

 private:
  fs::path folder_;
  bool removed_ = false;
};

TEST(JournalMovesTest, AFolderRemovedBehindTheStepIsMadeAgainAsAMoveByPathWouldMakeIt) {
  test::TempDir dir;
  write(dir / ".olvex-update/staging/config/pack/a.txt", "A");
  write(dir / ".olvex-update/staging/config/pack/b.txt", "B");
  FolderRemovingFileOps ops(dir / "config/pack");
  // The journal names no made folders, so the two files are moved one at a time and the removal
  // falls between them. A rename through the handle of a removed folder fails on Linux, so the
  // second file arrives only if the step makes the folder again.
  ASSERT_TRUE(apply_journal_moves(dir.path(), {update("config/pack/a.txt"), update("config/pack/b.txt")},
                                  journal_of({op_for("config/pack/a.txt", false), op_for("config/pack/b.txt", false)}),
                                  ops));
  const Tree instance = files_of(dir.path());
  // The loss of the first file is not reported: its own move had succeeded, and the step still
  // answers with success.
  EXPECT_EQ(text_of(instance, "config/pack/a.txt"), "<absent>");
  EXPECT_EQ(text_of(instance, "config/pack/b.txt"), "B");
}

// Passes every step to the system and notes each rename's source, in order.
class RenameNotingFileOps final : public olvex::test::ForwardingFileOps {
 public:
  // Both ways of renaming are noted, so the count holds whichever of them the step uses.
  utils::Result<void, utils::IoError> rename(const fs::path& from, const fs::path& to) override {
    sources.push_back(from);
    return ForwardingFileOps::rename(from, to);
  }
  utils::Result<void, utils::IoError> rename_at(int from_dir, const std::string& from, int to_dir,
                                                const std::string& to, bool replace) override {
    // Joins the handle's folder and the bare name into a full path, so the entry can be compared
    // with one under the staging folder.
    sources.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(from_dir)) / from);
    return ForwardingFileOps::rename_at(from_dir, from, to_dir, to, replace);
  }

  std::vector<fs::path> sources;
};

TEST(JournalMovesTest, ANewFolderWhoseStagedFolderHoldsJustItsFilesMovesInOneRename) {
  struct Case {
    const char* name;
    std::vector<std::string> staged_extra;  // in staging beside the changes' files
    std::vector<CommitChange> changes;
    // Listed with the deeper folder first, as in "packs/new" before "packs".
    std::vector<std::string> created_dirs;
    std::vector<std::string> instance_extra;  // in the instance before
    bool moved_whole;
  };
  const std::vector<CommitChange> new_files = {update("packs/new/a.txt"), update("packs/new/b.txt"),
                                               update("packs/new/c.txt")};
  // Works on a copy, so the extra change stays in its own case and `new_files` is unchanged for
  // the others.
  auto with = [&](CommitChange change) {
    std::vector<CommitChange> changes = new_files;
    changes.push_back(std::move(change));
    return changes;
  };
  // One rename is enough only if the journal names the folder as made and the staged folder holds
  // the changes' files and nothing else, under their final names. Each case that expects false
  // breaks one of these. "packs/new/d.jar", for example, must end as "d.jar.disabled", and a
  // rename of the whole folder would bring it in under the wrong name.
  const std::vector<Case> cases = {
      {"the made folder's files only", {}, new_files, {"packs/new", "packs"}, {}, true},
      {"beside a folder the instance has", {}, new_files, {"packs/new"}, {"packs/old.txt"}, true},
      {"a leftover in the staged folder", {"packs/new/left.part"}, new_files, {"packs/new", "packs"}, {}, false},
      {"a staged folder inside it", {"packs/new/sub/x.txt"}, new_files, {"packs/new", "packs"}, {}, false},
      {"a folder the journal does not name as made", {}, new_files, {"packs"}, {}, false},
      {"a file of it staged disabled", {}, with(update("packs/new/d.jar", true)), {"packs/new", "packs"}, {},
       false},
      {"a changed folder inside it", {}, with(update("packs/new/sub/x.txt")), {"packs/new/sub", "packs/new", "packs"},
       {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path staging = dir / ".olvex-update/staging";
    for (const auto& path : c.instance_extra) write(dir.path() / path, "kept");
    for (const auto& path : c.staged_extra) write(staging / path, "extra");
    std::vector<JournalOp> ops;
    for (const auto& change : c.changes) {
      // Each staged file contains its own path, so a file that ends up under another's name is
      // noticed.
      write(staging / change.path, change.path);
      // None of the files exists in the instance before, so no rename into the backup adds to the
      // count below.
      ops.push_back(op_for(change.path, false));
    }
    Journal journal = journal_of(std::move(ops));
    journal.created_dirs = c.created_dirs;
    RenameNotingFileOps noting;
    ASSERT_TRUE(apply_journal_moves(dir.path(), c.changes, journal, noting));

    Tree expected;
    for (const auto& path : c.instance_extra) expected[path] = TreeEntry{'f', "kept", 0};
    for (const auto& change : c.changes) {
      // The disabled file is staged under its plain name but expected with the suffix.
      expected[change.path + (change.disabled ? ".disabled" : "")] = TreeEntry{'f', change.path, 0};
    }
    EXPECT_EQ(files_of(dir.path()), expected);
    // What no change asked for must stay in staging. A folder moved whole by mistake would carry
    // it into the instance.
    for (const auto& path : c.staged_extra) EXPECT_TRUE(fs::exists(staging / path)) << path;
    if (c.moved_whole) {
      // The folder that moves is "packs/new", also in the case where "packs" is new as well: the
      // parent is made, not moved.
      EXPECT_EQ(noting.sources, std::vector<fs::path>{staging / "packs/new"});
    } else {
      // Otherwise each file is renamed by itself: three renames for the plain set, four with an
      // added change.
      EXPECT_EQ(noting.sources.size(), c.changes.size());
    }
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
