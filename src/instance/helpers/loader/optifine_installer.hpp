#pragma once
// The OptiFine installer: OptiFine as a launchwrapper tweak on top of whatever the version JSON
// holds. One call makes one of two steps:
// - fetch: without a usable installer archive in the libraries folder, its download (always
//   from the BMCLAPI mirror) is scheduled as "optifine-installer?<id>";
// - install: the launchwrapper that the archive asks for is copied out of it (or queued for
//   download), OptiFine's libraries, tweak arguments and an "optifine" patch go into the
//   version JSON, which is written, and the launchwrapper download is scheduled as
//   "optifine-libraries?<id>" (a group without tasks is marked finished at once). A version
//   JSON that already carries an "optifine" patch is written back as it was.
// The OptiFine library itself is made by the post-download install, which runs the archive's
// patcher.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/installer_context.hpp"
#include "instance/helpers/loader/loader_records.hpp"
#include "instance/models/instance.hpp"
#include "instance/version/arguments.hpp"
#include "instance/version/client_info.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::loader {

// The coordinates of the installer archive and of the patched library, with the build's
// file name as the version part.
std::string optifine_installer_coordinate(std::string_view filename);
std::string optifine_library_coordinate(std::string_view filename);

// The record's version split at its last "_": "HD_U_I6" gives type "HD_U" and patch "I6"; a
// version without "_" is all type, with an empty patch.
std::pair<std::string, std::string> split_optifine_version(std::string_view version);

// Appends the installer archive's download from the mirror, "{game}/{type}/{patch}" under its
// OptiFine base, each text one path segment.
utils::Result<void, utils::OlvexError> optifine_installer_download_info(
    const std::filesystem::path& libraries, std::string_view game_version, const OptiFineResourceInfo& build,
    std::vector<tasks::net::DownloadParam>& downloads,
    const utils::addresses::Endpoints& table = utils::addresses::endpoints());

// The position of the first argument whose first value is "--launchTarget".
std::optional<std::size_t> find_launch_target_argument(const std::vector<version::ArgumentsItemDefault>& game);

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> optifine_installer(InstallerContext context,
                                                                                   tasks::net::SourcePriority sources,
                                                                                   Instance instance,
                                                                                   version::McClientInfo client);

}  // namespace olvex::instance::helpers::loader
