/*
 * Pairs the members of a search query and its result page with the keys the pages use; the query
 * is strict about its keys, while the result embeds the resource records defined elsewhere in this
 * namespace.
 */
#include "resource/models/resource_search.hpp"

#include "utils/codec/record.hpp"

namespace olvex::resource::models {

// "Any" still needs its key: gameVersion and selectedTag are sent as "" or "All", never left out.
OLVEX_RECORD_DEFINE(OtherResourceSearchQuery, "OtherResourceSearchQuery", Refusing,
                    field("resourceType", &OtherResourceSearchQuery::resource_type, Required),
                    field("searchQuery", &OtherResourceSearchQuery::search_query, Required),
                    field("gameVersion", &OtherResourceSearchQuery::game_version, Required),
                    field("selectedTag", &OtherResourceSearchQuery::selected_tag, Required),
                    field("sortBy", &OtherResourceSearchQuery::sort_by, Required),
                    field("page", &OtherResourceSearchQuery::page, Required),
                    field("pageSize", &OtherResourceSearchQuery::page_size, Required));

// total is 64 bits wide, while page and pageSize are 32 bits like those of the query.
OLVEX_RECORD_DEFINE(OtherResourceSearchRes, "OtherResourceSearchRes", Lenient,
                    field("list", &OtherResourceSearchRes::list, Required),
                    field("total", &OtherResourceSearchRes::total, Required),
                    field("page", &OtherResourceSearchRes::page, Required),
                    field("pageSize", &OtherResourceSearchRes::page_size, Required));

}  // namespace olvex::resource::models
