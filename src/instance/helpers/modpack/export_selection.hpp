#pragma once
// Which files of an instance take part in a modpack export and in the channel's work: the
// launcher's own files, the folders and names no pack carries (caches, logs, other launchers'
// files), the entries a new export selects by default, and the check an export request passes
// before anything is read.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "instance/helpers/modpack/export_options.hpp"
#include "instance/models/instance_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::modpack {

// The launcher's own files at the top of an instance folder, ASCII case ignored:
// "olvexcfg.json", "install_profile.json", the side files, the baseline, and the version's
// "<name>.json" and "<name>.jar". A path with a folder in front never is one.
bool is_launcher_managed_file(std::string_view relative, std::string_view version_name);

// A relative "/"-separated path that the filtered walk leaves out: an exact name of the
// exclusion set, a launcher file, the temporary file of a save (of the atomic writer's form, at
// any depth), or a match of one of the exclusion patterns.
bool is_excluded_instance_path(std::string_view relative, std::string_view version_name);

// Walks `root` without following links below it and calls `visit` with each kept entry's
// relative path ("" for the root) and whether it is a folder; an excluded folder is not
// entered. The walker's errors end the walk and are returned.
utils::Result<void, std::string> walk_instance_files(
    const std::filesystem::path& root, std::string_view version_name,
    const std::function<void(const std::string& relative, bool is_folder)>& visit);

// What a walk does with a folder it cannot open or an entry it cannot look at.
enum class UnreadableEntries { EndWalk, Skip };

// The same walk started at `start`, a "/"-separated folder below `root` ("" for `root`
// itself), that reports each kept entry's type as the folder gives it (a link is a symlink,
// never its target); relative paths stay relative to `root`, so the exclusions apply as in a whole walk.
// With Skip, only a `root` that cannot be looked at fails; whatever else cannot be read is left
// out and the walk goes on. Links are never entered, so a link loop cannot hold the walk.
utils::Result<void, std::string> walk_instance_subtree(
    const std::filesystem::path& root, std::string_view start, std::string_view version_name,
    UnreadableEntries unreadable,
    const std::function<void(const std::string& relative, std::filesystem::file_type type)>& visit);

// One entry as the walk meets it: besides its relative path and type, its name in its folder
// (the path's last part before "\\" reads as "/").
struct WalkedEntry {
  const std::string& relative;
  std::filesystem::file_type type;
  const char* name;
};

// walk_instance_subtree for a folder whose name on disk (`start_on_disk`) and in the walk's
// paths (`start_relative`: "\\" reads as "/") may differ; a visit that answers false keeps the
// walk out of that folder.
utils::Result<void, std::string> walk_instance_entries(
    const std::filesystem::path& root, std::string_view start_on_disk, std::string_view start_relative,
    std::string_view version_name, UnreadableEntries unreadable,
    const std::function<bool(const WalkedEntry& entry)>& visit);

// The entry of the default selection that a listed file belongs to: the entry itself when the
// path is one, or the folder entry it lies under ("saves" for saves/World/level.dat); empty
// when the file is not selected by default.
std::string default_selection_entry(std::string_view relative);

// Not empty, not "." or "..", only ASCII letters, digits, "+", "-", "." and "_".
bool is_safe_multimc_name(std::string_view name);

// The plain loader version in an installed loader's version text: "1.20.1-forge-47.2.0" gives
// "47.2.0", "neoforge-21.1.5" gives "21.1.5", "0.16.9+build.1" gives "0.16.9". Text of
// white space only is kept as given.
std::string normalize_loader_version(std::string_view stored);

// In this order: the name trimmed is empty (InvalidNameError), the version trimmed is empty
// (ModpackManifestParseError), the version folder cannot be looked at (FileNotFoundError), a
// Modrinth export of a component instance (ModpackExportComponentInstance).
utils::Result<void, InstanceError> check_export_request(const std::filesystem::path& version_folder,
                                                        const ExportModpackOptions& options);

}  // namespace olvex::instance::helpers::modpack
