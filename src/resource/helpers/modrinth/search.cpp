#include "resource/helpers/modrinth/search.hpp"

#include <utility>

#include "resource/helpers/cached_translations.hpp"
#include "resource/helpers/mod_db/mod_database.hpp"
#include "resource/helpers/mod_db/name_matching.hpp"
#include "resource/helpers/modrinth/client.hpp"
#include "resource/helpers/page_records.hpp"
#include "utils/codec/record.hpp"
#include "utils/json_escape.hpp"

namespace olvex::resource::helpers::modrinth {

using models::OtherResourceSearchQuery;
using models::OtherResourceSearchRes;
using utils::OlvexError;
using instance::platforms::modrinth::ModrinthProject;

OLVEX_RECORD_DEFINE(ModrinthSearchRes, "ModrinthSearchRes", Lenient,
                    field("hits", &ModrinthSearchRes::hits, Required),
                    field("total_hits", &ModrinthSearchRes::total_hits, Required),
                    field("offset", &ModrinthSearchRes::offset, Required),
                    field("limit", &ModrinthSearchRes::limit, Required));

namespace {

bool is_filter(std::string_view value) { return !value.empty() && value != "All"; }

}  // namespace

std::string modrinth_search_facets(const OtherResourceSearchQuery& query) {
  std::string facets = "[[" + utils::json_string("project_type:" + query.resource_type) + "]";
  if (is_filter(query.game_version)) facets += ",[" + utils::json_string("versions:" + query.game_version) + "]";
  if (is_filter(query.selected_tag)) facets += ",[" + utils::json_string("categories:" + query.selected_tag) + "]";
  return facets + "]";
}

std::map<std::string, std::string> modrinth_search_query(const OtherResourceSearchQuery& query,
                                                         std::string_view search_text) {
  // Unsigned, so a page past the end wraps instead of overflowing.
  const std::uint32_t offset = query.page * query.page_size;
  return {
      {"query", std::string(search_text)},
      {"facets", modrinth_search_facets(query)},
      {"offset", std::to_string(offset)},
      {"limit", std::to_string(query.page_size)},
      {"index", query.sort_by},
  };
}

boost::asio::awaitable<utils::Result<OtherResourceSearchRes, OlvexError>> search_modrinth_resources(
    shell::AppHandle app, OtherResourceSearchQuery query) {
  const std::string search_text =
      mod_db::match_mod_database_by_name(app, query.search_query, models::OtherResourceSource::Modrinth);
  RequestPayload payload = QueryPayload{modrinth_search_query(query, search_text)};
  auto searching =
      modrinth_request_with_fallback<ModrinthSearchRes>(app, ResourceApiEndpoint::Search, std::nullopt, std::move(payload));
  auto page = co_await std::move(searching);
  if (!page) co_return utils::fail(std::move(page).error());

  OtherResourceSearchRes answer;
  answer.list.reserve(page->hits.size());
  for (const ModrinthProject& project : page->hits) {
    answer.list.push_back(modrinth_project_to_resource_info(project));
    mod_db::apply_mod_database_info(app, answer.list.back());
  }
  fill_translations_from_cache(answer.list);
  answer.total = page->total_hits;
  answer.page_size = page->limit;
  answer.page = page->limit == 0 ? query.page : page->offset / page->limit;
  co_return answer;
}

}  // namespace olvex::resource::helpers::modrinth
