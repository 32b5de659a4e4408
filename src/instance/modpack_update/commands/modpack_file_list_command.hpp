#pragma once
// The export dialog's view of an instance: its files, the ones a new pack leaves unticked and
// the default-selection entries they fall under. Changes nothing.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/misc/modpack_file_listing.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::commands {

// "INSTANCE_NOT_FOUND_BY_ID" for an id the instance map lacks, the poisoned-lock text, or
// "FILE_NOT_FOUND_ERROR" when the instance's folder cannot be looked at. The map is held only
// for the look-up; the walk runs on the blocking pool.
boost::asio::awaitable<utils::Result<helpers::misc::ModpackFileListing, utils::OlvexError>> list_modpack_files(
    shell::AppHandle app, std::string instance_id);

}  // namespace olvex::instance::modpack_update::commands
