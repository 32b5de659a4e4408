#pragma once
// Replacing the mod loader of an existing instance for the modpack flows (an update or a campus
// install whose release changes the loader). Fabric is put on at once, its libraries in a task
// group "change-mod-loader?Fabric <version>"; Forge and NeoForge are only recorded
// (NotDownloaded, their installer jar queued in that group) and the caller learns through its
// host's pending flag that the loader life-cycle still has to install them. The version JSON is
// rebuilt from the game's own patch, then saved before the instance's record; nothing is written
// before that. The instance map is left as it is: the next refresh reads the record.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/loader_records.hpp"
#include "instance/models/instance.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::loader_lifecycle {

// The object through which a modpack flow acts on the one instance it serves.
class LoaderInstallHost {
 public:
  virtual ~LoaderInstallHost() = default;
  virtual shell::AppHandle app() const = 0;
  virtual std::string instance_id() const = 0;
  // Set when the new loader still waits for its installation by the life-cycle.
  virtual std::atomic<bool>& loader_install_pending() = 0;
};

// What the loader code needs of the loader version lists (resource platforms), as a managed-state
// slot that the set-up fills: the versions of a loader kind for a game version.
struct LoaderVersionLookup {
  std::function<boost::asio::awaitable<utils::Result<std::vector<loader::ModLoaderResourceInfo>, utils::OlvexError>>(
      shell::AppHandle app, std::string game_version, ModLoaderType kind)>
      list;
};

// A pack's or an instance's loader checked against the version list of its kind for the game
// version: the list entry whose version is exactly the record's (same bytes, no prefix or case
// folding) gives the record its branch (none when the entry has none); kind, status and version
// stay. "MOD_LOADER_VERSION_PARSE_ERROR" when the list has no such entry, the list's error
// unchanged when it cannot be fetched ("NO_DOWNLOAD_API" for kinds without a list, and without
// the lookup slot).
boost::asio::awaitable<utils::Result<ModLoader, utils::OlvexError>> resolve_modpack_loader(std::string game_version,
                                                                                         ModLoader loader,
                                                                                         shell::AppHandle app);

// Errors: the instance lookup's ("INSTANCE_NOT_FOUND_BY_ID", poisoned lock), the version lookup's
// for Forge and NeoForge, the version JSON's read error, "NOT_SUPPORT_CHANGE_MOD_LOADER" (a
// component profile or no patches), "UNSUPPORTED_MOD_LOADER" (every kind but Fabric, Forge and
// NeoForge), the loader installer's, the version JSON's write error, "FILE_CREATION_FAILED" (the
// record), the scheduler's. The lookup rescans the game directories on a miss, so the caller
// holds the loader life-cycle guard.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> install_mod_loader_into_instance(LoaderInstallHost& host,
                                                                                               ModLoaderType kind,
                                                                                               std::string version);

}  // namespace olvex::instance::helpers::loader_lifecycle
