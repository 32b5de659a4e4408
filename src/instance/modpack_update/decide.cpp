/*
 * Decides for one path what an update does with the file on disk and what the next baseline
 * records about it. It works on the values it is given and touches no disk itself.
 * baseline_standing reduces a stored entry to a standing; decide_ship settles the path by its rule
 * and hands paths that were already managed to decide_managed. Where the player's and the
 * release's changes collide, the file is left alone and the outcome names a conflict.
 */
#include "instance/modpack_update/decide.hpp"

#include "runtime/fatal.hpp"

namespace olvex::instance::modpack_update {
namespace {

using Kind = BaselineStanding::Kind;

ShipOutcome no_op() { return {}; }

NextBaseline set_entry(const std::string& path, const FileKey& key, bool disabled, BaselineFileState state) {
  return {NextBaseline::Kind::Set, BaselineFile{path, key.sha1, key.size, disabled, state}};
}

NextBaseline drop() { return {NextBaseline::Kind::Drop, {}}; }

// The disabled state chosen so that a player's own enabling or disabling survives an update.
bool target_disabled(const ShipPolicy& p) {
  const std::optional<bool> remote = p.remote ? p.remote->disabled : std::nullopt;
  // A release that states no preference keeps the local state, or enabled when there is no local
  // file.
  if (!remote) return p.local.present() && p.local.is_disabled();
  if (!p.local.present()) return *remote;
  // A local state equal to the recorded one means the player did not toggle the file, so the
  // release decides. Recorded enabled, now disabled, release enabled: the states differ and the
  // file stays disabled.
  if (p.baseline.key && p.local.is_disabled() == p.baseline.disabled) return *remote;
  return p.local.is_disabled();
}

// Records the release's wish and not the state on disk. If the player disabled a file that the
// release enables, false is recorded, so the next update again sees a difference and keeps it
// disabled.
bool recorded_disabled(const ShipPolicy& p) {
  if (p.remote && p.remote->disabled) return *p.remote->disabled;
  return p.local.present() && p.local.is_disabled();
}

// Reads the local state without a presence check, so callers must have ruled out an absent file.
ShipOutcome leave_or_toggle(const ShipPolicy& p, bool target, NextBaseline next) {
  ShipOutcome out{std::move(next), ShipAction::Leave, false, std::nullopt, std::nullopt};
  if (p.local.is_disabled() != target) {
    out.action = ShipAction::Toggle;
    out.disabled = target;
  }
  return out;
}

ShipOutcome take(const RemoteFacts& remote, bool disabled, NextBaseline next) {
  return {std::move(next), ShipAction::Take, disabled, remote.key, std::nullopt};
}

ShipOutcome decide_managed(const std::string& path, const ShipPolicy& p) {
  const RemoteFacts& remote = *p.remote;
  const FileKey& base = *p.baseline.key;
  if (remote.once) {
    return {set_entry(path, base, p.baseline.disabled, BaselineFileState::Dormant), ShipAction::Retire, false,
            std::nullopt, std::nullopt};
  }
  // Here the release wins over local edits, deletions and toggles: a differing or absent file is
  // taken without a conflict, and the disabled state comes from the release or else the baseline.
  if (p.ignored_whole) {
    const bool target = remote.disabled.value_or(p.baseline.disabled);
    NextBaseline next = set_entry(path, remote.key, target, BaselineFileState::Managed);
    if (!p.local.present() || p.local.key != remote.key) return take(remote, target, std::move(next));
    return leave_or_toggle(p, target, std::move(next));
  }
  const bool target = target_disabled(p);
  NextBaseline next = set_entry(path, remote.key, recorded_disabled(p), BaselineFileState::Managed);
  const bool remote_changed = remote.key != base;
  // A deletion by the player is respected. It becomes a conflict only when the release has changed
  // the file since the baseline.
  if (!p.local.present()) {
    ShipOutcome out{std::move(next), ShipAction::Leave, false, std::nullopt, std::nullopt};
    if (remote_changed) out.conflict = ConflictKind::DeletedLocallyChangedRemotely;
    return out;
  }
  if (!remote_changed) return leave_or_toggle(p, target, std::move(next));
  // With baseline A and release B, a local A is untouched and gets replaced, a local B already
  // matches and at most toggles, and a local C is a conflict.
  if (p.local.key == base) return take(remote, target, std::move(next));
  if (p.local.key == remote.key) return leave_or_toggle(p, target, std::move(next));
  return {std::move(next), ShipAction::Leave, false, std::nullopt, ConflictKind::ModifiedLocallyChangedRemotely};
}

}  // namespace

BaselineStanding baseline_standing(const BaselineFile* entry) {
  if (entry == nullptr) return {};
  std::optional<FileKey> key;
  if (!entry->sha1.empty()) key = FileKey{entry->sha1, entry->size};
  if (entry->state == BaselineFileState::Managed && key) return {Kind::Managed, key, entry->disabled};
  // A managed entry without a hash also lands here. That keeps the rule that a Managed standing
  // has a key, which decide_managed and decide_ship dereference unchecked.
  return {Kind::Dormant, key, entry->disabled};
}

ShipOutcome decide_ship(const std::string& path, const ShipPolicy& p) {
  const bool managed = p.baseline.kind == Kind::Managed;
  switch (p.kind) {
    case PathRule::Delete:
      return {drop(), p.local.present() ? ShipAction::Delete : ShipAction::Leave, false, std::nullopt, std::nullopt};
    case PathRule::None: {
      if (!managed) return no_op();
      if (!p.local.present()) return {drop(), ShipAction::Leave, false, std::nullopt, std::nullopt};
      // The release no longer has this path: an untouched file is deleted, while an edited one
      // stays and is reported, unless ignored_whole waives that.
      if (p.local.key == *p.baseline.key || p.ignored_whole)
        return {drop(), ShipAction::Delete, false, std::nullopt, std::nullopt};
      return {drop(), ShipAction::Leave, false, std::nullopt, ConflictKind::ModifiedLocallyRemovedRemotely};
    }
    case PathRule::Ignore:
      if (!managed) return no_op();
      // The old key is kept in the dormant entry, so that if the path becomes managed again, an
      // untouched file can still be told from an edited one.
      return {set_entry(path, *p.baseline.key, p.baseline.disabled, BaselineFileState::Dormant), ShipAction::Retire,
              false, std::nullopt, std::nullopt};
    case PathRule::Managed:
      break;
  }
  // The rules handled above do not read the remote facts; from here on they are required.
  if (!p.remote) runtime::fatal("a ship policy carries the remote key");
  const RemoteFacts& remote = *p.remote;

  // A differing local file is disregarded by deciding again as if neither it nor a baseline entry
  // existed. Clearing ignored_added keeps the nested call from entering this branch again.
  if (p.ignored_added && !managed && p.local.present() && p.local.key != remote.key) {
    ShipPolicy fresh = p;
    fresh.local = LocalFileState::absent();
    fresh.baseline = {};
    fresh.ignored_whole = false;
    fresh.ignored_added = false;
    return decide_ship(path, fresh);
  }
  if (managed) return decide_managed(path, p);

  if (remote.once) {
    // A dormant entry ends the matter: a once file is not shipped again, even if the player has
    // deleted it.
    if (p.baseline.kind == Kind::Dormant) return no_op();
    if (!p.local.present()) {
      const bool disabled = remote.disabled.value_or(false);
      return take(remote, disabled, set_entry(path, remote.key, disabled, BaselineFileState::Dormant));
    }
    if (p.local.key == remote.key) {
      return {set_entry(path, p.local.key, p.local.is_disabled(), BaselineFileState::Dormant), ShipAction::Leave,
              false, std::nullopt, std::nullopt};
    }
    // The player's differing file stays without a conflict, and the dormant entry makes later runs
    // stop at the check above.
    return {set_entry(path, FileKey{"", 0}, false, BaselineFileState::Dormant), ShipAction::Leave, false,
            std::nullopt, std::nullopt};
  }

  const bool target = target_disabled(p);
  NextBaseline next = set_entry(path, remote.key, recorded_disabled(p), BaselineFileState::Managed);
  if (!p.local.present()) return take(remote, target, std::move(next));
  if (p.local.key == remote.key) return leave_or_toggle(p, target, std::move(next));
  const std::optional<FileKey>& usable = p.baseline.key;  // only a dormant entry gets here
  if (!usable) return {std::move(next), ShipAction::Leave, false, std::nullopt, ConflictKind::UnmanagedFileInTheWay};
  // The file still equals what the dormant entry recorded, so replacing it loses no edit; any
  // other content is reported as Remanage.
  if (p.local.key == *usable) return take(remote, target, std::move(next));
  return {std::move(next), ShipAction::Leave, false, std::nullopt, ConflictKind::Remanage};
}

}  // namespace olvex::instance::modpack_update
