#pragma once
// What a publish offers by default: the instance's files folded by letter case, the paths of
// the last release that are gone ("ghosts"), the rules to propose, the files that stay published
// under a folder rule and those published once; with the checks a publish selection passes.
// Paths compare in their full Unicode lower-case form. Pure: nothing here touches a file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/ignore_records.hpp"
#include "instance/modpack_update/journal_records.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/codec/declare.hpp"
#include "utils/result.hpp"

namespace olvex::json {
class Value;
}

namespace olvex::instance::modpack_update {

// The line's latest published version as its manifest tells it; other members are ignored.
struct PreviousRelease {
  std::vector<PreviousFile> files;
  std::vector<RemoteRule> rules;
  bool rules_manifest = false;
  std::optional<std::string> version_id;
  std::optional<std::string> project_id;
  friend bool operator==(const PreviousRelease&, const PreviousRelease&) = default;
};
OLVEX_RECORD_DECLARE(PreviousRelease)

// The manifest must be an object (the record's positional array form is not a manifest). Only
// the text form can tell a member given twice.
json::JsonResult<PreviousRelease> previous_release_from_text(std::string_view manifest);
json::JsonResult<PreviousRelease> previous_release_from_value(const json::Value& manifest);

struct CandidateRule {
  std::string path;
  RuleKind kind = RuleKind::File;
  friend bool operator==(const CandidateRule&, const CandidateRule&) = default;
};

// The path as found on disk, without a ".disabled" suffix.
struct PublishTreeFile {
  std::string path;
  // Only the ".disabled" form exists.
  bool disabled = false;
  // More than one file on disk folds onto this path.
  bool conflict = false;
  friend bool operator==(const PublishTreeFile&, const PublishTreeFile&) = default;
};
OLVEX_RECORD_DECLARE(PublishTreeFile)

struct PublishTreeGhost {
  std::string path;
  RuleKind kind = RuleKind::File;
  friend bool operator==(const PublishTreeGhost&, const PublishTreeGhost&) = default;
};
OLVEX_RECORD_DECLARE(PublishTreeGhost)

struct PublishDefaults {
  std::vector<PublishTreeFile> files;
  std::vector<PublishTreeGhost> ghosts;
  std::vector<RemoteRule> rules;
  // Lower-case paths in byte order, no duplicates.
  std::vector<std::string> included;
  std::vector<std::string> once;
  friend bool operator==(const PublishDefaults&, const PublishDefaults&) = default;
};

// A change entry of the publish tree; absent values are written as null.
struct PublishTreeChange {
  std::string path;
  ChangeClass kind = ChangeClass::Modified;
  std::optional<std::string> previous_sha1;
  std::optional<std::uint64_t> previous_size;
  std::optional<std::uint64_t> local_size;
  bool local_ignored = false;
  std::optional<std::string> previous_version_id;
  std::optional<std::string> previous_project_id;
  friend bool operator==(const PublishTreeChange&, const PublishTreeChange&) = default;
};
OLVEX_RECORD_DECLARE(PublishTreeChange)

// One entry of the selection the pages send with a publish.
struct PublishFile {
  std::string path;
  bool disabled = false;
  bool once = false;
  friend bool operator==(const PublishFile&, const PublishFile&) = default;
};
OLVEX_RECORD_DECLARE(PublishFile)

PublishDefaults publish_default_files(const std::vector<std::string>& scanned,
                                      const std::optional<PreviousRelease>& previous,
                                      const std::vector<CandidateRule>& candidates);

// The same over paths already folded (`folded[i]` the full lower-case form of `scanned[i]`),
// with what the change scan of the tree takes from it: the lower-case form of each file's path
// and the place in `scanned` of the variant the file is found as (its ".disabled" path for one
// present only so).
struct FoldedDefaults {
  PublishDefaults defaults;
  std::vector<std::string> keys;
  std::vector<std::size_t> places;
};
FoldedDefaults publish_default_files(const std::vector<std::string>& scanned, std::vector<std::string> folded,
                                     const std::optional<PreviousRelease>& previous,
                                     const std::vector<CandidateRule>& candidates);

bool is_default_selected(const PublishDefaults& defaults, std::string_view path);

// The longest "dir" rule whose path and a "/" begin `path`; the later of equally long ones.
const RemoteRule* dir_rule_for_path(const std::vector<RemoteRule>& rules, std::string_view path);

// Kinds other than exactly "dir" and "file" give none.
std::optional<CandidateRule> candidate_rule_from_entry(std::string path, std::string_view kind);

// Not a ".disabled" file, not one of the launcher's own files, nothing under ".olvex-update".
bool is_publishable_path(std::string_view path, std::string_view version_name);

struct SplitSelection {
  std::vector<PublishFile> publishable;
  std::vector<std::string> refused;
};
SplitSelection split_publish_selection(const std::vector<PublishFile>& selection, std::string_view version_name);

// "<path> 被重复选择" for the first path chosen a second time, letter case aside.
utils::Result<void, std::string> check_duplicate_selection(const std::vector<PublishFile>& selection);

struct PublishedEntry {
  std::string path;
  std::string sha1;
  std::uint64_t size = 0;
};
// The published copy of a text file for the file diff: the first entry with the same path and
// SHA-1 (ASCII case aside) within the text size limit; none for a file that is no mergeable
// text, missing or too large locally.
std::optional<std::size_t> find_text_base_entry(std::string_view path, std::string_view sha1, bool local_exists,
                                                std::uint64_t local_size, const std::vector<PublishedEntry>& entries);

PreviousFile new_release_file(std::string path, std::string sha1, std::uint64_t size, bool disabled);

}  // namespace olvex::instance::modpack_update
