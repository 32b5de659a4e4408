#pragma once
// The NeoForge installer, in the two steps of the Forge installer: without a usable installer
// jar its download (from every source, in the configured order) is scheduled as
// "loader-installer?<id>"; with it, the jar's Maven tree and client patch are unpacked, the
// install profile is resolved into the version folder, the NeoForge version JSON is merged into
// the instance's (main class, libraries, arguments, a "neoforge" patch) and written, and the
// libraries are scheduled as "neoforge-libraries?<id>". Every download is tried from each
// source with up to ten resumable attempts and carries the artifact's checksum when the version
// JSON gives one. A version JSON that already carries a "neoforge" patch is written back as it
// was.

#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/installer_context.hpp"
#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::loader {

// Appends the installer jar's download to `downloads`.
utils::Result<void, utils::OlvexError> queue_neoforge_installer_download(
    const std::filesystem::path& libraries, const tasks::net::SourcePriority& sources, std::string_view loader_version,
    std::vector<tasks::net::DownloadParam>& downloads,
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> neoforge_installer(InstallerContext context,
                                                                                   tasks::net::SourcePriority sources,
                                                                                   Instance instance,
                                                                                   version::McClientInfo client);

}  // namespace olvex::instance::helpers::loader
