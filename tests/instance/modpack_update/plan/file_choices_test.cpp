// The file operations of a commit: every kind of change and every answer to a conflict, as a
// table, and the order of the result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/plan/file_choices.hpp"

namespace olvex::instance::modpack_update {
namespace {

// The two keys differ in both members, so a choice built from the local side by mistake cannot
// compare equal to one expected from the remote.
const FileKey kRemote{"1111111111111111111111111111111111111111", 10};
const FileKey kLocal{"2222222222222222222222222222222222222222", 20};

// A change made without a key leaves `remote` empty, which is why the config/x.toml update below
// is expected as a choice without content.
FileChange change(std::string path, ChangeKind kind, std::optional<FileKey> remote = std::nullopt) {
  FileChange c;
  c.path = std::move(path);
  c.kind = kind;
  c.remote = std::move(remote);
  return c;
}

// An empty key means that side has no file, and an empty flag means its on/off state is unknown.
// Both pairs go local first, then remote; the types match, so the compiler would accept them
// swapped.
Conflict conflict(std::string path, std::optional<FileKey> local, std::optional<FileKey> remote,
                  std::optional<bool> local_disabled, std::optional<bool> remote_disabled) {
  Conflict c;
  c.path = std::move(path);
  c.local = std::move(local);
  c.remote = std::move(remote);
  c.local_disabled = local_disabled;
  c.remote_disabled = remote_disabled;
  return c;
}

// `deletion` comes last here so that it can default to empty, but it is the second member of
// FileChoice. The braces fill the members by position, so a change to their order there has to be
// followed here.
FileChoice choice(std::string path, std::optional<FileKey> content, bool disabled, bool toggle_only, bool merged,
                  std::vector<std::string> deletion = {}) {
  return FileChoice{std::move(path), std::move(deletion), std::move(content), disabled, toggle_only, merged};
}

// Eight entries go in, five changes and three auto-merged ones, and seven choices come out,
// because the retired mods/old.jar gives none.
TEST(FileChoicesTest, ChangesGiveOneChoiceEachAndRetirementsNone) {
  PreparedUpdate prepared;
  prepared.plan.changes = {change("mods/b.jar", ChangeKind::Add, kRemote), change("mods/old.jar", ChangeKind::Retire),
                           change("config/x.toml", ChangeKind::Update), change("mods/gone.jar", ChangeKind::Delete),
                           change("mods/kept.jar", ChangeKind::Delete)};
  // Disable and Enable touch no content: they come out with `toggle_only` set and the wanted state
  // in `disabled`. The update of a.txt carries a key and comes out as an ordinary write.
  prepared.plan.auto_merged = {change("mods/off.jar", ChangeKind::Disable), change("mods/on.jar", ChangeKind::Enable),
                               change("a.txt", ChangeKind::Update, kRemote)};
  // The target state reaches `disabled` by path, so mods/b.jar is added switched off.
  // config/x.toml has no entry and counts as enabled.
  prepared.target_disabled = {{"mods/b.jar", true}, {"a.txt", false}};
  // A deletion can cover several names on disk. mods/kept.jar has no list, yet still gives a
  // choice, with an empty `deletion`.
  prepared.deletion_lists = {{"mods/gone.jar", {"mods/gone.jar", "mods/gone.jar.disabled"}}};
  // The two input lists are sorted together: a.txt was put in last, through `auto_merged`, and
  // comes out first.
  EXPECT_EQ(plan_file_choices(prepared, {}),
            (std::vector<FileChoice>{
                choice("a.txt", kRemote, false, false, false),
                choice("config/x.toml", std::nullopt, false, false, false),
                choice("mods/b.jar", kRemote, true, false, false),
                choice("mods/gone.jar", std::nullopt, false, false, false, {"mods/gone.jar", "mods/gone.jar.disabled"}),
                choice("mods/kept.jar", std::nullopt, false, false, false),
                choice("mods/off.jar", std::nullopt, true, true, false),
                choice("mods/on.jar", std::nullopt, false, true, false),
            }));

  PreparedUpdate retire_only;
  retire_only.plan.changes = {change("mods/old.jar", ChangeKind::Retire)};
  EXPECT_TRUE(plan_file_choices(retire_only, {}).empty());
}

TEST(FileChoicesTest, ConflictsFollowTheirAnswers) {
  struct Case {
    const char* name;
    Conflict conflict;
    // Empty means that the answer map gets no entry for the path at all.
    std::optional<ConflictResolution> answer;
    bool merge_text;
    // Empty means that the conflict must give no choice, so the local file is left as it is.
    std::optional<FileChoice> expected;
  };
  const auto keep = ConflictResolution::KeepLocal;
  const auto take = ConflictResolution::TakeRemote;
  // Taking the remote uses its state, with unknown read as enabled. Keeping local with a merge
  // text still carries the remote key, marked merged, and its state falls back from remote to
  // local to enabled: unknown remote over disabled local gives disabled. Keeping local without a
  // merge text gives at most a toggle, and that needs both sides present and a known remote state
  // that differs from the local one; an unknown local state differs from a disabled remote.
  const std::vector<Case> cases = {
      {"unanswered takes the remote", conflict("p", kLocal, kRemote, false, true), std::nullopt, false,
       choice("p", kRemote, true, false, false)},
      {"remote with unknown state", conflict("p", kLocal, kRemote, true, std::nullopt), take, false,
       choice("p", kRemote, false, false, false)},
      {"remote removed deletes", conflict("p", kLocal, std::nullopt, false, std::nullopt), take, false,
       choice("p", std::nullopt, false, false, false)},
      {"kept with a merge text", conflict("p", kLocal, kRemote, true, std::nullopt), keep, true,
       choice("p", kRemote, true, false, true)},
      {"kept with a merge text, remote state wins", conflict("p", kLocal, kRemote, true, false), keep, true,
       choice("p", kRemote, false, false, true)},
      {"kept with a merge text, no state", conflict("p", kLocal, kRemote, std::nullopt, std::nullopt), keep, true,
       choice("p", kRemote, false, false, true)},
      {"kept, states agree", conflict("p", kLocal, kRemote, false, false), keep, false, std::nullopt},
      {"kept, remote disabled, local unknown", conflict("p", kLocal, kRemote, std::nullopt, true), keep, false,
       choice("p", std::nullopt, true, true, false)},
      {"kept, remote enabled, local disabled", conflict("p", kLocal, kRemote, true, false), keep, false,
       choice("p", std::nullopt, false, true, false)},
      {"kept, remote state unknown", conflict("p", kLocal, kRemote, true, std::nullopt), keep, false, std::nullopt},
      {"kept, no local side", conflict("p", std::nullopt, kRemote, std::nullopt, true), keep, false, std::nullopt},
      {"kept, no remote side", conflict("p", kLocal, std::nullopt, false, true), keep, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedUpdate prepared;
    prepared.plan.conflicts = {c.conflict};
    // The text itself shows up in no expected choice; its presence for the path is what sets
    // `merged`.
    if (c.merge_text) prepared.merge_texts["p"] = "merged";
    ResolutionMap answers;
    if (c.answer) answers["p"] = *c.answer;
    // An answer for a hunk is not an answer for the whole file.
    answers["p#0"] = keep;
    const auto choices = plan_file_choices(prepared, answers);
    if (c.expected) {
      // Comparing with a list of one also catches a conflict that gives two choices.
      EXPECT_EQ(choices, std::vector<FileChoice>{*c.expected});
    } else {
      EXPECT_TRUE(choices.empty());
    }
  }
}

TEST(FileChoicesTest, ChoicesAreSortedByBytesAndEqualPathsKeepTheirOrder) {
  PreparedUpdate prepared;
  // As bytes, "B" is 0x42, "a" 0x61, "b" 0x62 and the last name starts with 0xc3. A sort that
  // ignored case would put "B" beside "b", and one on signed chars would put 0xc3 first.
  prepared.plan.changes = {change("b", ChangeKind::Add, kRemote), change("\xc3\xa4", ChangeKind::Add, kRemote),
                           change("B", ChangeKind::Add, kRemote)};
  prepared.plan.auto_merged = {change("b", ChangeKind::Disable)};
  // Neither conflict is answered, so both take the remote and come out as full writes, not
  // toggles. With these, "b" occurs in all three lists.
  prepared.plan.conflicts = {conflict("b", kLocal, kRemote, false, false), conflict("a", kLocal, kRemote, false, false)};
  std::vector<std::string> paths;
  std::vector<bool> toggles;
  for (const auto& c : plan_file_choices(prepared, {})) {
    paths.push_back(c.path);
    toggles.push_back(c.toggle_only);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"B", "a", "b", "b", "b", "\xc3\xa4"}));
  // The disable from `auto_merged` is the single toggle, so its place among the three equal "b"
  // paths, in the middle, shows whether the sort kept the order.
  EXPECT_EQ(toggles, (std::vector<bool>{false, false, false, true, false, false}));
}

// An answer for the whole file does not reach its hunks: "a.txt" says keep, but hunk 0 has no
// entry of its own and falls back to the remote.
TEST(FileChoicesTest, HunkAnswersAreKeyedByPathAndNumber) {
  const ResolutionMap answers = {{"a.txt#1", ConflictResolution::KeepLocal}, {"a.txt", ConflictResolution::KeepLocal}};
  EXPECT_EQ(resolution_for_hunk(answers, "a.txt", 1), ConflictResolution::KeepLocal);
  EXPECT_EQ(resolution_for_hunk(answers, "a.txt", 0), ConflictResolution::TakeRemote);
  // Hunk 10 must not pick up the answer stored for "a.txt#1", so the number has to match whole and
  // not as a prefix.
  EXPECT_EQ(resolution_for_hunk(answers, "a.txt", 10), ConflictResolution::TakeRemote);
  EXPECT_EQ(resolution_for_hunk({}, "a.txt", 1), ConflictResolution::TakeRemote);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
