#pragma once
// The files a CurseForge or Modrinth pack lets the user leave out, for an archive on the
// network and for one on disk. The network archive is read by range requests (its directory
// and one or two manifest entries); only when that fails is it downloaded whole, into a folder
// of this call in the system's temporary directory that is gone again before the answer.

#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/plan_records.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::modpack {
class ModpackManifest;
}

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::resource::commands {

using OptionalFiles = std::vector<instance::modpack_update::OptionalFile>;

// A manifest entry is read only up to this size by range requests; a larger one makes the
// command download the archive.
inline constexpr std::uint64_t kOptionalManifestLimit = 33'554'432;

// The name of the fall-back's folder: "olvex-optional-" and a fresh lower-case UUID.
std::string optional_scratch_name();

// Errors of the fall-back: the folder's creation, the download (with its SHA-1 check) and the
// manifest reader ("MODPACK_MANIFEST_PARSE_ERROR"), then the pack's file listing.
boost::asio::awaitable<utils::Result<OptionalFiles, utils::OlvexError>> list_modpack_optional_files(
    shell::AppHandle app, std::string url, std::string sha1);

// The archive's open error, the manifest reader's, then the pack's file listing.
boost::asio::awaitable<utils::Result<OptionalFiles, utils::OlvexError>> list_local_modpack_optional_files(
    shell::AppHandle app, std::filesystem::path path);

// The optional files of a parsed manifest, by their path under the instance; none listed (and
// nothing asked of a platform) when the manifest marks nothing optional.
boost::asio::awaitable<utils::Result<OptionalFiles, utils::OlvexError>> manifest_optional_files(
    shell::AppHandle app, const instance::helpers::modpack::ModpackManifest& manifest);

// "list_modpack_files", "list_modpack_optional_files" and "list_local_modpack_optional_files".
void register_modpack_file_commands(shell::CommandRegistry& commands);

}  // namespace olvex::resource::commands
