#include "resource/helpers/curseforge/search.hpp"

#include <utility>

#include "resource/helpers/cached_translations.hpp"
#include "resource/helpers/category_map.hpp"
#include "instance/platforms/curseforge/classes.hpp"
#include "resource/helpers/curseforge/client.hpp"
#include "resource/helpers/mod_db/mod_database.hpp"
#include "resource/helpers/mod_db/name_matching.hpp"
#include "resource/helpers/page_records.hpp"
#include "tasks/net/request.hpp"
#include "tasks/net/shared_clients.hpp"
#include "utils/codec/api.hpp"

namespace olvex::resource::helpers::curseforge {

namespace net = tasks::net;
using instance::platforms::curseforge::CurseForgeCategoriesRes;
using instance::platforms::curseforge::CurseForgeCategory;
using instance::platforms::curseforge::CurseForgeListRes;
using instance::platforms::curseforge::CurseForgeMod;
using instance::platforms::curseforge::curseforge_class_id;
using models::OtherResourceSearchQuery;
using models::OtherResourceSearchRes;
using utils::OlvexError;

namespace {

constexpr std::string_view kMinecraftGameId = "432";
constexpr std::uint32_t kMaxPageSize = 50;

bool is_filter(std::string_view value) { return !value.empty() && value != "All"; }

std::optional<std::uint32_t> cached_category(std::uint32_t class_id, const std::string& name, bool& class_known) {
  LockedCategoryMap map;
  const auto found = map->find(class_id);
  class_known = found != map->end();
  if (!class_known) return std::nullopt;
  const auto category = found->second.find(name);
  if (category == found->second.end()) return std::nullopt;
  return category->second;
}

}  // namespace

CurseForgeSort curseforge_sort(std::string_view sort_by) {
  static constexpr std::pair<std::string_view, std::uint32_t> kSorts[] = {
      {"Featured", 1}, {"Popularity", 2}, {"Latest update", 3}, {"A-Z", 4}, {"Total downloads", 6}, {"Creation date", 11},
  };
  std::uint32_t field = 2;
  for (const auto& [name, id] : kSorts) {
    if (sort_by == name) field = id;
  }
  return CurseForgeSort{field, field == 4 ? "asc" : "desc"};
}

std::uint32_t clamp_curseforge_page_size(std::uint32_t page_size) noexcept {
  if (page_size == 0) return 1;
  return page_size > kMaxPageSize ? kMaxPageSize : page_size;
}

std::map<std::string, std::string> curseforge_search_query(const OtherResourceSearchQuery& query,
                                                           std::uint32_t class_id, std::string_view search_text,
                                                           std::optional<std::uint32_t> category_id) {
  const std::uint32_t page_size = clamp_curseforge_page_size(query.page_size);
  // Unsigned, so a page past the end wraps instead of overflowing.
  const std::uint32_t index = query.page * page_size;
  const CurseForgeSort sort = curseforge_sort(query.sort_by);
  std::map<std::string, std::string> pairs{
      {"gameId", std::string(kMinecraftGameId)},
      {"classId", std::to_string(class_id)},
      {"index", std::to_string(index)},
      {"pageSize", std::to_string(page_size)},
      {"sortField", std::to_string(sort.field)},
      {"sortOrder", std::string(sort.order)},
  };
  if (!search_text.empty()) pairs.emplace("searchFilter", std::string(search_text));
  if (is_filter(query.game_version)) pairs.emplace("gameVersion", query.game_version);
  if (category_id) pairs.emplace("categoryId", std::to_string(*category_id));
  return pairs;
}

boost::asio::awaitable<std::optional<std::uint32_t>> resolve_curseforge_category_id(shell::AppHandle app,
                                                                                   ResourceSourceOrder sources,
                                                                                   std::uint32_t class_id,
                                                                                   std::string name) {
  const net::HttpClient client = app.state<net::ApiClient>().client;
  std::optional<std::uint32_t> found;
  CurseForgeCategoriesRes answer;
  SourceWalk walk{
      .prepare = [&](ResourceApiSource source, SourceRequest& asked) {
        bool class_known = false;
        if (auto id = cached_category(class_id, name, class_known)) {
          found = id;
          return SourceTurn::Stop;
        }
        if (class_known) return SourceTurn::Pass;
        auto url = curseforge_endpoint_url(source, ResourceApiEndpoint::Categories, std::nullopt);
        if (!url) return SourceTurn::Pass;
        RequestPayload payload =
            QueryPayload{{{"gameId", std::string(kMinecraftGameId)}, {"classId", std::to_string(class_id)}}};
        asked.request = build_api_request(*url, payload);
        if (!asked.request) return SourceTurn::Pass;
        curseforge_request_headers(*asked.request, source);
        asked.url = std::move(*url);
        answer = {};
        return SourceTurn::Ask;
      },
      .read = [&answer](std::string_view text) { return codec::decode_text(text, answer); },
      .options = {},
      .answered = [&](ResourceApiSource) {
        std::unordered_map<std::string, std::uint32_t> by_name;
        for (CurseForgeCategory& category : answer.data) {
          by_name.insert_or_assign(std::move(category.name), category.id);
        }
        if (const auto hit = by_name.find(name); hit != by_name.end()) found = hit->second;
        LockedCategoryMap map;
        (*map)[class_id] = std::move(by_name);
        return found.has_value();
      },
      .failed =
          [&](ResourceApiSource, const std::string& url, const AttemptFailure& failure) {
            log_status_failure(kLogTarget, url, failure);
          },
  };
  auto walking = walk_sources(client, std::move(sources), std::move(walk));
  co_await std::move(walking);
  co_return found;
}

boost::asio::awaitable<utils::Result<OtherResourceSearchRes, OlvexError>> search_curseforge_resources(
    shell::AppHandle app, OtherResourceSearchQuery query) {
  const ResourceSourceOrder sources = resource_source_order(app);
  const auto class_id = curseforge_class_id(query.resource_type);
  if (!class_id) co_return utils::fail(OlvexError(utils::ResourceError::ParseError));
  const std::string search_text =
      mod_db::match_mod_database_by_name(app, query.search_query, models::OtherResourceSource::CurseForge);
  std::optional<std::uint32_t> category_id;
  if (is_filter(query.selected_tag)) {
    auto resolving = resolve_curseforge_category_id(app, sources, *class_id, query.selected_tag);
    category_id = co_await std::move(resolving);
  }
  RequestPayload payload = QueryPayload{curseforge_search_query(query, *class_id, search_text, category_id)};
  auto searching = curseforge_api_get<CurseForgeListRes<CurseForgeMod>>(app, sources, ResourceApiEndpoint::Search,
                                                                        std::nullopt, std::move(payload));
  auto page = co_await std::move(searching);
  if (!page) co_return utils::fail(std::move(page).error());

  OtherResourceSearchRes answer;
  answer.list.reserve(page->data.size());
  for (const CurseForgeMod& mod : page->data) {
    answer.list.push_back(curseforge_mod_to_resource_info(mod));
    mod_db::apply_mod_database_info(app, answer.list.back());
  }
  fill_translations_from_cache(answer.list);
  answer.page = query.page;
  if (page->pagination) {
    answer.total = page->pagination->total_count;
    answer.page_size = page->pagination->page_size;
  } else {
    answer.total = answer.list.size();
    answer.page_size = clamp_curseforge_page_size(query.page_size);
  }
  co_return answer;
}

}  // namespace olvex::resource::helpers::curseforge
