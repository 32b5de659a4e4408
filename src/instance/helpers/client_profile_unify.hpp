#pragma once
// Bringing one instance folder into its one consistent form before it enters the instance map:
// the folder, its client jar and its version JSON carry the version JSON's id; the folder has
// its record (its "olvexcfg.json", or what can be recovered of a broken one, or the default);
// pending Forge, NeoForge and OptiFine installs are resumed; the loader and the game version are
// recognised from the version files; a default icon is filled in; a modded instance that is
// isolated has its isolation locked; and the record is saved (a file that already holds exactly
// those bytes is left alone).
//
// Runs inside a refresh, under the loader life-cycle guard, one folder at a time.

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers {

// The log target of the discovery, refresh and unification lines.
inline constexpr std::string_view kMiscLogTarget = "app_lib::instance::helpers::misc";

// What the scan found: a folder directly inside "versions" with both of its files.
struct InstanceFolder {
  std::filesystem::path folder;
  std::filesystem::path client_jar;    // <folder>/<name>.jar
  std::filesystem::path version_json;  // <folder>/<name>.json
  std::string name;                    // the folder's name
};

// The page-relative default icon of a loader kind.
std::string_view default_instance_icon(ModLoaderType type) noexcept;

// The isolation lock the record ends with: kept when set; set when the instance is modded (a
// modpack version or origin, a recognised loader, an OptiFine record) and isolated by its
// effective game settings (its own when it uses and has them, else the global ones; a poisoned
// configuration lock counts as not isolated).
bool locks_isolation(const shell::AppHandle& app, const Instance& record);

// The record as saved; none when the folder is left out (the reason is logged here: a version
// JSON that does not load, a name that cannot be given to the folder); or an error's text (the
// client jar could not be read, the record could not be saved, the configuration's lock is
// poisoned while an install is resumed), which the scan logs.
//
// `recover` (only the start-up refresh): loader and OptiFine installs left downloading or
// installing by an earlier run are marked failed.
boost::asio::awaitable<utils::Result<std::optional<Instance>, std::string>> client_profile_unify(
    shell::AppHandle app, InstanceFolder found, bool recover);

}  // namespace olvex::instance::helpers
