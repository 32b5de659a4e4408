/*
 * Turns one page of a JSON news search into posts. The cursor is a page number: it is brought into
 * range, put into the search URL, and compared after decoding with the total number of hits to
 * decide whether a next page is offered. The private records mirror the nesting of the answer and
 * live only until their texts have been moved into the posts. A failed request, status, read or
 * decode gives an empty optional, while a page without hits gives a response with no posts.
 */
#include "discover/helpers/mc_news/mc_news.hpp"

#include <limits>

#include "utils/addresses/endpoints.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/utc_time.hpp"

namespace olvex::discover::helpers::mc_news {

struct McNewsItem {
  std::string title;
  std::string url;
  std::string description;
  std::string image;
  std::int64_t time = 0;
};
OLVEX_RECORD_DECLARE(McNewsItem)

struct McNewsResult {
  std::vector<McNewsItem> results;
  // The number of hits over all pages, not the length of results. While it stays 0, no next page
  // is offered.
  std::uint32_t numFound = 0;
};
OLVEX_RECORD_DECLARE(McNewsResult)

struct McNewsSearchResponse {
  McNewsResult result;
};
OLVEX_RECORD_DECLARE(McNewsSearchResponse)

OLVEX_RECORD_DEFINE(McNewsItem, "McNewsItem", Lenient,
                    field("title", &McNewsItem::title, Defaulted),
                    field("url", &McNewsItem::url, Defaulted),
                    field("description", &McNewsItem::description, Defaulted),
                    field("image", &McNewsItem::image, Defaulted),
                    field("time", &McNewsItem::time, Defaulted));
OLVEX_RECORD_DEFINE(McNewsResult, "McNewsResult", Lenient,
                    field("results", &McNewsResult::results, Defaulted),
                    field("numFound", &McNewsResult::numFound, Defaulted));
OLVEX_RECORD_DEFINE(McNewsSearchResponse, "McNewsSearchResponse", Lenient,
                    field("result", &McNewsSearchResponse::result, Defaulted));

namespace {
// The most that read_all is asked to take for one page, 16,777,216 bytes.
constexpr std::size_t kMaxBodyBytes = 16u << 20;
}

std::string mc_news_base_url() {
  return utils::addresses::endpoint_url(utils::addresses::endpoints().mc_news_search, utils::addresses::kMcNewsApiPath);
}

// The source URL is carried through unchanged, including any trailing "/" that the search URL
// drops.
NewsSourceInfo mc_news_source_info(const std::string& url) {
  return NewsSourceInfo{std::string(kShortName), std::string(kFullName), url,
                        utils::addresses::endpoint_url(utils::addresses::endpoints().minecraft_web,
                                                       utils::addresses::kMinecraftFaviconPath)};
}

std::string mc_news_search_url(std::string_view url, std::uint32_t page) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  // The path begins with "/", which is why trailing ones are removed first. The values are plain
  // letters and digits, so they need no escaping, and pageSize has to be the same constant that
  // the next-page test multiplies by.
  return with_query(std::string(url) + std::string(kSearchPath), {{"page", std::to_string(page)},
                                                                   {"pageSize", std::to_string(kNewsPageSize)},
                                                                   {"sortType", "Recent"},
                                                                   {"category", "News"},
                                                                   {"newsOnly", "true"}});
}

// The URL is taken by value so that the coroutine owns it across its suspensions, as it is needed
// again after the body has arrived.
boost::asio::awaitable<std::optional<NewsPostResponse>> fetch_mc_news_page(const DiscoverClient& client,
                                                                         std::string url,
                                                                         std::optional<std::uint64_t> cursor) {
  // Pages beyond the 32-bit page number ask for the last one it can name.
  const std::uint64_t wanted = cursor.value_or(1) == 0 ? 1 : cursor.value_or(1);
  // The limit is applied in 64 bits before the narrowing. A cursor of 5,000,000,000 becomes
  // 4,294,967,295, where a bare cast would wrap to an unrelated page.
  const auto page = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, std::numeric_limits<std::uint32_t>::max()));
  auto response = co_await client.get(mc_news_search_url(url, page));
  if (!response || response->status() < 200 || response->status() > 299) co_return std::nullopt;
  auto body = co_await response->read_all(kMaxBodyBytes);
  if (!body) co_return std::nullopt;
  McNewsSearchResponse search;
  if (!codec::decode_text(*body, search)) co_return std::nullopt;
  // Built once and copied into each post, since it is the same for the whole page.
  const NewsSourceInfo source = mc_news_source_info(url);
  NewsPostResponse out;
  for (McNewsItem& item : search.result.results) {
    NewsPostSummary post;
    post.title = std::move(item.title);
    post.abstract = std::move(item.description);
    post.image_src = ImageSrc{std::move(item.image), 0, 0};
    post.source = source;
    // The item's time is a number, and the post carries it as RFC 3339 text.
    post.create_at = utils::format_timestamp_rfc3339(item.time);
    post.link = std::move(item.url);
    out.posts.push_back(std::move(post));
  }
  // The hits up to and including this page are compared with the total. With 12 a page and 30
  // hits, page 2 gives 24 < 30 and next 3, while page 3 gives 36 and no next. The product is
  // formed in 64 bits because a large page number times 12 would overflow 32.
  if (static_cast<std::uint64_t>(page) * kNewsPageSize < search.result.numFound) out.next = std::uint64_t{page} + 1;
  co_return out;
}

}  // namespace olvex::discover::helpers::mc_news
