#pragma once
// Loading and saving the version files kept on disk: an instance's version JSON and an asset
// index. Reading and writing run on the blocking pool; a save replaces the file whole
// (temporary file and rename), so a crash never leaves half a version file.

#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/version/asset_index.hpp"
#include "instance/version/client_info.hpp"
#include "utils/atomic_file.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::version {

// The file read as a version JSON: the read error as it came (a missing file is not-found),
// or the reader's message as invalid data (unexpected end of file when the text ended early).
boost::asio::awaitable<utils::Result<McClientInfo, utils::IoError>> load_version_json(std::filesystem::path path);

// Creates the parent folders and writes the pretty form.
boost::asio::awaitable<utils::Result<void, utils::IoError>> save_version_json(McClientInfo info,
                                                                             std::filesystem::path path);

// save_version_json in two halves, for a caller with work to finish before the file may change:
// `bytes` (write_client_info_pretty's) written and synced beside `path`, its parent folders
// created; then put in place. A staged file that is dropped is removed, the old file untouched.
boost::asio::awaitable<utils::Result<utils::StagedFile, utils::IoError>> stage_version_json(std::string bytes,
                                                                                           std::filesystem::path path);
boost::asio::awaitable<utils::Result<void, utils::IoError>> commit_version_json(utils::StagedFile staged);

boost::asio::awaitable<utils::Result<AssetIndex, utils::IoError>> load_asset_index(std::filesystem::path path);

}  // namespace olvex::instance::version
