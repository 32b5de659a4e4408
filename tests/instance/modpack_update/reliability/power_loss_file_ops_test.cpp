// The power-cut model itself, tried on writers whose durability is known: the launcher's own
// atomic writer, which must come back old or new at every cut, and writers that skip a flush,
// whose loss the model must show.

#include "support/power_loss_file_ops.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_system_sync.hpp"
#include "utils/unique_fd.hpp"

namespace olvex::instance::modpack_update::reliability {
namespace {

namespace fs = std::filesystem;
using test::PowerLossFileOps;
using Cut = PowerLossFileOps::Cut;

// Gives nullopt for a missing path and for anything but a regular file. symlink_status does not
// follow links, so a link also counts as no file. An empty file gives an empty string, which keeps
// "gone" apart from "there but empty".
std::optional<std::string> content(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes straight to the disk, beside any PowerLossFileOps, so it takes no step of the model. The
// parent folder must exist already: none is made here, and a failed open goes unreported.
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Only the sync goes through `ops`; the folder is opened directly, which changes nothing on disk.
// The test on the descriptor comes first so that a failed open answers false instead of syncing a
// negative descriptor.
bool sync_file_system_of(const fs::path& folder, utils::FileOps& ops) {
  utils::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && static_cast<bool>(utils::sync_file_system(ops, fd.get()));
}

// Writers that differ in which flushes they make.
bool write_whole(const fs::path& path, const std::string& bytes, utils::FileOps& ops, bool sync_file,
                 bool sync_folder) {
  // The temporary lies in the record's own folder ("record.json" gives "record.json.tmp"), so the
  // rename stays inside one folder and a single sync_directory covers both names.
  fs::path temporary = path;
  temporary += ".tmp";
  auto fd = ops.create_new(temporary, 0644);
  if (!fd) return false;
  bool good = static_cast<bool>(ops.write(*fd, bytes));
  if (good && sync_file) good = static_cast<bool>(ops.sync(*fd));
  // The close stands left of && so that it runs even when the write or the sync was refused. With
  // the operands swapped, each simulated crash would leave a descriptor open.
  good = static_cast<bool>(ops.close(*fd)) && good;
  if (good) good = static_cast<bool>(ops.rename(temporary, path));
  // The order carries the guarantee: bytes flushed before the rename gives them the record's name,
  // the folder flushed after it. Leaving out either flag opens one window for loss.
  if (good && sync_folder) good = static_cast<bool>(ops.sync_directory(path.parent_path()));
  return good;
}

// One row of the table below. `always_old_or_new` is the answer expected of
// old_or_new_at_every_cut, so a row with false needs at least one cut that does harm; a model too
// kind to show the loss fails the test.
struct WriterCase {
  const char* name;
  std::function<bool(const fs::path&, const std::string&, utils::FileOps&)> write;
  bool always_old_or_new;
};

class PowerLossFileOpsTest : public ::testing::Test {
 protected:
  // Cuts the power at every step of `write` and once after it ended, both ways; answers whether
  // the record always came back as the old or the new text, whole.
  bool old_or_new_at_every_cut(const WriterCase& writer, std::string* first_bad) {
    const fs::path root = dir_ / "root";
    const fs::path record = root / "record.json";
    const std::string old_text = "{\"old\": true}";
    // The texts differ in length and content, so a partial record matches neither: half of one
    // 3000-byte write is 1500 bytes, while the old text has 13.
    const std::string new_text = std::string(3000, 'n');
    // Has to run before a PowerLossFileOps is built over `root`: it works beside the model, and
    // changes made that way later would show up as untracked.
    auto reset = [&] {
      test::restore_tree(root, {});
      put(record, old_text);
    };
    reset();
    // A dry run with crash step 0, which refuses nothing, learns how many steps the writer takes.
    // It also proves that the writer succeeds when nothing goes wrong.
    PowerLossFileOps counting(root, 0);
    EXPECT_TRUE(writer.write(record, new_text, counting));
    EXPECT_TRUE(counting.model_notes().empty());
    // A writer that changed files without going through the FileOps would have moments that no
    // crash step reaches, so the count below would not cover it.
    EXPECT_EQ(counting.untracked_changes(), "");
    const std::size_t steps = counting.steps();
    // With five steps `crash` runs from 1 to 6. Values 1 to 5 refuse that step and those after it;
    // 6 refuses none, so the cut falls after the writer has answered success.
    for (std::size_t crash = 1; crash <= steps + 1; ++crash) {
      for (const Cut cut : {Cut::DropUnsynced, Cut::TearLastWrite}) {
        reset();
        PowerLossFileOps ops(root, crash);
        const bool written = writer.write(record, new_text, ops);
        ops.power_cut(cut);
        EXPECT_TRUE(ops.model_notes().empty());
        const auto seen = content(record);
        // `seen` is an optional, so a record that vanished equals neither text and counts as bad,
        // just like a torn one.
        const bool fine = seen == old_text || seen == new_text;
        // A writer that answered success must leave the new text for good once its flushes
        // are made.
        const bool kept = !written || cut != Cut::DropUnsynced || seen == new_text;
        // `kept` catches what `fine` lets through. A writer that never flushes the folder may
        // answer success and still come back with the old text: whole, so `fine` holds, but the
        // update it reported is lost.
        if (!(fine && kept)) {
          *first_bad = "step " + std::to_string(crash) + (cut == Cut::DropUnsynced ? " drop" : " tear") + ": " +
                       (seen ? std::to_string(seen->size()) + " bytes" : std::string("no record"));
          // Stops at the first bad cut and leaves its description in `first_bad`, which must not
          // be null. On success the string stays untouched.
          return false;
        }
      }
    }
    return true;
  }

  test::TempDir dir_{"olvex-power-loss"};
};

// Leaves out one flush at a time and expects the loss to show, then checks that syncing the whole
// file system can stand in for both flushes only if it happens on each side of the rename.
TEST_F(PowerLossFileOpsTest, OnlyAWriterThatFlushesBothFileAndFolderSurvivesEveryCut) {
  const WriterCase cases[] = {
      {"the atomic writer",
       [](const fs::path& p, const std::string& b, utils::FileOps& ops) {
         return static_cast<bool>(utils::write_file_atomically(p, b, ops));
       },
       true},
      {"bytes never flushed",
       [](const fs::path& p, const std::string& b, utils::FileOps& ops) { return write_whole(p, b, ops, false, true); },
       false},
      {"folder never flushed",
       [](const fs::path& p, const std::string& b, utils::FileOps& ops) { return write_whole(p, b, ops, true, false); },
       false},
      {"both flushed",
       [](const fs::path& p, const std::string& b, utils::FileOps& ops) { return write_whole(p, b, ops, true, true); },
       true},
      {"the file system synced instead of both flushes",
       [](const fs::path& p, const std::string& b, utils::FileOps& ops) {
         fs::path temporary = p;
         temporary += ".tmp";
         auto fd = ops.create_new(temporary, 0644);
         if (!fd) return false;
         // This first sync does the work of flushing the file, so it must come before the rename.
         // The one after the rename stands in for the folder's flush.
         bool good = static_cast<bool>(ops.write(*fd, b)) && sync_file_system_of(p.parent_path(), ops);
         good = static_cast<bool>(ops.close(*fd)) && good;
         return good && ops.rename(temporary, p) && sync_file_system_of(p.parent_path(), ops);
       },
       true},
      {"the file system synced only after the rename",
       [](const fs::path& p, const std::string& b, utils::FileOps& ops) {
         // Once finished this writer is durable, yet it is expected to fail: a cut between the
         // rename and the sync can leave the record's name on bytes that were never flushed.
         return write_whole(p, b, ops, false, false) && sync_file_system_of(p.parent_path(), ops);
       },
       false},
  };
  for (const auto& writer : cases) {
    SCOPED_TRACE(writer.name);
    std::string bad;
    // `bad` names the failing cut. It is empty when a writer expected to lose data survived every
    // cut, so there the trace with the writer's name is the only hint.
    EXPECT_EQ(old_or_new_at_every_cut(writer, &bad), writer.always_old_or_new) << bad;
  }
}

TEST_F(PowerLossFileOpsTest, AFileSystemSyncKeepsWhatWasWrittenBesideTheFileOpsAndNothingLater) {
  const fs::path root = dir_ / "root";
  fs::create_directories(root);
  // Built before the staging folder is made, so that neither the folder nor the file in it is part
  // of what the model knew at the start.
  PowerLossFileOps ops(root, 0);
  // As the download engine writes: beside the FileOps, in a folder it never saw made.
  fs::create_directories(root / "staging/deep");
  put(root / "staging/deep/fetched", "fetched bytes");
  ASSERT_TRUE(sync_file_system_of(root / "staging", ops));
  // Created, written and closed after the sync. Closing is no flush, so the drop below takes the
  // entry away altogether rather than leaving an empty file.
  auto fd = ops.create_new(root / "later", 0644);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(ops.write(*fd, "after the sync"));
  ASSERT_TRUE(ops.close(*fd));
  ops.power_cut(Cut::DropUnsynced);
  EXPECT_TRUE(ops.model_notes().empty());
  EXPECT_EQ(content(root / "staging/deep/fetched"), "fetched bytes");
  EXPECT_FALSE(fs::exists(root / "later"));
}

TEST_F(PowerLossFileOpsTest, AnUnflushedRenameIsDroppedAndAFlushedOneKept) {
  const fs::path root = dir_ / "root";
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  put(root / "a" / "one", "1");
  put(root / "a" / "two", "2");
  PowerLossFileOps ops(root, 0);
  ASSERT_TRUE(ops.rename(root / "a" / "one", root / "b" / "one"));
  ASSERT_TRUE(ops.rename(root / "a" / "two", root / "b" / "two"));
  ASSERT_TRUE(ops.rename(root / "b" / "two", root / "two"));
  // Flushing "b" makes both moves into it durable; the move on into the root, which was never
  // flushed, is lost, so "two" stays where its last flushed move put it.
  ASSERT_TRUE(ops.sync_directory(root / "b"));
  ops.power_cut(Cut::DropUnsynced);
  EXPECT_TRUE(ops.model_notes().empty());
  EXPECT_EQ(content(root / "b" / "one"), "1");
  // "a" itself is never flushed, yet its old name must be gone: a move is kept or lost as one, so
  // the file cannot end under both names or under neither.
  EXPECT_FALSE(fs::exists(root / "a" / "one"));
  EXPECT_EQ(content(root / "b" / "two"), "2");
  EXPECT_FALSE(fs::exists(root / "a" / "two"));
  EXPECT_FALSE(fs::exists(root / "two"));
}

TEST_F(PowerLossFileOpsTest, AFlushedEntryBringsTheFoldersItLiesIn) {
  const fs::path root = dir_ / "root";
  fs::create_directories(root);
  put(root / "file", "bytes");
  PowerLossFileOps ops(root, 0);
  // Both folders are made through `ops`, but only "y" is flushed later. The entries of "x" in the
  // root and "y" in "x" must survive because the flushed file could not be reached without them.
  ASSERT_TRUE(utils::create_dir_all(root / "x" / "y", ops));
  ASSERT_TRUE(ops.rename(root / "file", root / "x" / "y" / "file"));
  ASSERT_TRUE(ops.sync_directory(root / "x" / "y"));
  ASSERT_TRUE(ops.create_directory(root / "z"));  // never flushed: lost
  ops.power_cut(Cut::DropUnsynced);
  EXPECT_TRUE(ops.model_notes().empty());
  EXPECT_EQ(content(root / "x" / "y" / "file"), "bytes");
  EXPECT_FALSE(fs::exists(root / "file"));
  EXPECT_FALSE(fs::exists(root / "z"));
}

TEST_F(PowerLossFileOpsTest, TheTornWriteKeepsHalfOfTheLastWriteOnly) {
  const fs::path root = dir_ / "root";
  fs::create_directories(root);
  PowerLossFileOps ops(root, 0);
  auto fd = ops.create_new(root / "log", 0600);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(ops.write(*fd, "first;"));
  ASSERT_TRUE(ops.write(*fd, "12345678"));
  ASSERT_TRUE(ops.close(*fd));
  // Nothing was flushed, yet the entry and the first write stay: this cut harms the last write
  // alone. Of its 8 bytes 4 remain, after the 6 of "first;".
  ops.power_cut(Cut::TearLastWrite);
  EXPECT_EQ(content(root / "log"), "first;1234");
}

TEST_F(PowerLossFileOpsTest, TheCrashStepAndEveryLaterOneLeaveTheDiskAlone) {
  const fs::path root = dir_ / "root";
  fs::create_directories(root);
  PowerLossFileOps ops(root, 2);
  ASSERT_TRUE(ops.create_directory(root / "made"));
  EXPECT_FALSE(ops.create_directory(root / "refused"));
  EXPECT_FALSE(ops.create_directory(root / "after"));
  EXPECT_TRUE(ops.crashed());
  // Refused steps count too: one made, one refused at the crash, one after it. The disk checks
  // below need no power_cut, as a refused step changes nothing by itself.
  EXPECT_EQ(ops.steps(), 3U);
  EXPECT_TRUE(fs::is_directory(root / "made"));
  EXPECT_FALSE(fs::exists(root / "refused"));
  EXPECT_FALSE(fs::exists(root / "after"));
}

TEST_F(PowerLossFileOpsTest, ChangesMadeBesideItAreNamed) {
  const fs::path root = dir_ / "root";
  fs::create_directories(root);
  PowerLossFileOps ops(root, 0);
  put(root / "sneaked", "x");
  EXPECT_NE(ops.untracked_changes().find("unexpected sneaked"), std::string::npos);
}

TEST_F(PowerLossFileOpsTest, AFileOpenedBesideItIsFollowedFromItsFirstWrite) {
  const fs::path root = dir_ / "root";
  fs::create_directories(root);
  PowerLossFileOps ops(root, 0);
  // Opened with the plain system call, so the model first hears of the file at the write below. It
  // then adopts it under its path relative to the root, and it is no longer an untracked change.
  const int fd = ::open((root / "staged").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(ops.write(fd, "bytes"));
  ASSERT_TRUE(ops.sync(fd));
  ASSERT_TRUE(ops.close(fd));
  EXPECT_EQ(ops.adopted(), std::vector<std::string>{"staged"});
  EXPECT_EQ(ops.untracked_changes(), "");
  // Its bytes were flushed but its entry never was.
  ops.power_cut(Cut::DropUnsynced);
  EXPECT_FALSE(fs::exists(root / "staged"));
}

TEST(TreeSnapshotTest, ATreeLaidOutAgainIsTakenTheSame) {
  test::TempDir dir("olvex-tree");
  const fs::path root = dir / "t";
  fs::create_directories(root / "mods" / "deep");
  // The length is given because the text starts with a zero byte, at which the constructor taking
  // a plain C string would stop and store nothing.
  put(root / "mods" / "a.jar", std::string("\0bin\xff", 5));
  put(root / "options.txt", "fov:70");
  ::chmod((root / "options.txt").c_str(), 0600);
  ::chmod((root / "mods" / "deep").c_str(), 0555);
  fs::create_symlink("../options.txt", root / "mods" / "link");
  fs::create_directories(root / ".olvex-update" / "staging");
  const auto taken = test::snapshot_tree(root, {".olvex-update"});
  EXPECT_FALSE(taken.contains(".olvex-update"));
  EXPECT_FALSE(taken.contains(".olvex-update/staging"));
  EXPECT_EQ(taken.at("mods/link").kind, test::TreeEntry::Kind::Link);
  EXPECT_EQ(taken.at("mods/deep").mode, 0555U);

  const fs::path copy = dir / "copy";
  test::restore_tree(copy, taken);
  EXPECT_EQ(test::tree_difference(taken, test::snapshot_tree(copy)), "");

  // The new text is as long as the old one, six bytes, so the difference must be found in the
  // content and not in the size.
  put(root / "options.txt", "fov:90");
  // The workspace has to be left out here as it was in `taken`, or its folders would be reported
  // as differences too.
  const std::string difference = test::tree_difference(taken, test::snapshot_tree(root, {".olvex-update"}));
  EXPECT_NE(difference.find("changed options.txt"), std::string::npos) << difference;
  test::make_tree_writable(root);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::reliability
