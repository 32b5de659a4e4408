#pragma once
// The file operations a commit performs, derived from a prepared update and the player's
// answers to its conflicts.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/prepared_update.hpp"

namespace olvex::instance::modpack_update {

struct FileChoice {
  std::string path;
  // The names a deletion removes; empty for every other choice.
  std::vector<std::string> deletion_list;
  // What to write; none deletes (or, with toggle_only, keeps the content).
  std::optional<FileKey> content;
  // The file ends up in its ".disabled" form.
  bool disabled = false;
  // Only the disabled state changes.
  bool toggle_only = false;
  // The content is the text merge, not the remote file.
  bool merged = false;
  friend bool operator==(const FileChoice&, const FileChoice&) = default;
};

// The answer for hunk n of a text conflict ("<path>#<n>"); take-remote when unanswered.
ConflictResolution resolution_for_hunk(const ResolutionMap& resolutions, const std::string& path, std::size_t hunk);

// The changes and auto-merged entries (retirements left out), then the conflicts by their
// answers, sorted by path (bytes; stable, so equal paths keep that order).
std::vector<FileChoice> plan_file_choices(const PreparedUpdate& prepared, const ResolutionMap& resolutions);

}  // namespace olvex::instance::modpack_update
