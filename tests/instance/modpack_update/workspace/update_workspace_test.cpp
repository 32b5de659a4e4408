/*
 * Exercises the update workspace, the ".olvex-update" folder of an instance, against real files in
 * a temporary directory. The first tests write the journal and the staging record, read them back,
 * and feed the reader damaged text to see how it tells missing from broken. Writes are then
 * repeated with a fault at successive file steps, where a reader must find the old record or the
 * new one. The clean-up tests lay out a finished commit, interrupt the clean-up at every step
 * counted in a full run, run it again and compare the folder with the expected tree. Both halves
 * share one sample journal, whose equality serves as proof that the right record survived.
 */
#include "instance/modpack_update/workspace/update_workspace.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/update_scenario.hpp"
#include "instance/modpack_update/workspace/step_faults.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::snapshot;
using testing::Tree;

// The two ops hold opposite values in every flag, and one has pruned folders while the other has
// none, so a field that is swapped or dropped on the way through the file breaks the equality
// checks.
Journal sample_journal() {
  Journal journal;
  journal.state = JournalState::Committed;
  journal.from_version = "v1";
  journal.to_version = "v2";
  // The unset fourth value must stay in the first op: the key order test looks for it written as
  // null.
  journal.ops = {{"mods/a.jar", true, false, std::nullopt, false, {}},
                 {"config/b.toml", false, true, true, true, {"config/x", "config"}}};
  journal.meta_present = {"olvexcfg.json"};
  journal.meta_absent = {".olvex-update/optional.json"};
  return journal;
}

// The constructor creates the workspace folder but no journal, so a test starts from the absent
// state and can write a journal straight away.
class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() { fs::create_directories(workspace()); }
  fs::path workspace() const { return dir.path() / ".olvex-update"; }
  // Folds the nested result of a read into one text. A failed read gives "invalid: " or "other: "
  // plus the message, so a case that expects damaged data does not pass on some other I/O error.
  std::string outcome_of(const std::string& text) {
    put(workspace() / "journal.json", text);
    auto read = read_update_journal(dir.path());
    if (!read) return (read.error().kind() == utils::IoErrorKind::InvalidData ? "invalid: " : "other: ") +
                      read.error().to_string();
    // A missing journal is a successful read that holds no value, not an error.
    return *read ? "ok" : "absent";
  }
  test::TempDir dir;
};

// Equality alone would not notice a change of layout, so the text of the file is checked as well.
TEST_F(WorkspaceTest, TheJournalIsWrittenInKeyOrderAndReadBack) {
  const Journal journal = sample_journal();
  ASSERT_TRUE(write_update_journal(dir.path(), journal));
  auto read = read_update_journal(dir.path());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, journal);

  std::ifstream in(workspace() / "journal.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  // The null stands in the first op alone. If the op keys before it came in another order, the
  // search would run on into the second op and then miss the null.
  for (const char* key : {"\"schema\": 1", "\"state\": \"committed\"", "\"fromVersion\"", "\"toVersion\"", "\"ops\"",
                          "\"path\"", "\"hadOriginal\"", "\"movesDisabled\"", "\"writesEnabled\": null",
                          "\"writesDisabled\"", "\"prunedDirs\"", "\"metaPresent\"", "\"metaAbsent\""}) {
    // Each search starts where the last key was found, so a key that is present but written too
    // early counts as missing.
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in order in\n" << text;
    at = found;
  }
  // "state" is not the first key, so the line break and the indent in front of it come from the
  // layout between members.
  EXPECT_NE(text.find("\n  \"state\""), std::string::npos) << "two spaces a level:\n" << text;
  EXPECT_FALSE(fs::exists(workspace() / "journal.json.tmp"));
}

// Three outcomes are kept apart: no file, a file whose content is damaged, and a path that cannot
// be read as a file.
TEST_F(WorkspaceTest, TheReaderTellsAbsentFromDamaged) {
  EXPECT_EQ(read_update_journal(dir.path()).value(), std::nullopt);
  // The op holds just the three keys that an op needs. The remainder below leaves out "schema",
  // "state" and the outer braces, so that a case can vary, repeat or omit them.
  const std::string op = R"({"path":"a","hadOriginal":true,"movesDisabled":false})";
  const std::string rest = R"("fromVersion":"1","toVersion":"2","ops":[)" + op + R"(],"metaPresent":[],"metaAbsent":[])";
  struct Case {
    std::string text;
    std::string expected;  // "ok", "absent", or the start of the outcome
  };
  // The second case shows that key order is free, unknown keys are skipped whatever they nest, and
  // a schema of 7 is accepted. 4294967296 is 2^32, one more than an unsigned 32-bit number holds.
  const std::vector<Case> cases = {
      {R"({"schema":1,"state":"committing",)" + rest + "}", "ok"},
      {R"({"extra":[1,{"x":2}],"state":"committing",)" + rest + R"(,"schema":7})", "ok"},
      {"", "invalid: "},
      {"  \n", "invalid: "},
      {R"({"schema":1,"state":"committing",)" + rest + "", "invalid: "},
      {R"({"schema":1,"state":"done",)" + rest + "}", "invalid: "},
      {R"({"schema":1,"state":"committing","state":"committed",)" + rest + "}", "invalid: duplicate field `state`"},
      {R"({"schema":-1,"state":"committing",)" + rest + "}", "invalid: "},
      {R"({"schema":4294967296,"state":"committing",)" + rest + "}", "invalid: "},
      {R"({"schema":1,"state":"committing","fromVersion":"1","toVersion":"2","ops":[],"metaPresent":[]})",
       "invalid: missing field `metaAbsent`"},
      {R"({"state":"committing",)" + rest + "}", "invalid: missing field `schema`"},
      {R"({"schema":1,"state":"committing","fromVersion":"1","toVersion":"2","ops":[{"path":"a","hadOriginal":true}],"metaPresent":[],"metaAbsent":[]})",
       "invalid: missing field `movesDisabled`"},
  };
  for (const auto& c : cases) {
    const std::string seen = outcome_of(c.text);
    if (c.expected == "ok") {
      EXPECT_EQ(seen, "ok") << c.text;
    } else {
      // The expected text is a prefix, so whatever the message says after it is left open.
      EXPECT_TRUE(seen.starts_with(c.expected)) << c.text << " -> " << seen;
    }
  }

  // Optional op keys: absent and null read the same.
  for (const std::string written : {"", R"(,"writesEnabled":null)"}) {
    // "writesDisabled" and "prunedDirs" are left out in both rounds, and must read as false and as
    // an empty list.
    put(workspace() / "journal.json", R"({"schema":1,"state":"committing","fromVersion":"1","toVersion":"2","ops":[{"path":"a","hadOriginal":false,"movesDisabled":true)" +
                                          written + R"(}],"metaPresent":[],"metaAbsent":[]})");
    auto read = read_update_journal(dir.path());
    // Both layers are tested before the journal is used: that the read succeeded, and that it
    // found a journal.
    ASSERT_TRUE(read && *read) << written;
    EXPECT_EQ((*read)->ops.at(0), (JournalOp{"a", false, true, std::nullopt, false, {}})) << written;
  }

  // A journal that cannot be read at all names its file.
  fs::remove(workspace() / "journal.json");
  // A directory in place of the file makes the read fail for a reason other than absence. The file
  // of the last round has to be removed first, as its name is taken.
  fs::create_directory(workspace() / "journal.json");
  auto unreadable = read_update_journal(dir.path());
  ASSERT_FALSE(unreadable);
  // Stops the test here when no file fault is attached, since the next checks dereference it.
  ASSERT_NE(unreadable.error().file_fault(), nullptr) << unreadable.error().to_string();
  EXPECT_EQ(unreadable.error().file_fault()->path, workspace() / "journal.json");
  // The root is the instance folder that was passed in, not the workspace below it.
  EXPECT_EQ(unreadable.error().file_fault()->root, dir.path());
}

TEST_F(WorkspaceTest, RecordWritesLeaveTheOldRecordOrTheNewOne) {
  // A temporary file of an interrupted write is truncated and reused.
  put(workspace() / "journal.json.tmp", std::string(4096, 'x'));
  // The leftover is larger than a journal, so old bytes that were not cut off would show up as
  // trailing text and fail the read.
  const Journal journal = sample_journal();
  ASSERT_TRUE(write_update_journal(dir.path(), journal));
  EXPECT_EQ(read_update_journal(dir.path()).value(), journal);
  EXPECT_FALSE(fs::exists(workspace() / "journal.json.tmp"));

  // Old and new differ in the state alone, which is enough for the read to show which of the two
  // is on disk.
  Journal old_journal = journal;
  old_journal.state = JournalState::Committing;
  testing::expect_old_or_new_at_every_step<Journal>(
      [&] {
        // The reset clears a temporary file that an interrupted round may have left, then puts the
        // old journal back through a write without faults.
        fs::remove(workspace() / "journal.json.tmp");
        ASSERT_TRUE(write_update_journal(dir.path(), old_journal));
      },
      [&](utils::FileOps& ops) { return bool(write_update_journal(dir.path(), journal, ops)); },
      [&] { return read_update_journal(dir.path()).value(); }, old_journal, journal, workspace());

  const StagingMeta meta{"v2", "hash-2"};
  // Here the old state is no record at all, hence the empty optional as the old value and a reset
  // that deletes instead of writing.
  testing::expect_old_or_new_at_every_step<StagingMeta>(
      [&] { fs::remove_all(workspace() / "staging"), fs::remove(workspace() / "staging-manifest.json"); },
      [&](utils::FileOps& ops) { return bool(write_staging_meta(dir.path(), meta, ops)); },
      [&] { return read_staging_meta(dir.path()).value(); }, std::nullopt, meta, workspace());
  // The reset deletes this folder, so it is write_staging_meta that creates it along with the
  // record.
  EXPECT_TRUE(fs::is_directory(workspace() / "staging"));

  // A record without its hash is an error and must not pass for an absent one.
  put(workspace() / "staging-manifest.json", R"({"versionId":"v2"})");
  auto partial = read_staging_meta(dir.path());
  ASSERT_FALSE(partial);
  EXPECT_NE(partial.error().to_string().find("missing field `planHash`"), std::string::npos);
}

// A workspace at the end of a commit: "committed" journal, "backup", the transient folders, and
// the records a clean-up must leave alone.
struct CleanupCase {
  const char* what;
  // This is the argument handed to the clean-up, while the two flags below decide what lay_out
  // puts on disk.
  bool keep_backup;
  bool with_backup;
  bool with_last_backup;
};

// Each round goes through lay_out, one or two clean-ups, and then a comparison of seen with
// expected.
class CleanupTest : public WorkspaceTest, public ::testing::WithParamInterface<CleanupCase> {
 protected:
  void lay_out() {
    // Starts from nothing, because the round before has left the folder half or fully cleaned.
    fs::remove_all(workspace());
    const CleanupCase& c = GetParam();
    put(workspace() / "staging/mods/a.jar", "staged");
    put(workspace() / "staging-manifest.json", R"({"versionId":"v2","planHash":"h"})");
    put(workspace() / "components/libraries/x.jar", "component");
    put(workspace() / "remote/abc.zip", "archive");
    put(workspace() / "release.json", "release");
    put(workspace() / "base/0123", "baseline text");
    put(workspace() / "plan-cache.json", "plan");
    if (c.with_backup) {
      put(workspace() / "backup/files/mods/a.jar", "a-old");
      put(workspace() / "backup/meta/olvexcfg.json", "cfg-old");
    }
    if (c.with_last_backup) {
      put(workspace() / "last-backup/files/mods/z.jar", "from the update before");
      // This is deliberately no JSON: seen recognises the older journal by this text.
      put(workspace() / "last-backup/journal.json", "the update before");
    }
    // An assertion that returns early needs a void function, which is why the layout is not
    // returned as a value.
    ASSERT_TRUE(write_update_journal(dir.path(), sample_journal()));
  }

  // What every clean-up leaves: the records, and the backup of the last update where kept.
  Tree expected() {
    const CleanupCase& c = GetParam();
    Tree tree = {{"release.json", "release"}, {"base/", "dir"}, {"base/0123", "baseline text"}, {"plan-cache.json", "plan"}};
    // With a backup to keep, "backup" takes the place of "last-backup": a.jar is there and z.jar
    // of the update before is gone. Otherwise an existing "last-backup" must come through
    // untouched, also when the new backup is discarded. The moved journal is not listed here,
    // since seen checks it and leaves it out.
    if (c.keep_backup && c.with_backup) {
      tree["last-backup/"] = "dir";
      tree["last-backup/files/"] = "dir";
      tree["last-backup/files/mods/"] = "dir";
      tree["last-backup/files/mods/a.jar"] = "a-old";
      tree["last-backup/meta/"] = "dir";
      tree["last-backup/meta/olvexcfg.json"] = "cfg-old";
    } else if (c.with_last_backup) {
      tree["last-backup/"] = "dir";
      tree["last-backup/files/"] = "dir";
      tree["last-backup/files/mods/"] = "dir";
      tree["last-backup/files/mods/z.jar"] = "from the update before";
      tree["last-backup/journal.json"] = "the update before";
    }
    return tree;
  }

  // The workspace without permission bits, the journal inside "last-backup" read as a record.
  Tree seen() {
    Tree tree;
    for (auto [path, what] : snapshot(workspace())) {
      // A journal without the old marker text must be the one of this commit. It is compared as a
      // record, so the expected tree need not repeat its JSON.
      if (path == "last-backup/journal.json" && what.find("the update before") == std::string::npos) {
        auto journal = read_journal_file(workspace() / path, dir.path());
        EXPECT_TRUE(journal && *journal && **journal == sample_journal()) << what;
        continue;
      }
      // Cuts at the last "|mode ", so the same text inside a file's content would stay. An entry
      // without it is kept whole.
      tree[path] = what.substr(0, what.rfind("|mode "));
    }
    return tree;
  }

  // The journal of the update just committed can still be reached for a rollback.
  bool rollback_reachable() {
    auto in_workspace = read_update_journal(dir.path());
    // In the workspace the journal counts only together with "backup", as a rollback needs the
    // saved files too.
    if (in_workspace && *in_workspace && **in_workspace == sample_journal() && fs::exists(workspace() / "backup")) {
      return true;
    }
    // Once the backup has been moved, the journal has to be found beside it in "last-backup".
    auto kept = read_journal_file(workspace() / "last-backup/journal.json", dir.path());
    return kept && *kept && **kept == sample_journal();
  }
};

// A fault at any step may leave work undone, but the next undisturbed run must reach the same end
// state.
TEST_P(CleanupTest, EndsTheSameHoweverOftenItIsStopped) {
  const CleanupCase& c = GetParam();
  lay_out();
  // The loop below numbers steps from 1, so 0 marks the run that is meant to meet no fault and
  // just counts them.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  clean_update_workspace(dir.path(), c.keep_backup, counting);
  Tree done = seen();
  Tree wanted = expected();
  EXPECT_EQ(done, wanted);
  // With no steps counted the loop would not run, and the test would pass without trying a single
  // fault.
  ASSERT_GT(counting.steps(), 0U);

  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    for (const auto mode : {utils::StepFaultFileOps::Mode::Stop, utils::StepFaultFileOps::Mode::Fail}) {
      SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(step) +
                   (mode == utils::StepFaultFileOps::Mode::Stop ? " stopped" : " failed"));
      lay_out();
      utils::StepFaultFileOps faulty(step, mode);
      clean_update_workspace(dir.path(), c.keep_backup, faulty);
      // Checked between the two runs, when the clean-up is half done. The other cases have no new
      // backup that must survive.
      if (c.keep_backup && c.with_backup) {
        EXPECT_TRUE(rollback_reachable());
      }
      clean_update_workspace(dir.path(), c.keep_backup);
      EXPECT_EQ(seen(), wanted);
    }
  }
}

// The flags are spelled out as names such as KeepBackupOverLast, because test names must be unique
// and cannot contain the spaces and commas of the descriptions.
INSTANTIATE_TEST_SUITE_P(Workspaces, CleanupTest,
                         ::testing::Values(CleanupCase{"kept, replacing last-backup", true, true, true},
                                           CleanupCase{"kept, first backup", true, true, false},
                                           CleanupCase{"kept without a backup", true, false, true},
                                           CleanupCase{"discarded", false, true, true}),
                         [](const auto& info) { return std::string(info.param.keep_backup ? "Keep" : "Discard") +
                                                       (info.param.with_backup ? "Backup" : "NoBackup") +
                                                       (info.param.with_last_backup ? "OverLast" : "NoLast"); });

}  // namespace
}  // namespace olvex::instance::modpack_update
