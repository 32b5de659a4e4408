#include "resource/helpers/resource_search.hpp"

#include <utility>

#include "resource/helpers/curseforge/search.hpp"
#include "resource/helpers/modrinth/search.hpp"
#include "utils/core_error_codes.hpp"

namespace olvex::resource::helpers {

boost::asio::awaitable<utils::Result<models::OtherResourceSearchRes, utils::OlvexError>> search_remote_resources(
    shell::AppHandle app, models::OtherResourceSource source, models::OtherResourceSearchQuery query) {
  switch (source) {
    case models::OtherResourceSource::CurseForge: {
      auto searching = curseforge::search_curseforge_resources(std::move(app), std::move(query));
      co_return co_await std::move(searching);
    }
    case models::OtherResourceSource::Modrinth: {
      auto searching = modrinth::search_modrinth_resources(std::move(app), std::move(query));
      co_return co_await std::move(searching);
    }
    case models::OtherResourceSource::Unknown:
    case models::OtherResourceSource::MultiMc:
      break;
  }
  co_return utils::fail(utils::OlvexError(utils::ResourceError::NoDownloadApi));
}

}  // namespace olvex::resource::helpers
