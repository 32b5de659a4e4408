// The ignores record after a commit: which added files survive, and when the record is left
// alone.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "instance/modpack_update/jobs/ignores_after_commit.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

// Builds small instance folders and checks what classify_local_files makes of the added
// candidates: a result holding the record before and after, or nothing when the two agree. The
// records are stored by the tests through write_ignores, so each call compares against what was
// last written there.
void put(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

StoredRemoteFile remote_file(std::string path) {
  StoredRemoteFile file;
  file.path = std::move(path);
  return file;
}

TEST(IgnoresAfterCommitTest, AddedFilesTheReleaseShipsDeletesOrThatAreGoneLeaveTheSet) {
  test::TempDir dir;
  // The jar exists only under its .disabled name, yet the candidate mods/off.jar is kept: a
  // switched-off file still counts as present.
  for (const char* path : {"mods/Mine.jar", "mods/shipped.jar", "config/deleted.cfg", "mods/off.jar.disabled",
                           "shaderpacks/Mine.zip"}) {
    put(dir.path() / path);
  }
  PreparedUpdate prepared;
  // Shipped.JAR and Deleted.cfg are spelled differently from the release's paths and leave the set
  // all the same. vanished.jar was never put on disk and leaves it too.
  prepared.added_candidates = {"mods/Mine.jar",      "mods/Shipped.JAR", "config/Deleted.cfg", "mods/off.jar",
                               "mods/vanished.jar", "shaderpacks/Mine.zip"};
  FileChange deletion;
  deletion.path = "config/deleted.cfg";
  deletion.kind = ChangeKind::Delete;
  FileChange update;
  update.path = "shaderpacks/mine.zip";
  update.kind = ChangeKind::Update;
  prepared.plan.changes = {deletion, update};

  const auto result = classify_local_files(dir.path(), prepared, {remote_file("mods/shipped.jar")});
  ASSERT_TRUE(result);
  // No record has been written in this folder, and that reads as an empty one.
  EXPECT_EQ(result->before, Ignores{});
  EXPECT_EQ(result->after.schema, 2U);
  EXPECT_TRUE(result->after.files.empty());
  // Only deletions count among the changes; kept paths are as the player spelled them.
  EXPECT_EQ(result->after.added, (std::set<std::string>{"mods/Mine.jar", "mods/off.jar", "shaderpacks/Mine.zip"}));
}

TEST(IgnoresAfterCommitTest, AnUnchangedRecordIsLeftAloneAndADifferentOneIsReplaced) {
  test::TempDir dir;
  put(dir.path() / "mods/mine.jar");
  PreparedUpdate prepared;
  prepared.added_candidates = {"mods/mine.jar"};

  Ignores same;
  same.added = {"mods/mine.jar"};
  ASSERT_TRUE(write_ignores(dir.path(), same));
  // The stored set already equals the new one, so there is no result and nothing to replace.
  EXPECT_FALSE(classify_local_files(dir.path(), prepared, {}));

  Ignores with_entry = same;
  with_entry.files["config/a.cfg"] = IgnoreEntry{"0123456789abcdef0123456789abcdef01234567", true, {}};
  ASSERT_TRUE(write_ignores(dir.path(), with_entry));
  const auto dropped_entry = classify_local_files(dir.path(), prepared, {});
  ASSERT_TRUE(dropped_entry);
  EXPECT_EQ(dropped_entry->before, with_entry);
  EXPECT_EQ(dropped_entry->after, same);

  // Puts the plain record back, so that the emptied candidate list is the only difference in the
  // next call.
  ASSERT_TRUE(write_ignores(dir.path(), same));
  prepared.added_candidates.clear();
  const auto emptied = classify_local_files(dir.path(), prepared, {});
  // An empty outcome is still a change while the stored record names mods/mine.jar, so it must be
  // reported and not taken for nothing to do.
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->after.added.empty());
}

}  // namespace
}  // namespace olvex::instance::modpack_update
