#pragma once
// An instance's files as a modpack sees them: every file a pack could take (the export
// exclusions and the version's own files left out), the ones a new pack leaves unticked, and
// the default-selection entries those fall under.

#include <compare>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/misc/walked_files.hpp"
#include "instance/models/instance_error.hpp"
#include "utils/codec/declare.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::misc {

// One default-selection entry that listed files fall under: "saves" with kind "dir" for
// saves/World/level.dat, "options.txt" with kind "file" for the file itself.
struct ModpackFileEntry {
  std::string path;
  std::string kind;
  friend auto operator<=>(const ModpackFileEntry&, const ModpackFileEntry&) = default;
};
OLVEX_RECORD_DECLARE(ModpackFileEntry)

struct ModpackFileListing {
  std::vector<std::string> all;        // byte order
  std::vector<std::string> unchecked;  // byte order
  std::vector<ModpackFileEntry> suggested;  // by path, then kind; each once
  friend bool operator==(const ModpackFileListing&, const ModpackFileListing&) = default;
};
OLVEX_RECORD_DECLARE(ModpackFileListing)

// The folders the update's change lists look at, in this order.
inline constexpr std::string_view kContentSubRoots[] = {"mods", "resourcepacks", "shaderpacks"};

// Walks `instance_dir` (or, given `sub_roots`, each of those folders below it in turn) without
// following links. A file whose name without its last extension is `instance_name` is left out
// at any depth (".N" is its own stem, so it stays), and so is a path that is not UTF-8.
// Folders and entries that cannot be read, and missing sub-roots, are skipped; only an instance
// folder that cannot be looked at fails, with "FILE_NOT_FOUND_ERROR". Blocking.
utils::Result<ModpackFileListing, InstanceError> list_instance_files(
    const std::filesystem::path& instance_dir, std::string_view instance_name,
    std::optional<std::span<const std::string_view>> sub_roots = std::nullopt);

// One look at each of `paths` (a listing's `all`) below `instance_dir`, spread over jobs of the
// blocking pool: what each is, in the order of `paths` (none for a link, or a file gone by
// then). Fails only with the text of a lost job.
boost::asio::awaitable<utils::Result<std::vector<std::optional<WalkedMeta>>, std::string>> look_at_listed_files(
    std::filesystem::path instance_dir, std::shared_ptr<const std::vector<std::string>> paths);

// A listing with the full lower-case form of each path: `folded[i]` belongs to `listing.all[i]`.
struct FoldedListing {
  ModpackFileListing listing;
  std::vector<std::string> folded;
};

// list_instance_files of the whole instance on the blocking pool: each folder at the top is
// walked on a job of its own. The same lists in the same order, whatever order the jobs end in.
// The outer failure is the text of a lost job.
boost::asio::awaitable<utils::Result<utils::Result<FoldedListing, InstanceError>, std::string>>
list_instance_files_on_pool(std::filesystem::path instance_dir, std::string instance_name);

// The name before its last "."; a name without one, or whose only "." leads, is its own stem.
std::string_view file_stem(std::string_view file_name) noexcept;

}  // namespace olvex::instance::helpers::misc
