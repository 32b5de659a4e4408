#pragma once
// A resource search on the platform the pages chose: CurseForge or Modrinth; the other sources
// have no search and answer "NO_DOWNLOAD_API" without a request.

#include <boost/asio/awaitable.hpp>

#include "resource/models/resource_search.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers {

boost::asio::awaitable<utils::Result<models::OtherResourceSearchRes, utils::OlvexError>> search_remote_resources(
    shell::AppHandle app, models::OtherResourceSource source, models::OtherResourceSearchQuery query);

}  // namespace olvex::resource::helpers
