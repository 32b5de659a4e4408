// Plan completion over a small instance: automatic merges, conflict regions with their kept
// texts, the "no text blocks" notes with each reason, and the texts the apply step writes.

#include "instance/modpack_update/plan/plan_completion.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/text/text_class.hpp"
#include "runtime/runtime.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

// Each test sets up three versions of a text, runs complete_update_plan on a plan that conflicts
// over them, and checks which conflicts were merged away and which stayed. The fixture puts the
// installed text in the base copy store under its digest and the local text at its path in the
// temporary instance. The new text exists only in new_texts_, since the plan itself carries just
// its key. text_conflict writes all three and adds the new_texts_ entry, so a test that needs a
// source missing removes or replaces it after that call.
class PlanCompletionTest : public ::testing::Test {
 protected:
  // Writes the base copy of `text` and returns its key.
  FileKey base(const std::string& text) {
    // The digest comes first because the storage path is derived from it.
    const std::string sha1 = test::sha1_hex(text);
    std::filesystem::create_directories(base_copy_path(dir_.path(), sha1).parent_path());
    // Binary mode keeps the bytes equal to what was hashed, and the temporary stream closes at the
    // end of the statement, so the text is on disk before anything reads it.
    std::ofstream(base_copy_path(dir_.path(), sha1), std::ios::binary) << text;
    return FileKey{sha1, text.size()};
  }
  // The returned key describes `text` as written here. A test that later swaps or resizes the file
  // leaves the key in its conflict unchanged.
  FileKey local(const std::string& path, const std::string& text) {
    std::filesystem::create_directories((dir_.path() / path).parent_path());
    std::ofstream(dir_.path() / path, std::ios::binary) << text;
    return FileKey{test::sha1_hex(text), text.size()};
  }
  static FileKey remote(const std::string& text) { return FileKey{test::sha1_hex(text), text.size()}; }

  Conflict text_conflict(const std::string& path, const std::string& b, const std::string& l, const std::string& r,
                         ConflictKind kind = ConflictKind::ModifiedLocallyChangedRemotely) {
    Conflict conflict;
    conflict.path = path;
    conflict.kind = kind;
    conflict.baseline = base(b);
    conflict.local = local(path, l);
    conflict.remote = remote(r);
    new_texts_[path] = r;
    return conflict;
  }

  test::TempDir dir_;
  NewTexts new_texts_;
};

TEST_F(PlanCompletionTest, MergesRegionsAndNotes) {
  ProvisionalPlan plan;
  // An entry merged before completion has to survive it, ahead of the merges that completion adds.
  plan.auto_merged.push_back(FileChange{"earlier.txt", ChangeKind::Update, FileKey{"e", 1}, 1, false});
  // 0: edits far apart merge, with the local copy's CRLF.
  plan.conflicts.push_back(text_conflict("options.txt", "a\nb\nc\nd\n", "A\r\nb\r\nc\r\nd\r\n", "a\nb\nc\nD\n"));
  // 1: overlapping edits get one region.
  plan.conflicts.push_back(text_conflict("config/a.txt", "a\nb\nc\n", "a\nL\nc\n", "a\nR\nc\n"));
  // 2: a clean merge whose braces no longer balance keeps its texts, without regions or note.
  plan.conflicts.push_back(text_conflict("config/b.cfg", "{\ns1\n}\ns2\n{\ns3\n}\n", "{\ns1\ns2\ns3\n}\n",
                                         "s1\ns2\n{\ns3\n}\n"));
  // 3: not text-named: no note.
  plan.conflicts.push_back(text_conflict("textures/x.png", "a\n", "b\n", "c\n"));
  new_texts_.erase("textures/x.png");  // its producers read text files only
  // 4..8: one note reason each.
  plan.conflicts.push_back(
      text_conflict("config/d.toml", "a = 1\n", "a = 2\n", "a = 3\n", ConflictKind::DeletedLocallyChangedRemotely));
  Conflict no_baseline = text_conflict("config/e.json", "{}\n", "[]\n", "[1]\n");
  no_baseline.baseline.reset();
  plan.conflicts.push_back(no_baseline);
  Conflict no_copy = text_conflict("config/f.txt", "x\n", "y\n", "z\n");
  // No base copy was stored under this digest, so the installed content is recorded but its text
  // cannot be found.
  no_copy.baseline = FileKey{std::string(40, 'a'), 2};
  plan.conflicts.push_back(no_copy);
  plan.conflicts.push_back(text_conflict("config/g.txt", "x\n", "y\n", "z\n"));
  // Installed and local texts are both readable here; only the new one is missing.
  new_texts_.erase("config/g.txt");
  // The local copy's trailing comma keeps it from being JSON. The last of the expected notes
  // belongs to this file.
  plan.conflicts.push_back(text_conflict("config/h.json", "{\"a\":1}\n", "{\"a\":1,}\n", "{\"a\":2}\n"));
  // 9: the prepared text stands in for the file on disk.
  plan.conflicts.push_back(text_conflict("config/p.txt", "a\nb\nc\nd\n", "on disk\n", "a\nb\nc\nD\n"));
  plan.prepared_texts["config/p.txt"] = "A\nb\nc\nd\n";
  // q.txt has a prepared text but is not in prepared_paths, and r.txt is the reverse. Neither may
  // turn up in texts_to_write.
  plan.prepared_texts["config/q.txt"] = "not written\n";
  plan.prepared_paths = {"config/r.txt", "config/p.txt"};

  std::vector<std::string> notes;
  const CompletedPlan done = complete_update_plan(plan, dir_.path(), StoredRemoteModpack{}, new_texts_,
                                                  {[&](std::string_view line) { notes.emplace_back(line); }});

  std::vector<std::string> kept;
  for (const Conflict& c : done.conflicts) kept.push_back(c.path);
  // Conflicts that stay keep their order. options.txt and config/p.txt are gone because they
  // merged.
  EXPECT_EQ(kept, (std::vector<std::string>{"config/a.txt", "config/b.cfg", "textures/x.png", "config/d.toml",
                                            "config/e.json", "config/f.txt", "config/g.txt", "config/h.json"}));
  ASSERT_EQ(done.auto_merged.size(), 3U);
  EXPECT_EQ(done.auto_merged[0].path, "earlier.txt");
  // The key is that of the release text with LF endings, not of the merged text that gets written.
  // The size is the local file's: four lines of three bytes with CRLF make 12.
  EXPECT_EQ(done.auto_merged[1],
            (FileChange{"options.txt", ChangeKind::Update, remote("a\nb\nc\nD\n"), 12, false}));
  EXPECT_EQ(done.auto_merged[2], (FileChange{"config/p.txt", ChangeKind::Update, remote("a\nb\nc\nD\n"), 8, true}));
  EXPECT_EQ(done.texts_to_write, (std::map<std::string, std::string>{{"options.txt", "A\r\nb\r\nc\r\nD\r\n"},
                                                                      {"config/p.txt", "A\nb\nc\nD\n"}}));

  // The region holds only the line that differs, in the order installed, local, new. The shared
  // lines a and c stay out of it.
  EXPECT_EQ(done.conflicts[0].hunks, (std::vector<MergeConflict>{{1, 2, {"b"}, {"L"}, {"R"}}}));
  EXPECT_TRUE(done.conflicts[1].hunks.empty());
  EXPECT_EQ(done.conflict_texts,
            (std::map<std::string, ConflictTexts>{
                {"config/a.txt", {"a\nb\nc\n", "a\nL\nc\n", "a\nR\nc\n"}},
                {"config/b.cfg", {"{\ns1\n}\ns2\n{\ns3\n}\n", "{\ns1\ns2\ns3\n}\n", "s1\ns2\n{\ns3\n}\n"}}}));
  // The index shifts by one because options.txt, at 0, left the list. These conflicts must come
  // back exactly as they went in.
  for (std::size_t i = 2; i < done.conflicts.size(); ++i) EXPECT_EQ(done.conflicts[i], plan.conflicts[i + 1]);

  // Notes follow conflict order. The image and the unbalanced merge add none, so five remain.
  EXPECT_EQ(notes,
            (std::vector<std::string>{
                "modpack update: no text blocks for config/d.toml (DeletedLocallyChangedRemotely): this kind of "
                "conflict has no installed text to merge from",
                "modpack update: no text blocks for config/e.json (ModifiedLocallyChangedRemotely): no installed "
                "content is recorded",
                "modpack update: no text blocks for config/f.txt (ModifiedLocallyChangedRemotely): the installed "
                "text was not kept",
                "modpack update: no text blocks for config/g.txt (ModifiedLocallyChangedRemotely): the new text was "
                "not read (not UTF-8 text, or over the size limit)",
                "modpack update: no text blocks for config/h.json (ModifiedLocallyChangedRemotely): the local, "
                "installed or new text is not valid UTF-8 text",
            }));
  // Only the length of a hex SHA-1 is checked, not its value.
  EXPECT_EQ(done.plan_hash.size(), 40U);
}

TEST_F(PlanCompletionTest, CampusInstallWithoutNewTextsNotesEveryTextConflict) {
  ProvisionalPlan plan;
  plan.conflicts.push_back(text_conflict("options.txt", "a\n", "b\n", "c\n"));
  plan.conflicts.push_back(text_conflict("config/x.toml", "a = 1\n", "a = 2\n", "a = 3\n"));
  std::vector<std::string> notes;
  // An empty map is passed instead of new_texts_, which text_conflict has filled.
  const CompletedPlan done = complete_update_plan(plan, dir_.path(), StoredRemoteModpack{}, {},
                                                  {[&](std::string_view line) { notes.emplace_back(line); }});
  EXPECT_EQ(done.conflicts, plan.conflicts);
  EXPECT_TRUE(done.conflict_texts.empty());
  ASSERT_EQ(notes.size(), 2U);
  for (const std::string& note : notes) {
    EXPECT_NE(note.find("): the new text was not read (not UTF-8 text, or over the size limit)"), std::string::npos);
  }
}

TEST_F(PlanCompletionTest, AFifoInPlaceOfTheLocalFileReadsAsAbsent) {
  ProvisionalPlan plan;
  Conflict conflict = text_conflict("options.txt", "a\nb\nc\n", "a\nb\nC\n", "A\nb\nc\n");
  // text_conflict has already written a regular file here, and mkfifo fails on a path that exists.
  std::filesystem::remove(dir_.path() / "options.txt");
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that skipped
  // the file type check would hang this test. Mode 0600 rules out a permission error as the reason
  // for the result.
  ASSERT_EQ(::mkfifo((dir_.path() / "options.txt").c_str(), 0600), 0);
  plan.conflicts.push_back(conflict);
  std::vector<std::string> notes;
  const CompletedPlan done = complete_update_plan(plan, dir_.path(), StoredRemoteModpack{}, new_texts_,
                                                  {[&](std::string_view line) { notes.emplace_back(line); }});
  EXPECT_EQ(done.conflicts, plan.conflicts);
  EXPECT_EQ(notes.size(), 1U);
}

TEST_F(PlanCompletionTest, ALocalFileOverTheTextLimitIsNeverRead) {
  ProvisionalPlan plan;
  Conflict conflict = text_conflict("options.txt", "a\nb\nc\n", "a\nb\nC\n", "A\nb\nc\n");
  // One byte over: read, its NUL bytes would still be UTF-8 and give a conflict region.
  std::filesystem::resize_file(dir_.path() / "options.txt", kTextSizeLimit + 1);
  plan.conflicts.push_back(conflict);
  std::vector<std::string> notes;
  const CompletedPlan done = complete_update_plan(plan, dir_.path(), StoredRemoteModpack{}, new_texts_,
                                                  {[&](std::string_view line) { notes.emplace_back(line); }});
  // The conflict still records the 6-byte key taken before the file grew, so only the size on disk
  // shows that it is over the limit.
  EXPECT_EQ(done.conflicts, plan.conflicts);
  EXPECT_TRUE(done.texts_to_write.empty());
  EXPECT_EQ(notes, (std::vector<std::string>{"modpack update: no text blocks for options.txt "
                                             "(ModifiedLocallyChangedRemotely): the local, installed or new text is "
                                             "not valid UTF-8 text"}));
}

// Built and completed twice over the same disk: the same plan and the same hash.
TEST_F(PlanCompletionTest, BuiltAndCompletedPlansRepeat) {
  const std::string installed = "a=1\nb=2\nc=3\nd=4\n";
  const std::string toml = "[x]\nk = 1\n";
  ModpackBaseline baseline;
  // base() also stores the installed text, which the merge needs later, besides giving the digest.
  baseline.files = {BaselineFile{"config/a.toml", base(toml).sha1, toml.size(), false, BaselineFileState::Managed},
                    BaselineFile{"options.txt", base(installed).sha1, installed.size(), false, BaselineFileState::Managed}};
  local("options.txt", "a=5\nb=2\nc=3\nd=4\n");
  local("config/a.toml", "[x]\nk = 2\n");
  const std::string next = "a=1\nb=2\nc=3\nd=9\n";
  const std::string next_toml = "[x]\nk = 3\n";
  StoredRemoteModpack target;
  target.version_id = "7";
  target.files = {StoredRemoteFile{"config/a.toml", remote(next_toml), {}, false, false},
                  StoredRemoteFile{"options.txt", remote(next), {}, false, false}};
  target.rules_manifest = true;
  const NewTexts texts{{"options.txt", next}, {"config/a.toml", next_toml}};
  auto runtime = runtime::Runtime::create().value();
  auto complete_once = [&] {
    auto built = runtime->block_on(build_update_plan(dir_.path(), baseline, target)).value();
    // A failed build is reported here and an empty plan goes on, so the error value is never
    // dereferenced and the later checks fail as well.
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return complete_update_plan(built ? std::move(*built) : ProvisionalPlan{}, dir_.path(), target, texts);
  };
  const CompletedPlan first = complete_once();
  EXPECT_EQ(first, complete_once());
  ASSERT_EQ(first.auto_merged.size(), 1U);
  EXPECT_EQ(first.auto_merged[0].path, "options.txt");
  // a=5 comes from the local file and d=9 from the release.
  EXPECT_EQ(first.texts_to_write.at("options.txt"), "a=5\nb=2\nc=3\nd=9\n");
  ASSERT_EQ(first.conflicts.size(), 1U);
  EXPECT_EQ(first.conflicts[0].hunks, (std::vector<MergeConflict>{{1, 2, {"k = 1"}, {"k = 2"}, {"k = 3"}}}));
}

}  // namespace
}  // namespace olvex::instance::modpack_update
