// The per-path step of the plan: one row per line of the decision table, with what each writes
// into the change and conflict lists, the next baseline and the apply step's tables.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/plan.hpp"
#include "instance/modpack_update/plan/plan_paths.hpp"
#include "instance/modpack_update/sources/remote_lookup.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

// A table-driven check of plan_file_actions, which decides what an update does with one path. Each
// Row gives the release's view, the recorded baseline entry, the file on disk and what the user
// gave up, together with the expected outputs. release_for turns the release's view into a
// StoredRemoteModpack, and check runs the step on a fresh plan and compares its output lists and
// maps. The last test covers the path helpers that such decisions need, such as case-insensitive
// directory matching.
const FileKey kB{"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 10};
// The three sizes differ on purpose: an expected size of 10, 20 or 30 shows which content was on
// disk.
const FileKey kR{"cccccccccccccccccccccccccccccccccccccccc", 20};
const FileKey kL{"dddddddddddddddddddddddddddddddddddddddd", 30};
const std::string kMod = "mods/a.jar";
// Lies under both config and config/old, so two of the delete rules in release_for cover it.
const std::string kOld = "config/old/x.txt";

using LS = LocalFileState;
using CK = ChangeKind;
using XK = ConflictKind;
constexpr auto kManaged = BaselineFileState::Managed;
constexpr auto kDormant = BaselineFileState::Dormant;

// What the release says about the path.
struct Release {
  // The defaults describe a managed file with content kR, which differs from the baseline content
  // kB, so a row that says nothing about the release gets a changed file.
  PathRule kind = PathRule::Managed;
  bool once = false;
  std::optional<bool> disabled;  // set: the release's flags are authoritative
  FileKey key = kR;
};

StoredRemoteModpack release_for(const std::string& path, const Release& r) {
  StoredRemoteModpack remote;
  remote.rules_manifest = true;
  // Without this, the per-file flag written below is only a filler false. The rows with a
  // switched-off local file and no release flag expect the file to stay off, e.g. the edited file
  // whose next entry is disabled.
  remote.disabled_authoritative = r.disabled.has_value();
  switch (r.kind) {
    case PathRule::Managed:
      remote.files.push_back(StoredRemoteFile{path, r.key, {}, r.disabled.value_or(false), r.once});
      break;
    case PathRule::Ignore:
      // The path gets a rule but no file entry, so the release offers no content for it.
      remote.rules.push_back(RemoteRule{path, RuleKind::File, RuleState::Ignore});
      break;
    case PathRule::Delete:
      // The directories are fixed, so this kind fits only rows that use kOld. configs shares the
      // leading letters of config/old/x.txt but does not contain it, and must not show up in the
      // prunes.
      remote.rules.push_back(RemoteRule{"config", RuleKind::Dir, RuleState::Delete});
      remote.rules.push_back(RemoteRule{"config/old", RuleKind::Dir, RuleState::Delete});
      remote.rules.push_back(RemoteRule{"configs", RuleKind::Dir, RuleState::Delete});
      break;
    // Neither a file nor a rule names the path: the release does not know it.
    case PathRule::None:
      break;
  }
  return remote;
}

BaselineFile entry(const std::string& path, const FileKey& key, bool disabled = false,
                   BaselineFileState state = kManaged) {
  return BaselineFile{path, key.sha1, key.size, disabled, state};
}

// Rows use designated initializers, which must follow the order of these members, so a new field
// has to go where the existing rows can still name theirs in order. Expected fields left out mean
// that the step must write nothing there.
struct Row {
  const char* name;
  std::string path = kMod;
  Release release;
  std::optional<BaselineFile> baseline;
  LS local;
  // Differs from `local` only when a prepared text stands in for the file. Decisions then follow
  // `local`, while the size in the change is that of the file really on disk.
  std::optional<LS> raw;  // defaults to `local`
  bool prepared = false;
  // Edits to a recorded file given up as a whole, as opposed to ignored_added, which is for a file
  // that the user added.
  bool ignored_whole = false;
  bool ignored_added = false;
  // Expected:
  std::optional<FileChange> change;
  std::optional<Conflict> conflict;
  // Unset means that the path drops out of the next baseline, as after a delete.
  std::optional<BaselineFile> next;
  // True where the file ends up switched off, false where it ends up on. Unset means no entry at
  // all, which differs from false.
  std::optional<bool> variant;
  std::vector<std::string> prunes;
  bool prepared_path = false;
};

// `remote` is set only when release or prepared content gets written, so deletes, retirements and
// toggles leave it empty. `size` is that of the file now on disk, and empty when there is none:
// updating kB to kR expects 10, not 20.
FileChange change(const std::string& path, CK kind, std::optional<FileKey> remote, std::optional<std::uint64_t> size,
                  bool restored = false) {
  return FileChange{path, kind, std::move(remote), size, restored};
}

// A disabled flag is unset when its side has no file: local_disabled for a file deleted locally,
// remote_disabled for one the release removed.
Conflict conflict(const std::string& path, XK kind, std::optional<FileKey> baseline, std::optional<FileKey> local,
                  std::optional<FileKey> remote, std::optional<bool> remote_disabled,
                  std::optional<bool> local_disabled) {
  return Conflict{path, kind, std::move(baseline), std::move(local), std::move(remote), remote_disabled,
                  local_disabled, {}};
}

void check(const Row& row) {
  // Names the row in every failure below, since all rows share the same checks.
  SCOPED_TRACE(row.name);
  const StoredRemoteModpack remote = release_for(row.path, row.release);
  const sources::RemoteLookup lookup(remote);
  Ignores ignores;
  // The digest is that of kB, the content recorded in the baseline of every row that sets this
  // flag.
  if (row.ignored_whole) ignores.files[row.path] = IgnoreEntry{kB.sha1, true, {}};
  if (row.ignored_added) ignores.added.insert("MODS/A.JAR");  // the added set ignores ASCII case
  // The rules keep their order from the release, which is why the prunes are expected as config,
  // then config/old.
  std::vector<RemoteRule> delete_dirs;
  for (const RemoteRule& rule : remote.rules)
    if (rule.kind == RuleKind::Dir && rule.state == RuleState::Delete) delete_dirs.push_back(rule);

  ProvisionalPlan plan;
  BaselineMap next;
  // Null tells the step that the path has no baseline entry. Otherwise it points into the row,
  // which outlives the call.
  const BaselineFile* recorded = row.baseline ? &*row.baseline : nullptr;
  const PlanFileFacts facts{recorded, row.local, row.raw.value_or(row.local), row.prepared};
  // The outputs are bound to this plan's members and to `next`, so the results can be read from
  // them after the call.
  plan_file_actions(row.path, remote, lookup, ignores, facts, delete_dirs,
                    PlanFileOutputs{plan.changes, plan.conflicts, next, plan.variants, plan.prunes,
                                    plan.prepared_paths});

  // Whole lists are compared, so an unexpected extra change fails a row just as a missing one
  // does.
  std::vector<FileChange> changes;
  if (row.change) changes.push_back(*row.change);
  EXPECT_EQ(plan.changes, changes);
  std::vector<Conflict> conflicts;
  if (row.conflict) conflicts.push_back(*row.conflict);
  EXPECT_EQ(plan.conflicts, conflicts);
  BaselineMap expected_next;
  if (row.next) expected_next[row.path] = *row.next;
  EXPECT_EQ(next, expected_next);
  std::map<std::string, bool> variants;
  if (row.variant) variants[row.path] = *row.variant;
  EXPECT_EQ(plan.variants, variants);
  std::map<std::string, std::vector<std::string>> prunes;
  if (!row.prunes.empty()) prunes[row.path] = row.prunes;
  EXPECT_EQ(plan.prunes, prunes);
  EXPECT_EQ(plan.prepared_paths.contains(row.path), row.prepared_path);
}

TEST(PlanFileActionsTest, DecisionTable) {
  const BaselineFile managed_b = entry(kMod, kB);
  const BaselineFile managed_b_off = entry(kMod, kB, true);
  // A dormant entry stays as it is while the release does not list the path or marks it once. When
  // the release manages the path again, an absent file or one still holding kB is updated, and
  // other content becomes a Remanage conflict.
  const BaselineFile dormant_b = entry(kMod, kB, false, kDormant);
  // The form recorded when a once file finds other content already on disk. With no key to
  // compare, managed rows treat it like no entry: an absent file is an Add, not an Update, and
  // other content is in the way.
  const BaselineFile dormant_keyless = entry(kMod, FileKey{"", 0}, false, kDormant);
  const Release managed{};
  const Release once{PathRule::Managed, true};
  // The release still ships kB. A file the user deleted then stays deleted without a conflict,
  // while the same deletion against kR is one.
  const Release unchanged{PathRule::Managed, false, std::nullopt, kB};
  // For a managed entry the outcome follows from comparing disk, baseline and release. With kB
  // recorded and kR released, kB on disk is updated, kR on disk needs no change, and kL is a
  // conflict. In each of these the next baseline already holds kR, even while the conflict is
  // open. If the release dropped the file instead, the edited copy is a conflict and no next entry
  // is kept.
  const std::vector<Row> rows = {
      {.name = "delete, present: deleted and pruned by every rule directory holding it",
       .path = kOld, .release = {PathRule::Delete}, .baseline = entry(kOld, kB), .local = LS::plain(kL),
       .change = change(kOld, CK::Delete, {}, 30), .prunes = {"config", "config/old"}},
      {.name = "delete, absent: the entry goes", .path = kOld, .release = {PathRule::Delete},
       .baseline = entry(kOld, kB), .local = LS::absent()},
      {.name = "none, managed entry, absent", .release = {PathRule::None}, .baseline = managed_b,
       .local = LS::absent()},
      {.name = "none, managed entry, unedited: deleted", .release = {PathRule::None}, .baseline = managed_b,
       .local = LS::plain(kB), .change = change(kMod, CK::Delete, {}, 10)},
      {.name = "none, managed entry, edits given up whole: deleted", .release = {PathRule::None},
       .baseline = managed_b, .local = LS::plain(kL), .ignored_whole = true,
       .change = change(kMod, CK::Delete, {}, 30)},
      {.name = "none, managed entry, edited", .release = {PathRule::None}, .baseline = managed_b,
       .local = LS::disabled(kL),
       .conflict = conflict(kMod, XK::ModifiedLocallyRemovedRemotely, kB, kL, {}, {}, true)},
      {.name = "none, dormant entry stays", .release = {PathRule::None}, .baseline = dormant_b,
       .local = LS::plain(kL), .next = dormant_b},
      {.name = "ignore, managed entry: retired", .release = {PathRule::Ignore}, .baseline = managed_b_off,
       .local = LS::plain(kL), .change = change(kMod, CK::Retire, {}, 30),
       .next = entry(kMod, kB, true, kDormant)},
      {.name = "ignore, no entry", .release = {PathRule::Ignore}, .local = LS::plain(kL)},
      {.name = "managed, added file given up, other content: taken as new", .release = managed,
       .local = LS::plain(kL), .ignored_added = true, .change = change(kMod, CK::Add, kR, 30, true),
       .next = entry(kMod, kR), .variant = false},
      {.name = "once, managed entry: retired", .release = once, .baseline = managed_b, .local = LS::plain(kB),
       .change = change(kMod, CK::Retire, {}, 10), .next = entry(kMod, kB, false, kDormant)},
      {.name = "once, dormant entry", .release = once, .baseline = dormant_b, .local = LS::absent(),
       .next = dormant_b},
      {.name = "once, no entry, absent: added as dormant", .release = once, .local = LS::absent(),
       .change = change(kMod, CK::Add, kR, {}), .next = entry(kMod, kR, false, kDormant), .variant = false},
      {.name = "once, no entry, same content", .release = once, .local = LS::disabled(kR),
       .next = entry(kMod, kR, true, kDormant)},
      {.name = "once, no entry, other content", .release = once, .local = LS::plain(kL),
       .next = entry(kMod, FileKey{"", 0}, false, kDormant)},
      {.name = "whole given up, edited: updated", .release = managed, .baseline = managed_b, .local = LS::plain(kL),
       .ignored_whole = true, .change = change(kMod, CK::Update, kR, 30, true), .next = entry(kMod, kR),
       .variant = false},
      {.name = "whole given up, release content, switched off: enabled", .release = managed,
       .baseline = managed_b, .local = LS::disabled(kR), .ignored_whole = true,
       .change = change(kMod, CK::Enable, {}, 20, true), .next = entry(kMod, kR), .variant = false},
      {.name = "whole given up, release content, same state", .release = managed, .baseline = managed_b,
       .local = LS::plain(kR), .ignored_whole = true, .next = entry(kMod, kR)},
      {.name = "managed entry, absent, release unchanged", .release = unchanged, .baseline = managed_b,
       .local = LS::absent(), .next = entry(kMod, kB)},
      {.name = "managed entry, absent, release changed", .release = managed, .baseline = managed_b,
       .local = LS::absent(), .conflict = conflict(kMod, XK::DeletedLocallyChangedRemotely, kB, {}, kR, false, {}),
       .next = entry(kMod, kR)},
      {.name = "managed entry, present, release unchanged, release switches it off",
       .release = {PathRule::Managed, false, true, kB},
       .baseline = managed_b, .local = LS::plain(kL), .change = change(kMod, CK::Disable, {}, 30),
       .next = entry(kMod, kB, true), .variant = true},
      {.name = "managed entry, unedited, release changed: updated", .release = managed, .baseline = managed_b,
       .local = LS::plain(kB), .change = change(kMod, CK::Update, kR, 10), .next = entry(kMod, kR), .variant = false},
      {.name = "managed entry, already the release content", .release = managed, .baseline = managed_b,
       .local = LS::plain(kR), .next = entry(kMod, kR)},
      {.name = "managed entry, edited, release changed", .release = managed, .baseline = managed_b_off,
       .local = LS::disabled(kL),
       .conflict = conflict(kMod, XK::ModifiedLocallyChangedRemotely, kB, kL, kR, true, true),
       .next = entry(kMod, kR, true)},
      {.name = "no entry, absent: added", .release = managed, .local = LS::absent(),
       .change = change(kMod, CK::Add, kR, {}), .next = entry(kMod, kR), .variant = false},
      {.name = "keyless dormant entry, absent: added", .release = managed, .baseline = dormant_keyless,
       .local = LS::absent(), .change = change(kMod, CK::Add, kR, {}), .next = entry(kMod, kR), .variant = false},
      {.name = "dormant entry with key, absent: updated", .release = managed, .baseline = dormant_b,
       .local = LS::absent(), .change = change(kMod, CK::Update, kR, {}), .next = entry(kMod, kR), .variant = false},
      {.name = "no entry, release content on disk", .release = managed, .local = LS::plain(kR),
       .next = entry(kMod, kR)},
      {.name = "no entry, other content in the way", .release = managed, .local = LS::disabled(kL),
       .conflict = conflict(kMod, XK::UnmanagedFileInTheWay, {}, kL, kR, true, true), .next = entry(kMod, kR, true)},
      {.name = "keyless dormant entry, other content in the way", .release = managed, .baseline = dormant_keyless,
       .local = LS::plain(kL), .conflict = conflict(kMod, XK::UnmanagedFileInTheWay, {}, kL, kR, false, false),
       .next = entry(kMod, kR)},
      {.name = "dormant entry, its content on disk: updated", .release = managed, .baseline = dormant_b,
       .local = LS::plain(kB), .change = change(kMod, CK::Update, kR, 10), .next = entry(kMod, kR), .variant = false},
      {.name = "dormant entry, other content: remanaged", .release = managed, .baseline = dormant_b,
       .local = LS::plain(kL), .conflict = conflict(kMod, XK::Remanage, kB, kL, kR, false, false),
       .next = entry(kMod, kR)},
  };
  // Each row runs on its own plan, and check uses only EXPECT, so one failing row does not hide
  // the others.
  for (const Row& row : rows) check(row);
}

// A prepared text stands in for a file whose edits were given up region by region: wherever the
// table would toggle it or leave a managed path alone, the prepared text is written instead.
TEST(PlanFileActionsTest, PreparedTexts) {
  // Same digest as kB but 12 bytes instead of 10. The row using it expects a conflict, so content
  // counts as unedited only if digest and size both match.
  const FileKey reverted{kB.sha1, 12};  // the base digest, CRLF length
  // In these rows `local` is the prepared text and `raw` the 30-byte file on disk, so each
  // expected change has size 30 and is marked restored. prepared_path is set only where the
  // prepared text itself is written. It stays false when the release content replaces it or when a
  // conflict is left. A toggle turns into an Update because renaming alone would keep the old
  // text; the variant then carries the switched-off state.
  const std::vector<Row> rows = {
      {.name = "left alone: written back, restored", .release = {PathRule::Managed, false, std::nullopt, kB},
       .baseline = entry(kMod, kB), .local = LS::plain(kB), .raw = LS::plain(kL), .prepared = true,
       .change = change(kMod, CK::Update, kB, 30, true), .next = entry(kMod, kB), .variant = false,
       .prepared_path = true},
      {.name = "switched off and kept off by the release's flag", .release = {PathRule::Managed, false, false, kB},
       .baseline = entry(kMod, kB), .local = LS::disabled(kB), .raw = LS::disabled(kL), .prepared = true,
       .change = change(kMod, CK::Update, kB, 30, true), .next = entry(kMod, kB, false), .variant = true,
       .prepared_path = true},
      {.name = "toggle becomes a written update", .release = {PathRule::Managed, false, true, kB},
       .baseline = entry(kMod, kB), .local = LS::plain(kB), .raw = LS::plain(kL), .prepared = true,
       .change = change(kMod, CK::Update, kB, 30, true), .next = entry(kMod, kB, true), .variant = true,
       .prepared_path = true},
      {.name = "partly reverted, still edited: a conflict, nothing written",
       .release = {PathRule::Managed, false, std::nullopt, kR}, .baseline = entry(kMod, kB),
       .local = LS::plain(reverted), .raw = LS::plain(kL), .prepared = true,
       .conflict = conflict(kMod, XK::ModifiedLocallyChangedRemotely, kB, reverted, kR, false, false),
       .next = entry(kMod, kR)},
      {.name = "taken: restored", .release = {PathRule::Managed, false, std::nullopt, kR},
       .baseline = entry(kMod, kB), .local = LS::plain(kB), .raw = LS::plain(kL), .prepared = true,
       .change = change(kMod, CK::Update, kR, 30, true), .next = entry(kMod, kR), .variant = false},
  };
  for (const Row& row : rows) check(row);
}

TEST(PlanFileActionsTest, PathComparisons) {
  // Rule directories match without regard to case.
  EXPECT_TRUE(under_rule_dir("Config/Old/a.txt", "config/old"));
  // The match must end at a path separator; a shared prefix is not enough.
  EXPECT_FALSE(under_rule_dir("config/older/a.txt", "config/old"));
  // The directory's own path does not count as lying under it.
  EXPECT_FALSE(under_rule_dir("config/old", "config/old"));
  EXPECT_TRUE(added_set_contains({"Mods/Extra.JAR"}, "mods/extra.jar"));
  // The lookup does not strip the suffix, so a switched-off name matches only after enabled_form
  // has been applied.
  EXPECT_FALSE(added_set_contains({"mods/extra.jar"}, "mods/extra.jar.disabled"));
  // The suffix is recognised in any letter case, and the rest of the name keeps its spelling.
  EXPECT_EQ(enabled_form("mods/x.jar.DISABLED"), "mods/x.jar");
  // Stripping the suffix here would leave an empty file name, so the path stays as it is.
  EXPECT_EQ(enabled_form("mods/.disabled"), "mods/.disabled");
  EXPECT_EQ(enabled_form("mods/x.jar"), "mods/x.jar");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
