#pragma once
// Replacing an instance's mod loader by another kind or version. The version JSON is rebuilt
// from its base game patch (every trace of the old loader goes), the new loader is put on with
// install_mod_loader, and the version JSON and the instance's record are saved before the
// downloads are scheduled as the group "change-mod-loader?<kind> <version>". In an isolated game
// directory that leaves or re-installs Fabric, the old Fabric API jars are deleted once the new
// loader has been put on. Forge and NeoForge are only recorded (NotDownloaded, their installer
// jar queued); the life-cycle installs them from the next rescan on. The instance map and the
// OptiFine record are left as they are.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/loader_records.hpp"
#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers::loader {

inline constexpr std::string_view kChangeModLoaderGroup = "change-mod-loader";

// "fabric-api-*.jar" or "quilted-fabric-api-*.jar", letter case ignored.
bool is_fabric_api_jar_name(std::string_view name) noexcept;

// Deletes the Fabric API jars directly in `mods` (a missing or unreadable folder has none). The
// first that cannot be deleted ends it: "Failed to remove <name>: <error>".
utils::Result<void, std::string> remove_fabric_api_jars(const std::filesystem::path& mods);

// The version JSON of the game alone, to put a loader on: the base patch with the current id,
// "jar" the instance name, the current "javaVersion", "clientVersion" the game version and the
// base patch as the only patch. None for a version JSON that cannot take a change (a component
// profile, or no patches).
std::optional<version::McClientInfo> rebuilt_version_json(const version::McClientInfo& current, const Instance& instance);

// The instance's loader record for a picked loader version.
ModLoader new_loader_record(const ModLoaderResourceInfo& picked);

// True, or "INSTANCE_NOT_FOUND_BY_ID" / "NOT_SUPPORT_CHANGE_MOD_LOADER".
boost::asio::awaitable<utils::Result<bool, utils::OlvexError>> check_change_mod_loader_availablity(
    shell::AppHandle app, std::string instance_id);

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> change_mod_loader(shell::AppHandle app,
                                                                                 std::string instance_id,
                                                                                 ModLoaderResourceInfo new_mod_loader,
                                                                                 std::optional<bool> install_fabric_api);

}  // namespace olvex::instance::helpers::loader
