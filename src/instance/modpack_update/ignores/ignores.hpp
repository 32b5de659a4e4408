#pragma once
// The player's ignored local changes, "ignores.json" in ".olvex-update": whole files, line
// regions of text files, and added files not to be reported. An entry counts only while the
// baseline still records the content it was made against.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "instance/modpack_update/decide.hpp"
#include "instance/modpack_update/ignore_records.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/json/json_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::uint32_t kIgnoresSchema = 2;

struct Ignores {
  std::uint32_t schema = kIgnoresSchema;
  IgnoreFiles files;
  // Byte order, no duplicates.
  std::set<std::string> added;
  friend bool operator==(const Ignores&, const Ignores&) = default;
};

std::filesystem::path ignores_path(const std::filesystem::path& instance_dir);

// Never fails: a missing, unreadable or malformed file, or another schema, is the empty record.
Ignores read_ignores(const std::filesystem::path& instance_dir);

// The indented form, two spaces a level, no final line end; an invalid-data error when a text
// cannot be written as JSON.
utils::Result<std::string, utils::IoError> ignores_file_bytes(const Ignores& ignores);

// {"schema":…,"files":{path:{"baseSha1","whole","regions"}},"added":[…]} without white space,
// paths in byte order; the form the plan hash is fed.
json::JsonResult<std::string> ignores_compact_json(const Ignores& ignores);

// An empty record deletes the file (a missing one is fine); otherwise the file is replaced
// whole through a temporary file and a rename, so a crash leaves the old or the new record.
// Failures carry a file fault with the instance directory as root.
utils::Result<void, utils::IoError> write_ignores(const std::filesystem::path& instance_dir, const Ignores& ignores,
                                                  utils::FileOps& ops = utils::system_file_ops());

// The record restricted to entries whose path is a non-dormant baseline file with the same
// SHA-1; whole entries lose their regions, other entries keep their valid regions normalised
// and are dropped when none is left.
Ignores effective_ignores(const Ignores& ignores, const std::vector<BaselineFile>& baseline);
Ignores apply_ignores(const std::filesystem::path& instance_dir, const std::vector<BaselineFile>& baseline);

// Sorted by (start, end); overlapping and touching regions merged.
std::vector<Region> normalize_regions(std::vector<Region> regions);

// The local text with every ignored edit put back to its base lines, keeping the local byte
// order mark, line ends and a properties header line; none when nothing is ignored or a text
// is missing or not text.
std::optional<std::string> revert_ignored_changes(const std::filesystem::path& instance_dir,
                                                  const std::string& relative, const IgnoreEntry& entry,
                                                  const LocalFileState& state);

}  // namespace olvex::instance::modpack_update
