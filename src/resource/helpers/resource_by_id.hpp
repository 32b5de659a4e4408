#pragma once
// One CurseForge mod or Modrinth project by its id, as the record the pages show, finished
// with its mod database id, its Chinese name and its translated description.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "resource/models/other_resource.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers {

// The mod database applied, then for CurseForge and Modrinth the record's translation asked
// for (from the cache or the mirror) and set when there is one. Never fails: without a
// translation the record keeps the description it had.
boost::asio::awaitable<void> finish_resource_info(shell::AppHandle app, models::OtherResourceInfo& record);

// "NO_DOWNLOAD_API" for a source without an API, before any request; otherwise the last
// source's failure when none answered ("NETWORK_ERROR" for a 404 too).
boost::asio::awaitable<utils::Result<models::OtherResourceInfo, utils::OlvexError>> fetch_remote_resource_by_id_body(
    shell::AppHandle app, models::OtherResourceSource source, std::string resource_id);

}  // namespace olvex::resource::helpers
