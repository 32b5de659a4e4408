#pragma once
// Ignored local changes ("ignores.json"), the change detail with its line diffs, and memory
// suggestions. Only Region and IgnoreEntry are read; the others are written for the pages.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/plan_records.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::json {
class Value;
}

namespace olvex::instance::modpack_update {

// Zero-based lines of the old side, end exclusive; start == end marks a place between lines.
struct Region {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const Region&, const Region&) = default;
};
OLVEX_RECORD_DECLARE(Region)

struct IgnoreEntry {
  std::string base_sha1;
  bool whole = false;
  std::vector<Region> regions;
  friend bool operator==(const IgnoreEntry&, const IgnoreEntry&) = default;
};
OLVEX_RECORD_DECLARE(IgnoreEntry)

// "files" of "ignores.json": by path in byte order; a path given twice keeps the later entry.
using IgnoreFiles = std::map<std::string, IgnoreEntry>;

// The optional "range" argument of the ignore commands: absent or null is none (the whole
// file), an object or an array of exactly two elements a Region.
json::JsonResult<std::optional<Region>> range_argument(const json::Value* range);

struct IgnoreListRegion {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::vector<std::string> base_lines;
  std::vector<std::string> local_lines;
};
OLVEX_RECORD_DECLARE(IgnoreListRegion)

struct IgnoreListEntry {
  std::string path;
  std::string base_sha1;
  bool whole = false;
  std::vector<IgnoreListRegion> regions;
  // An ignored file the player added, not a change of a channel file.
  bool added = false;
};
OLVEX_RECORD_DECLARE(IgnoreListEntry)

enum class DiffLineKind { Context, Add, Delete };
OLVEX_ENUM_DECLARE(DiffLineKind)

// Numbers count from 1; "edit" indexes the hunk's edits and is left out for context lines.
struct DiffLine {
  DiffLineKind kind = DiffLineKind::Context;
  std::optional<std::uint64_t> old_number;
  std::optional<std::uint64_t> new_number;
  std::string text;
  std::optional<std::uint64_t> edit;
};
OLVEX_RECORD_DECLARE(DiffLine)

struct DiffHunk {
  std::uint64_t old_start = 0;
  std::uint64_t old_lines = 0;
  std::uint64_t new_start = 0;
  std::uint64_t new_lines = 0;
  std::vector<DiffLine> lines;
  std::vector<Region> edits;
};
OLVEX_RECORD_DECLARE(DiffHunk)

enum class ChangeClass { Modified, Deleted, Toggled, OnceChanged, Added, AddedExcluded };
OLVEX_ENUM_DECLARE(ChangeClass)

enum class NoDiffReason { NotTextType, TooLarge, Binary, NotUtf8, BaseMissing, BothVariants };
OLVEX_ENUM_DECLARE(NoDiffReason)

// Members that are none are left out.
struct FileDiffDetail {
  std::string path;
  ChangeClass change_class = ChangeClass::Modified;
  bool counted = false;
  std::optional<RuleState> rule;
  std::optional<std::uint64_t> size;
  std::optional<FileKey> baseline;
  std::optional<FileKey> local;
  std::optional<std::vector<DiffHunk>> hunks;
  std::optional<NoDiffReason> no_diff;
  bool toggled = false;
  bool disabled = false;
};
OLVEX_RECORD_DECLARE(FileDiffDetail)

enum class MemorySource { Global, Instance, Auto };
OLVEX_ENUM_DECLARE(MemorySource)

struct MemorySuggestionItem {
  std::string instance_id;
  std::string pack_name;
  std::uint32_t suggested_mb = 0;
  std::uint32_t capped_mb = 0;
  std::uint64_t total_mb = 0;
  std::uint32_t current_mb = 0;
  MemorySource current_source = MemorySource::Global;
};
OLVEX_RECORD_DECLARE(MemorySuggestionItem)

// The smaller of the suggestion and 90 percent of the machine's memory (rounded down), but
// at least 256.
std::uint32_t capped_memory_mb(std::uint32_t suggested_mb, std::uint64_t total_mb) noexcept;

}  // namespace olvex::instance::modpack_update
