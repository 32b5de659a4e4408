#pragma once
// One page of a CurseForge search ("/mods/search" of the game 432): the resource type as the
// class, the page size clamped to 1 to 50, the sort by name, the category by its name through
// the class's category list (asked once per class and run), the search text passed through the
// mod database's name matching.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "resource/helpers/api_source.hpp"
#include "resource/models/resource_search.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::curseforge {

struct CurseForgeSort {
  std::uint32_t field = 2;
  std::string_view order = "desc";
};
// "Featured" 1, "Popularity" 2, "Latest update" 3, "A-Z" 4 (ascending), "Total downloads" 6,
// "Creation date" 11; any other name 2. Descending but for "A-Z".
CurseForgeSort curseforge_sort(std::string_view sort_by);

// 0 gives 1, above 50 gives 50.
std::uint32_t clamp_curseforge_page_size(std::uint32_t page_size) noexcept;

// The search's query pairs; the index wraps in 32 bits as the page does.
std::map<std::string, std::string> curseforge_search_query(const models::OtherResourceSearchQuery& query,
                                                           std::uint32_t class_id, std::string_view search_text,
                                                           std::optional<std::uint32_t> category_id);

// The id of the class's category of that exact name, from the process-wide category map, or
// from "/categories" on the sources in order (the official one even without a key) when the map
// lacks the class; none when no source answers or the list lacks the name. Never fails.
boost::asio::awaitable<std::optional<std::uint32_t>> resolve_curseforge_category_id(shell::AppHandle app,
                                                                                   ResourceSourceOrder sources,
                                                                                   std::uint32_t class_id,
                                                                                   std::string name);

// "PARSE_ERROR" for a type without a class, before any request.
boost::asio::awaitable<utils::Result<models::OtherResourceSearchRes, utils::OlvexError>> search_curseforge_resources(
    shell::AppHandle app, models::OtherResourceSearchQuery query);

}  // namespace olvex::resource::helpers::curseforge
