#pragma once
// Which platform file a file on disk is, by its content alone: its CurseForge fingerprint or
// its SHA-1 on Modrinth.

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "resource/models/other_resource.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers {

// CurseForge: "FILE_OPERATION_ERROR" when the file cannot be read, "PARSE_ERROR" when the
// sources answered without a match, "NETWORK_ERROR" when no usable answer came. Modrinth: the
// codes of the hash lookup. Other sources "NO_DOWNLOAD_API" without touching the file.
boost::asio::awaitable<utils::Result<models::OtherResourceFileInfo, utils::OlvexError>> fetch_remote_resource_by_local_body(
    shell::AppHandle app, models::OtherResourceSource source, std::filesystem::path path);

}  // namespace olvex::resource::helpers
