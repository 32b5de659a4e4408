#pragma once
// One page of a Modrinth search ("/search"): the resource type, game version and category as
// facets, the offset from the page, the sort index and page size sent as given, the search
// text passed through the mod database's name matching.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/platforms/modrinth/records.hpp"
#include "resource/models/resource_search.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modrinth {

// Every key required.
struct ModrinthSearchRes {
  std::vector<instance::platforms::modrinth::ModrinthProject> hits;
  std::uint64_t total_hits = 0;
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;
  friend bool operator==(const ModrinthSearchRes&, const ModrinthSearchRes&) = default;
};
OLVEX_RECORD_DECLARE(ModrinthSearchRes)

// [["project_type:mod"],["versions:1.20.1"],["categories:iris"]], compact, the last two only
// when filtered.
std::string modrinth_search_facets(const models::OtherResourceSearchQuery& query);

// The search's query pairs; the offset wraps in 32 bits as the page does.
std::map<std::string, std::string> modrinth_search_query(const models::OtherResourceSearchQuery& query,
                                                         std::string_view search_text);

// The page as the answer says it: its offset over its limit, and the query's page when the
// limit is 0.
boost::asio::awaitable<utils::Result<models::OtherResourceSearchRes, utils::OlvexError>> search_modrinth_resources(
    shell::AppHandle app, models::OtherResourceSearchQuery query);

}  // namespace olvex::resource::helpers::modrinth
