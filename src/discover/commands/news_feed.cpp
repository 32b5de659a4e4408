/*
 * Collects pages of news posts from several sources and merges them into one response. Each
 * request is routed by its URL to the Minecraft news helper, the RSS reader or a plain JSON
 * request, and each route yields a page or nullopt. The pages come back in request order, which
 * merge_news_pages relies on to pair every page with the URL its next cursor is stored under. RSS
 * feeds are fetched whole and cut into pages here, while JSON sources receive the cursor and page
 * for themselves.
 */
#include "discover/commands/news_feed.hpp"

#include <algorithm>
#include <limits>

#include "discover/commands/news_sources.hpp"
#include "discover/helpers/mc_news/mc_news.hpp"
#include "runtime/join_all.hpp"
#include "utils/codec/api.hpp"
#include "utils/utc_time.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::discover::commands {
namespace {

// 16u << 20 is 16,777,216 bytes, the limit for one JSON page body.
constexpr std::size_t kMaxPageBytes = 16u << 20;

}  // namespace

std::string rss_post_time(std::string_view pub_date) {
  if (auto time = utils::parse_rfc2822(pub_date)) return utils::format_rfc3339_offset(*time);
  if (auto time = utils::parse_rfc3339(pub_date)) return utils::format_rfc3339_offset(*time);
  // An item whose date cannot be read is stamped with the moment of the call, so it sorts among
  // the newest posts. Writing all dates in one UTC form is also what lets the merge compare them
  // as text.
  return utils::format_rfc3339_offset(utils::UtcTime::now());
}

NewsPostSummary rss_item_to_post(const helpers::rss::RssItem& item, const NewsSourceInfo& source) {
  NewsPostSummary post;
  post.title = item.title;
  post.abstract = item.description;
  post.keywords = item.category;
  post.image_src = ImageSrc{"", 0, 0};
  post.source = source;
  post.create_at = rss_post_time(item.pubDate);
  std::string link(utils::trim_unicode_white_space(item.link));
  // A blank link falls back to the item's guid, trimmed the same way; if both are blank, the post
  // keeps an empty link.
  post.link = link.empty() ? std::string(utils::trim_unicode_white_space(item.guid)) : std::move(link);
  return post;
}

NewsPostResponse rss_page(const helpers::rss::RssFeed& feed, const NewsSourceInfo& source,
                          std::optional<std::uint64_t> cursor) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Pages count from 1, so a missing cursor and a cursor of 0 both mean the first page.
  const std::uint64_t page = cursor.value_or(1) == 0 ? 1 : cursor.value_or(1);
  const std::uint64_t n = feed.channel.item.size();
  // (page - 1) × 12 and page × 12, saturating: a cursor past every feed gives an empty page.
  const std::uint64_t skip = page - 1 > kMax / kNewsPageSize ? kMax : (page - 1) * kNewsPageSize;
  const std::uint64_t end = page > kMax / kNewsPageSize ? kMax : page * kNewsPageSize;
  NewsPostResponse out;
  if (skip >= n) return out;
  // With 30 items and 12 to a page, page 2 has skip 12 and end 24 and gives items 12 to 23 with
  // next 3. Page 3 has skip 24 and end 36, gives items 24 to 29 and sets no next.
  for (std::uint64_t i = skip; i < n && i < end; ++i) out.posts.push_back(rss_item_to_post(feed.channel.item[i], source));
  // page + 1 cannot overflow: for a page large enough, end has saturated and is no longer below n.
  if (end < n) out.next = page + 1;
  return out;
}

boost::asio::awaitable<std::optional<NewsPostResponse>> fetch_rss_news_page(const DiscoverClient& client,
                                                                          std::string url,
                                                                          std::optional<std::uint64_t> cursor) {
  auto feed = co_await helpers::rss::fetch_rss_feed(client, url);
  if (!feed) co_return std::nullopt;
  co_return rss_page(*feed, rss_source_info(url, *feed), cursor);
}

boost::asio::awaitable<std::optional<NewsPostResponse>> fetch_json_news_page(const DiscoverClient& client,
                                                                           std::string url,
                                                                           std::optional<std::uint64_t> cursor) {
  std::vector<std::pair<std::string, std::string>> query = {{"pageSize", std::to_string(kNewsPageSize)}};
  // The parameter is left out entirely when there is no cursor, so the source picks its own
  // starting point.
  if (cursor) query.emplace_back("cursor", std::to_string(*cursor));
  auto response = co_await client.get(url, query);
  if (!response || response->status() < 200 || response->status() > 299) co_return std::nullopt;
  auto body = co_await response->read_all(kMaxPageBytes);
  if (!body) co_return std::nullopt;
  NewsPostResponse page;
  if (!codec::decode_text(*body, page)) co_return std::nullopt;
  // Overwrites whatever address the source gave with the one requested, so posts carry the same
  // URL that keys the cursors.
  for (NewsPostSummary& post : page.posts) post.source.endpoint_url = url;
  co_return page;
}

boost::asio::awaitable<std::optional<NewsPostResponse>> fetch_news_source_page(DiscoverClient client,
                                                                             NewsPostRequest request) {
  const std::string base = helpers::mc_news::mc_news_base_url();
  // The prefix test comes first, so a Minecraft news address goes to its own helper even if it
  // also contains "rss" or "feed". What matches neither test is treated as a JSON source.
  if (request.url.compare(0, base.size(), base) == 0) {
    co_return co_await helpers::mc_news::fetch_mc_news_page(client, std::move(request.url), request.cursor);
  }
  if (is_rss_source(request.url)) co_return co_await fetch_rss_news_page(client, std::move(request.url), request.cursor);
  co_return co_await fetch_json_news_page(client, std::move(request.url), request.cursor);
}

NewsPostResponse merge_news_pages(const std::vector<NewsPostRequest>& requests,
                                  std::vector<std::optional<NewsPostResponse>> pages) {
  NewsPostResponse out;
  // Set even when no source has a next page, so the response then carries an empty map and not a
  // missing one.
  out.cursors.emplace();
  for (std::size_t i = 0; i < pages.size() && i < requests.size(); ++i) {
    // A failed source adds neither posts nor a cursor, but its place in pages keeps the later
    // indexes aligned with requests.
    if (!pages[i]) continue;
    for (NewsPostSummary& post : pages[i]->posts) out.posts.push_back(std::move(post));
    // Keyed by URL: if the same URL was requested twice, the cursor of the later page replaces the
    // earlier one.
    if (pages[i]->next) (*out.cursors)[requests[i].url] = *pages[i]->next;
  }
  // Being stable, the sort leaves posts with equal times in request order, and within one source
  // in the order of its page.
  std::stable_sort(out.posts.begin(), out.posts.end(),
                   [](const NewsPostSummary& a, const NewsPostSummary& b) { return a.create_at > b.create_at; });
  return out;
}

boost::asio::awaitable<NewsPostResponse> fetch_news_post_summaries(const DiscoverClient& client,
                                                                   std::vector<NewsPostRequest> requests) {
  // requests is copied and not moved, because the merge below still needs the URLs. The lambda's
  // reference to client holds because this coroutine waits for all pages, and each fetch takes its
  // own copy of the client.
  auto pages = co_await runtime::join_all<std::optional<NewsPostResponse>>(
      requests, kNewsSourcesAtOnce,
      [&client](NewsPostRequest request) { return fetch_news_source_page(client, std::move(request)); });
  co_return merge_news_pages(requests, std::move(pages));
}

}  // namespace olvex::discover::commands
