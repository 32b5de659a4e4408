/*
 * Takes a committed or half-committed update back and compares whole folder trees to show that the
 * old state returned. UpdateScenario supplies the instance, its journal and the expected trees,
 * and its commit() makes the changes. undo_update_journal works from the journal and backup folder
 * handed to it and leaves both in place, while recover_interrupted_update finds them in the
 * instance and clears them away once the undo is complete. Both must bear being run again, since
 * an undo can itself be cut short.
 */
#include "instance/modpack_update/workspace/update_undo.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/update_scenario.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::snapshot;
using testing::UpdateScenario;

TEST(JournalPathTest, OnlyPlainRelativeNamesOutsideTheWorkspacePass) {
  struct Case {
    // A std::string and not a C string, because one case holds a NUL. Its length of 3 is given
    // outright; without it the text would end at the NUL and become "a", which is accepted.
    std::string path;
    bool safe;
  };
  // The workspace is matched as a whole first component, so .olvex-updates/x and
  // mods/.olvex-update/x pass. It is matched without regard to case or to trailing dots and
  // spaces, because Windows file names ignore these and such a spelling would open the same
  // folder. Backslashes and drive prefixes are refused on every platform, so a journal means the
  // same everywhere.
  const std::vector<Case> cases = {
      {"mods/a.jar", true},
      {"a", true},
      {"config/with space/x.toml", true},
      {".olvex-updates/x", true},
      {"mods/.olvex-update/x", true},
      {"..x/y", true},
      {"", false},
      {"../x", false},
      {"a/../x", false},
      {"/x", false},
      {"a//b", false},
      {"a/", false},
      {"a/./b", false},
      {".", false},
      {"a\\b", false},
      {"C:x", false},
      {"c:/x", false},
      {std::string("a\0b", 3), false},
      {".olvex-update", false},
      {".olvex-update/x", false},
      {".OLVEX-UPDATE/x", false},
      {".olvex-update./x", false},
      {".olvex-update . /x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_journal_path(c.path), c.safe) << '"' << c.path << '"';
}

class UndoTest : public ::testing::Test {
 protected:
  // One level below the temporary folder, so a test can delete the instance and start afresh, or
  // name a backup folder outside it.
  fs::path instance() const { return dir.path() / "instance"; }
  test::TempDir dir;
};

TEST_F(UndoTest, AnInterruptedCommitIsPutBackExactly) {
  UpdateScenario update(instance());
  update.commit();
  // Makes sure the commit changed something; otherwise an undo that did nothing would pass.
  ASSERT_NE(update.tree(), update.old_tree);

  ASSERT_TRUE(undo_update_journal(instance(), update.backup(), update.journal));
  EXPECT_EQ(update.tree(), update.undone_tree);
  // The undo leaves the journal and the backup to its caller.
  EXPECT_TRUE(fs::exists(instance() / ".olvex-update/journal.json"));
  EXPECT_TRUE(fs::exists(update.backup() / "meta/olvexcfg.json"));

  // Again: every backup copy is used up, and nothing changes.
  ASSERT_TRUE(undo_update_journal(instance(), update.backup(), update.journal));
  EXPECT_EQ(update.tree(), update.undone_tree);
}

TEST_F(UndoTest, FoldersTheCommitMadeGoOnlyWhenNothingIsLeftInThem) {
  {
    // A journal that names no made folders (an earlier launcher's) leaves them, empty.
    UpdateScenario update(instance());
    update.journal.created_dirs.clear();
    update.commit();
    ASSERT_TRUE(undo_update_journal(instance(), update.backup(), update.journal));
    auto expected = update.old_tree;
    // A snapshot lists folders with a trailing slash and the value "dir", so even empty ones left
    // behind show up.
    expected["new/"] = "dir";
    expected["new/deep/"] = "dir";
    EXPECT_EQ(update.tree(), expected);
  }
  // The next scenario must start from an empty place, not from the folders this one left.
  fs::remove_all(instance());
  {
    // A file put into a made folder since keeps that folder; the empty one below goes.
    UpdateScenario update(instance());
    update.commit();
    put(instance() / "new/mine.txt", "the player's");
    ASSERT_TRUE(undo_update_journal(instance(), update.backup(), update.journal));
    auto expected = update.old_tree;
    expected["new/"] = "dir";
    // A file's value is its content and its mode in decimal: 420 is octal 0644. There is no line
    // for new/deep/, since that folder was empty and had to go.
    expected["new/mine.txt"] = "the player's|mode 420";
    EXPECT_EQ(update.tree(), expected);
  }
  fs::remove_all(instance());
  {
    UpdateScenario update(instance());
    // Starts inside a folder the commit makes, then climbs: new, back to the instance, out to its
    // parent, and on to x beside the instance. A check of the first component alone would let it
    // through.
    update.journal.created_dirs = {"new/../../x"};
    update.commit();
    // Taken after the commit, because a refusal must leave the committed state whole and not a
    // partly undone one.
    const auto before = update.tree();
    auto refused = undo_update_journal(instance(), update.backup(), update.journal);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "unsafe created directory in the update journal");
    EXPECT_EQ(update.tree(), before);
  }
}

TEST_F(UndoTest, FilesTheCommitNeverReachedStayAsTheyAre) {
  UpdateScenario update(instance());
  // Backup copies keep their path relative to the instance, so mods/a.jar is looked for at
  // files/mods/a.jar.
  const fs::path files = update.backup() / "files";
  fs::create_directories(files);
  ASSERT_TRUE(write_update_journal(instance(), update.journal));
  // Only the first op was carried out before the stop.
  testing::move_into(instance() / "mods/a.jar", files / "mods/a.jar");
  // The old file now lies in the backup and the new one in its place. The remaining ops have no
  // backup copy, and the undo must take that as not reached, not as a file to delete.
  put(instance() / "mods/a.jar", "a-new");

  ASSERT_TRUE(undo_update_journal(instance(), update.backup(), update.journal));
  auto tree = update.tree();
  // No backup copy of the meta files was made: they stay. Everything else is old.
  EXPECT_EQ(tree, update.old_tree);
}

TEST_F(UndoTest, AnUnsafeJournalIsRefusedBeforeAnythingChanges) {
  UpdateScenario update(instance());
  update.commit();
  struct Case {
    const char* what;
    void (*spoil)(Journal&);
    const char* message;
  };
  // Paths are spoilt in the last op and pruned folders in the first. Whichever way the ops were
  // walked, a check made only on reaching each op would in one of these cases come after good ops
  // had been undone, and the snapshot would show it.
  const std::vector<Case> cases = {
      {"parent", [](Journal& j) { j.ops.back().path = "../x"; }, "unsafe path in the update journal"},
      {"empty segment", [](Journal& j) { j.ops.back().path = "a//b"; }, "unsafe path in the update journal"},
      {"workspace", [](Journal& j) { j.ops.back().path = ".OLVEX-UPDATE/x"; }, "unsafe path in the update journal"},
      {"pruned", [](Journal& j) { j.ops.front().pruned_dirs = {"ok", "/etc"}; }, "unsafe pruned directory in the update journal"},
      {"meta folder", [](Journal& j) { j.meta_present.push_back("a/b.json"); }, "unsafe meta file name in the update journal"},
      {"meta record", [](Journal& j) { j.meta_absent.push_back(".olvex-update/plan-cache.json"); },
       "unsafe meta file name in the update journal"},
      {"meta parent", [](Journal& j) { j.meta_absent.push_back(".."); }, "unsafe meta file name in the update journal"},
  };
  const auto before = snapshot(instance());
  for (const auto& c : cases) {
    // Each case spoils its own copy, so that no case is refused for the damage of an earlier one.
    Journal journal = update.journal;
    c.spoil(journal);
    auto undone = undo_update_journal(instance(), update.backup(), journal);
    ASSERT_FALSE(undone) << c.what;
    EXPECT_EQ(undone.error().kind(), utils::IoErrorKind::InvalidData) << c.what;
    EXPECT_EQ(undone.error().to_string(), c.message) << c.what;
    EXPECT_EQ(snapshot(instance()), before) << c.what;
  }
  // The workspace's own meta records are accepted as they are.
  Journal journal = update.journal;
  // The refused plan-cache.json lies in the same folder, so acceptance depends on the particular
  // record and not on the workspace prefix.
  journal.meta_absent.push_back(".olvex-update/ignores.json");
  EXPECT_TRUE(undo_update_journal(instance(), update.backup(), journal));
}

TEST_F(UndoTest, AStoppedUndoIsFinishedByTheNextRecovery) {
  UpdateScenario counted(instance());
  counted.commit();
  // Steps are numbered from 1, so a fault at step 0 never strikes and this object only counts.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_EQ(recover_interrupted_update(instance(), counting).value(), RecoveryOutcome::RolledBack);
  // Kept from a run without faults as the goal for every interrupted one below.
  const auto old_tree = counted.undone_tree;
  ASSERT_EQ(counted.tree(), old_tree);

  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    for (const auto mode : {utils::StepFaultFileOps::Mode::Stop, utils::StepFaultFileOps::Mode::Fail}) {
      SCOPED_TRACE("step " + std::to_string(step) + (mode == utils::StepFaultFileOps::Mode::Stop ? " stopped" : " failed"));
      fs::remove_all(instance());
      UpdateScenario update(instance());
      update.commit();
      // The results of this run and the next are dropped, as only the state after the third,
      // undisturbed run matters. The second stops at step / 2 + 1: step 1 gives 1 and step 10
      // gives 6, never 0, which would mean no fault at all.
      utils::StepFaultFileOps faulty(step, mode);
      (void)recover_interrupted_update(instance(), faulty);
      // Stopped again part-way through its own undo.
      utils::StepFaultFileOps again(step / 2 + 1, utils::StepFaultFileOps::Mode::Stop);
      (void)recover_interrupted_update(instance(), again);
      auto finished = recover_interrupted_update(instance());
      ASSERT_TRUE(finished) << finished.error();
      EXPECT_EQ(update.tree(), old_tree);
      // Recovery must clear both away, or the next start would undo the same update again; the
      // call after this finds nothing left to do.
      for (const char* gone : {"journal.json", "backup"}) EXPECT_FALSE(fs::exists(instance() / ".olvex-update" / gone)) << gone;
      EXPECT_EQ(recover_interrupted_update(instance()).value(), RecoveryOutcome::Nothing);
    }
  }
}

TEST_F(UndoTest, PrunedFoldersAreMadeAgainWhateverExists) {
  fs::create_directories(instance() / "x");
  Journal journal;
  // The folder a/b is named nowhere and has to be made on the way to a/b/c. That path also comes
  // twice and x already exists, and neither may count as a failure.
  journal.ops = {{"a/one", false, false, false, false, {"a", "a/b/c"}}, {"x/two", false, false, false, false, {"a/b/c", "x"}}};
  ASSERT_TRUE(undo_update_journal(instance(), dir.path() / "backup", journal));
  EXPECT_TRUE(fs::is_directory(instance() / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(instance() / "x"));

  // A file standing where a folder must be made stops the undo with a fault naming it.
  put(instance() / "y", "file");
  // y is a plain file, so y/z cannot be made below it.
  journal.ops = {{"q", false, false, false, false, {"y/z"}}};
  auto blocked = undo_update_journal(instance(), dir.path() / "backup", journal);
  ASSERT_FALSE(blocked);
  ASSERT_NE(blocked.error().file_fault(), nullptr) << blocked.error().to_string();
  // The fault names the folder that was wanted, y/z, not the file y that stands in the way.
  EXPECT_EQ(blocked.error().file_fault()->path, instance() / "y/z");
  EXPECT_EQ(blocked.error().file_fault()->root, instance());
}

}  // namespace
}  // namespace olvex::instance::modpack_update
