#pragma once
// Putting a chosen loader onto an instance's version JSON: Fabric completely (its installer),
// Forge and NeoForge only by queueing their installer jar (their installers take over at the
// next instance rescan). Every other kind is refused with "UNSUPPORTED_MOD_LOADER" and nothing
// changes. The caller owns the version JSON and the download list and schedules the list; the
// install writes the version JSON only where the set-up names its file.

#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/fabric_installer.hpp"
#include "instance/version/client_info.hpp"
#include "tasks/task_records.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::loader {

// The install status a newly chosen loader is recorded with: Installed for Unknown and Fabric
// (nothing left to do once their downloads ran), NotDownloaded for every other kind.
ModLoaderStatus initial_loader_status(ModLoaderType type) noexcept;

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> install_mod_loader(
    shell::AppHandle app, LoaderSetUp setup, version::McClientInfo& client, std::vector<tasks::PTaskParam>& downloads);

}  // namespace olvex::instance::helpers::loader
