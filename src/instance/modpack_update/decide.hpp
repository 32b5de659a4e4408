#pragma once
// The one decision an update makes for each path: what happens to the file on disk, what the
// next baseline records for it, and whether the player must be asked. Pure: the same policy
// always gives the same outcome.

#include <cstdint>
#include <optional>
#include <string>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan_records.hpp"

namespace olvex::instance::modpack_update {

// A path on disk: neither name, its own name, its ".disabled" twin, or both. Only regular files
// count.
struct LocalFileState {
  enum class Kind { Absent, Plain, Disabled, Both };
  Kind kind = Kind::Absent;
  // Plain and Both: the file under the path; Disabled: the twin.
  FileKey key;
  // Both: the twin.
  FileKey twin;

  static LocalFileState absent() { return {}; }
  static LocalFileState plain(FileKey key) { return {Kind::Plain, std::move(key), {}}; }
  static LocalFileState disabled(FileKey key) { return {Kind::Disabled, std::move(key), {}}; }
  static LocalFileState both(FileKey key, FileKey twin) { return {Kind::Both, std::move(key), std::move(twin)}; }
  bool present() const noexcept { return kind != Kind::Absent; }
  // A Both file counts as the enabled one.
  bool is_disabled() const noexcept { return kind == Kind::Disabled; }
  friend bool operator==(const LocalFileState&, const LocalFileState&) = default;
};

struct BaselineStanding {
  enum class Kind { Absent, Managed, Dormant };
  Kind kind = Kind::Absent;
  // Always set for Managed; for Dormant only when the entry recorded a content.
  std::optional<FileKey> key;
  bool disabled = false;
  friend bool operator==(const BaselineStanding&, const BaselineStanding&) = default;
};

// A managed entry without a digest stands as dormant without key.
BaselineStanding baseline_standing(const BaselineFile* entry);

struct RemoteFacts {
  FileKey key;
  // Counts only when the release carries a rules manifest.
  bool once = false;
  // Only when the release declares its disabled flags authoritative.
  std::optional<bool> disabled;
  friend bool operator==(const RemoteFacts&, const RemoteFacts&) = default;
};

enum class PathRule { Managed, Ignore, Delete, None };

struct ShipPolicy {
  LocalFileState local;
  BaselineStanding baseline;
  std::optional<RemoteFacts> remote;
  bool ignored_whole = false;
  bool ignored_added = false;
  PathRule kind = PathRule::None;
};

enum class ShipAction { Take, Toggle, Delete, Retire, Leave };

struct NextBaseline {
  enum class Kind { Keep, Drop, Set };
  Kind kind = Kind::Keep;
  BaselineFile entry;  // Set only
  friend bool operator==(const NextBaseline&, const NextBaseline&) = default;
};

struct ShipOutcome {
  NextBaseline next_baseline;
  ShipAction action = ShipAction::Leave;
  // The state the file gets for Take and Toggle.
  bool disabled = false;
  // The release's key, for Take.
  std::optional<FileKey> shipped;
  std::optional<ConflictKind> conflict;
  friend bool operator==(const ShipOutcome&, const ShipOutcome&) = default;
};

// A Managed policy without remote facts is a programming error ("a ship policy carries the
// remote key").
ShipOutcome decide_ship(const std::string& path, const ShipPolicy& policy);

}  // namespace olvex::instance::modpack_update
