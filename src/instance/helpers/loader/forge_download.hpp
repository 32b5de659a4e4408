#pragma once
// Where a Forge installer jar comes from, and the legacy install profile of old Forge
// installers. The installer jar is taken from the first download source only: from the Forge
// Maven repository by its known path, or from the BMCLAPI mirror, whose download endpoint
// redirects to the file (one request, at most five redirects, the body never read). A legacy
// profile carries the loader's version description inline ("versionInfo") and ships the
// universal jar inside the installer; applying it changes the instance's version JSON in place,
// writes that jar under the libraries folder and queues the other libraries.

#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/installer_jar.hpp"
#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "instance/version/install_profile.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::loader {

// The coordinate of the installer jar's local copy: "net.minecraftforge:forge:{version}-installer".
std::string forge_installer_coordinate(std::string_view loader_version);

// Game version, loader version and branch joined with "-", empty parts left out.
std::string forge_maven_version(std::string_view game_version, const ModLoader& loader);

// Appends the installer jar's download (no fallbacks, no checksum) to `downloads`; nothing on
// failure. `executor` runs the mirror's lookup request.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> add_forge_installer_download(
    boost::asio::any_io_executor executor, std::filesystem::path libraries, tasks::net::SourcePriority sources,
    std::string game_version, ModLoader loader, std::vector<tasks::net::DownloadParam>& downloads,
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

// Takes over "mainClass" and "minecraftArguments", appends a "forge" patch, writes the
// universal jar (installer entry "filePath") to the library path of "path", merges every legacy
// library into both library lists and queues those other than the universal jar. Stops at the
// first error; what was done before stays.
utils::Result<void, utils::OlvexError> apply_legacy_install_profile(
    version::LegacyInstallProfile profile, const InstallerJar& jar, version::McClientInfo& client,
    const ModLoader& loader, const std::filesystem::path& libraries, const tasks::net::SourcePriority& sources,
    std::vector<tasks::net::DownloadParam>& downloads, utils::FileOps& ops = utils::system_file_ops(),
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

}  // namespace olvex::instance::helpers::loader
