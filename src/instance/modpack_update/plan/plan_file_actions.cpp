// The per-path step of the plan: the facts about one path become a ship policy, and the
// decision becomes a change, a conflict, the next baseline entry and the apply step's tables.

#include <optional>

#include "instance/modpack_update/plan/plan.hpp"
#include "instance/modpack_update/plan/plan_paths.hpp"
#include "instance/modpack_update/sources/remote_lookup.hpp"
#include "runtime/fatal.hpp"

namespace olvex::instance::modpack_update {
namespace {

using Kind = LocalFileState::Kind;

// Untracked shares the final return with any value outside the enum, so an unexpected class ends
// up as "no rule" and never as a deletion.
PathRule path_rule(sources::PathClass cls) {
  switch (cls) {
    case sources::PathClass::Managed: return PathRule::Managed;
    case sources::PathClass::Ignore: return PathRule::Ignore;
    case sources::PathClass::Delete: return PathRule::Delete;
    case sources::PathClass::Untracked: break;
  }
  return PathRule::None;
}

// An absent file gives no key at all, so callers must test the result before they compare it or
// read its size.
std::optional<FileKey> local_key(const LocalFileState& state) {
  if (!state.present()) return std::nullopt;
  // Plain and Both: the file under its own name; Disabled: the twin, which `key` holds.
  return state.key;
}

// The disabled state that keeps a player's own switching across the update; the baseline's
// flag counts only when the entry recorded a content.
bool reconciled_disabled(const LocalFileState& local, const std::optional<bool>& remote_disabled,
                         const BaselineFile* entry) {
  // With no local file there is no switching to preserve: the release's flag applies, and a
  // release that states none means enabled.
  if (!local.present()) return remote_disabled.value_or(false);
  const bool local_disabled = local.is_disabled();
  // The release's flag wins only while the player still has the state the baseline recorded.
  // Baseline enabled, local enabled, release disabled gives disabled. Baseline enabled, local
  // disabled, release enabled stays disabled, because the player switched it.
  if (remote_disabled && entry != nullptr && !entry->sha1.empty() && local_disabled == entry->disabled)
    return *remote_disabled;
  return local_disabled;
}

// Prepared text can only be shipped for a path the release holds. A null here means that the
// decision and the lookup disagree, so it goes to runtime::fatal instead of being dereferenced.
const FileKey& shipped_key(const StoredRemoteFile* remote_file) {
  if (remote_file == nullptr) runtime::fatal("a restored text file is shipped");
  return remote_file->key;
}

}  // namespace

// Gathers the policy first, asks decide_ship once, then translates the outcome in three
// independent steps: action, conflict, next baseline. One path can therefore produce both a change
// and a conflict, and a Leave action can still alter the baseline.
void plan_file_actions(const std::string& path, const StoredRemoteModpack& remote, const sources::RemoteLookup& lookup,
                       const Ignores& ignores, const PlanFileFacts& facts, const std::vector<RemoteRule>& delete_dirs,
                       PlanFileOutputs out) {
  const BaselineFile* entry = facts.baseline;
  const StoredRemoteFile* remote_file = lookup.remote_file_by_path(path);

  ShipPolicy policy;
  policy.kind = path_rule(lookup.rule_for_path(path));
  std::optional<bool> remote_disabled;
  if (remote_file != nullptr) {
    // The flag stays empty unless the release is authoritative about it. Empty differs from false:
    // reconciled_disabled then keeps the local state instead of enabling the file.
    if (remote.disabled_authoritative) remote_disabled = remote_file->disabled;
    policy.remote = RemoteFacts{remote_file->key, remote.rules_manifest && remote_file->once, remote_disabled};
  }
  policy.baseline = baseline_standing(entry);
  // The ignore record is consulted in one of two ways. A Managed entry looks for its exact path
  // among the ignored files and needs the `whole` mark; every other path is checked against the
  // added set, which disregards ASCII case.
  if (entry != nullptr && entry->state == BaselineFileState::Managed) {
    const auto ignored = ignores.files.find(path);
    policy.ignored_whole = ignored != ignores.files.end() && ignored->second.whole;
  } else {
    policy.ignored_added = added_set_contains(ignores.added, path);
  }
  policy.local = facts.effective;

  // The decision works on the effective state, while the reported size and the restored flag come
  // from the raw one.
  const std::optional<FileKey> raw_key = local_key(facts.raw);
  // An added-and-ignored path counts as restored only when a local file exists and its key differs
  // from the release's; if both hold the same content, nothing is being put back.
  const bool restored = facts.prepared || policy.ignored_whole ||
                        (policy.ignored_added && remote_file != nullptr && raw_key && *raw_key != remote_file->key);
  const std::optional<std::uint64_t> local_size =
      raw_key ? std::optional<std::uint64_t>(raw_key->size) : std::nullopt;

  const ShipOutcome outcome = decide_ship(path, policy);
  const bool managed_kind = policy.kind == PathRule::Managed;

  // Captures path and local_size, so each change of this path reports the same local size; the
  // caller supplies the restored flag because deletions and retirements pass false.
  auto change = [&](ChangeKind kind, std::optional<FileKey> key, bool is_restored) {
    out.changes.push_back(FileChange{path, kind, std::move(key), local_size, is_restored});
  };
  switch (outcome.action) {
    case ShipAction::Take: {
      // A Dormant baseline without a key counts as new, like an absent one, and is shown as Add.
      // Dormant with a key means content was recorded before, so it is shown as Update.
      const bool fresh = policy.baseline.kind == BaselineStanding::Kind::Absent ||
                         (policy.baseline.kind == BaselineStanding::Kind::Dormant && !policy.baseline.key);
      change(fresh ? ChangeKind::Add : ChangeKind::Update, outcome.shipped, restored);
      out.variants[path] = outcome.disabled;
      break;
    }
    case ShipAction::Toggle:
      // Prepared text has to be written as well as switched, so the toggle becomes an Update
      // carrying the release's key, and the path is noted in prepared_paths.
      if (facts.prepared) {
        change(ChangeKind::Update, shipped_key(remote_file), true);
        out.prepared_paths.insert(path);
      } else {
        // Only the name form changes here, so the change carries no remote key.
        change(outcome.disabled ? ChangeKind::Disable : ChangeKind::Enable, std::nullopt, restored);
      }
      out.variants[path] = outcome.disabled;
      break;
    case ShipAction::Delete: {
      change(ChangeKind::Delete, std::nullopt, false);
      // Directory pruning belongs to delete rules alone; a path deleted for another reason leaves
      // the prune table untouched.
      if (policy.kind != PathRule::Delete) break;
      std::vector<std::string> dirs;
      // Nested rules all match: "config/a/b.txt" under the rules "config" and "config/a" lists
      // both directories, in the order of delete_dirs.
      for (const RemoteRule& rule : delete_dirs)
        if (under_rule_dir(path, rule.path)) dirs.push_back(rule.path);
      if (!dirs.empty()) out.prunes[path] = std::move(dirs);
      break;
    }
    case ShipAction::Retire:
      change(ChangeKind::Retire, std::nullopt, false);
      break;
    case ShipAction::Leave:
      // Leave would normally write nothing, but prepared text still has to reach the disk. An open
      // conflict suppresses this, since the conflict block below then carries the path.
      if (facts.prepared && managed_kind && !outcome.conflict) {
        change(ChangeKind::Update, shipped_key(remote_file), true);
        out.variants[path] = reconciled_disabled(facts.effective, remote_disabled, entry);
        out.prepared_paths.insert(path);
      }
      break;
  }

  if (outcome.conflict) {
    Conflict conflict;
    conflict.path = path;
    conflict.kind = *outcome.conflict;
    // An entry without a recorded hash leaves the conflict's baseline empty, so it is not mistaken
    // for a known content.
    if (entry != nullptr && !entry->sha1.empty()) conflict.baseline = FileKey{entry->sha1, entry->size};
    conflict.local = local_key(facts.effective);
    if (remote_file != nullptr) {
      conflict.remote = remote_file->key;
      // A file that was never managed has no baseline switching to reconcile, so its present state
      // is kept as it is. Other conflicts go through reconciled_disabled and may take the
      // release's flag.
      conflict.remote_disabled = *outcome.conflict == ConflictKind::UnmanagedFileInTheWay
                                     ? (facts.effective.present() ? facts.effective.is_disabled()
                                                                  : remote_disabled.value_or(false))
                                     : reconciled_disabled(facts.effective, remote_disabled, entry);
    }
    if (facts.effective.present()) conflict.local_disabled = facts.effective.is_disabled();
    out.conflicts.push_back(std::move(conflict));
  }

  switch (outcome.next_baseline.kind) {
    case NextBaseline::Kind::Keep:
      // Keep without an entry writes nothing, which for this table is the same result as Drop.
      if (entry != nullptr) out.next_baseline[path] = *entry;
      break;
    case NextBaseline::Kind::Drop:
      break;
    case NextBaseline::Kind::Set:
      out.next_baseline[path] = outcome.next_baseline.entry;
      break;
  }
}

}  // namespace olvex::instance::modpack_update
