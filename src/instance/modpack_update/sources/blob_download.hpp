#pragma once
// Downloading one channel blob, bundle or platform archive to a destination through the task
// monitor's download engine, with its retries and SHA-1 check. Blob and bundle URLs of the
// channel are first asked for their location (the address and headers to fetch the bytes
// with); any other URL is fetched as it is. The bytes go to a partial file of this call
// beside the destination, which takes the destination's place only when complete and
// verified; partial files left by earlier calls (a crash, a failed rename) are removed first,
// unless a sweep of its caller removed them already (stale_parts.hpp).

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "instance/modpack_update/sources/stale_parts.hpp"
#include "shell/app_handle.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {

// The URL followed by "/location" when it names a blob ("{base}/blobs/...") or a version's
// bundle ("{base}/versions/.../bundle") of the modpack API; none for every other URL. The
// comparison is on the text, byte for byte.
std::optional<std::string> campus_location_url(std::string_view url);

// `dest` followed by ".", 32 lower-case hexadecimal digits new for every call, and ".part".
std::filesystem::path blob_part_path(const std::filesystem::path& dest);

// Errors: "MODPACK_UPDATE_REMOTE_INVALID" (a URL that does not parse, a location answer that
// is not a GET of an https URL, or with headers that cannot go on a request); the HTTP
// client's text for a failed location request; a file fault text for the destination folder,
// for a write that failed with a system error, or for the final move (the partial file then
// stays, shown relative to `root`); otherwise the engine's text.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_remote_blob(
    shell::AppHandle app, std::string url, std::filesystem::path dest, std::optional<std::string> sha1,
    std::optional<std::filesystem::path> root, utils::FileOps& ops = utils::system_file_ops());

// The same on the caller's own executor, for a caller that runs each of its downloads on a
// strand of its own already: a second strand would only add two hand-offs to every file.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_remote_blob_here(
    shell::AppHandle app, std::string url, std::filesystem::path dest, std::optional<std::string> sha1,
    std::optional<std::filesystem::path> root, utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update::sources
