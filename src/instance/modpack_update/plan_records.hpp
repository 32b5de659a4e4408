#pragma once
// The records an update plan is made of: what happens to each file, where the player's edits
// and the release collide, the merge regions left open, component and loader changes, the
// player's answer to a conflict, and the optional files of a release.
//
// The compact writing of "changes", "conflicts" and "autoMerged" is hashed into the plan's
// fingerprint, so it is canonical: keys in declared order, null for an absent optional value,
// "restored" left out exactly when false, no white space.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::instance::modpack_update {

// The content key of a file: SHA-1 (hexadecimal, not checked for form) and size.
struct FileKey {
  std::string sha1;
  std::uint64_t size = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};
OLVEX_RECORD_DECLARE(FileKey)

enum class ChangeKind { Add, Update, Delete, Disable, Enable, Retire };
OLVEX_ENUM_DECLARE(ChangeKind)

struct FileChange {
  std::string path;
  ChangeKind kind = ChangeKind::Add;
  std::optional<FileKey> remote;
  std::optional<std::uint64_t> local_size;
  bool restored = false;
  friend bool operator==(const FileChange&, const FileChange&) = default;
};
OLVEX_RECORD_DECLARE(FileChange)

enum class ConflictKind {
  ModifiedLocallyChangedRemotely,
  ModifiedLocallyRemovedRemotely,
  DeletedLocallyChangedRemotely,
  UnmanagedFileInTheWay,
  Remanage,
};
OLVEX_ENUM_DECLARE(ConflictKind)

// One region of a three-way line merge left open. Spans are zero-based, end exclusive; an
// empty base span marks lines both sides inserted at the same place.
struct MergeConflict {
  std::uint64_t base_start = 0;
  std::uint64_t base_end = 0;
  std::vector<std::string> base;
  std::vector<std::string> local;
  std::vector<std::string> remote;
  friend bool operator==(const MergeConflict&, const MergeConflict&) = default;
};
OLVEX_RECORD_DECLARE(MergeConflict)

struct Conflict {
  std::string path;
  ConflictKind kind = ConflictKind::ModifiedLocallyChangedRemotely;
  std::optional<FileKey> baseline;
  std::optional<FileKey> local;
  std::optional<FileKey> remote;
  std::optional<bool> remote_disabled;
  std::optional<bool> local_disabled;
  std::vector<MergeConflict> hunks;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};
OLVEX_RECORD_DECLARE(Conflict)

// A MultiMC component whose version changes; none for "from" when the release adds it, for
// "to" when it drops it.
struct ComponentChange {
  std::string uid;
  std::optional<std::string> from;
  std::optional<std::string> to;
  friend bool operator==(const ComponentChange&, const ComponentChange&) = default;
};
OLVEX_RECORD_DECLARE(ComponentChange)

struct LoaderChange {
  BaselineLoader from;
  BaselineLoader to;
  friend bool operator==(const LoaderChange&, const LoaderChange&) = default;
};
OLVEX_RECORD_DECLARE(LoaderChange)

enum class ConflictResolution { KeepLocal, TakeRemote };
OLVEX_ENUM_DECLARE(ConflictResolution)

struct OptionalFile {
  std::string key;
  std::string path;
  std::string name;
  friend bool operator==(const OptionalFile&, const OptionalFile&) = default;
};
OLVEX_RECORD_DECLARE(OptionalFile)

// Log forms: "ModifiedLocallyChangedRemotely", "KeepLocal", ...
std::string_view conflict_kind_log_name(ConflictKind kind) noexcept;
std::string_view conflict_resolution_log_name(ConflictResolution resolution) noexcept;
// FileKey { sha1: "…", size: 5 }; an absent key logs as "None", a present one as "Some(…)".
std::string file_key_log_text(const FileKey& key);
std::string file_key_log_text(const std::optional<FileKey>& key);
// BaselineLoader { loader_type: Fabric, version: "" }
std::string baseline_loader_debug_text(const BaselineLoader& loader);
// LoaderChange { from: …, to: … }; an optional one as "None" or "Some(…)".
std::string loader_change_debug_text(const LoaderChange& change);
std::string loader_change_debug_text(const std::optional<LoaderChange>& change);

}  // namespace olvex::instance::modpack_update
