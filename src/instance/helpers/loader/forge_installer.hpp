#pragma once
// The Forge installer (Forge and LegacyForge alike; the installer jar's contents decide which
// profile form the install follows). One call makes one of two steps:
// - fetch: without a usable installer jar in the libraries folder, the jar's download is
//   scheduled as the group "loader-installer?<id>" and nothing is written;
// - install: with the jar there, its files are unpacked, the install profile is resolved into
//   the version folder (modern jars) or the legacy profile applied, the jar's version JSON is
//   merged into the instance's with a "forge" patch and written, and the libraries are
//   scheduled as "forge-libraries?<id>". A version JSON that already carries a "forge" patch
//   is written back as it was.
// No Java program runs here: the processors run in the post-download install.

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/installer_context.hpp"
#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::loader {

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> forge_installer(InstallerContext context,
                                                                                tasks::net::SourcePriority sources,
                                                                                Instance instance,
                                                                                version::McClientInfo client);

}  // namespace olvex::instance::helpers::loader
