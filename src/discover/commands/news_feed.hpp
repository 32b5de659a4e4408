#pragma once
// The merged news feed (fetch_news_post_summaries): one page from every requested source at
// once — Minecraft news by the search service, RSS paged here 12 items a page, JSON news
// sources paging by themselves — merged newest first by `createAt` (compared as text, stably),
// with the next cursor of each source that has one. A failed source is left out silently.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "discover/discover_client.hpp"
#include "discover/helpers/rss/rss_reader.hpp"
#include "discover/news_records.hpp"

namespace olvex::discover::commands {

NewsPostSummary rss_item_to_post(const helpers::rss::RssItem& item, const NewsSourceInfo& source);
// A `pubDate` as RFC 2822, else RFC 3339, else the current time; written in UTC with "+00:00".
std::string rss_post_time(std::string_view pub_date);

// One page of the feed's items: page = cursor (null or 0: 1); `next` while items remain. The
// arithmetic saturates, so a huge cursor is past the end.
NewsPostResponse rss_page(const helpers::rss::RssFeed& feed, const NewsSourceInfo& source,
                          std::optional<std::uint64_t> cursor);

boost::asio::awaitable<std::optional<NewsPostResponse>> fetch_rss_news_page(const DiscoverClient& client,
                                                                          std::string url,
                                                                          std::optional<std::uint64_t> cursor);
boost::asio::awaitable<std::optional<NewsPostResponse>> fetch_json_news_page(const DiscoverClient& client,
                                                                           std::string url,
                                                                           std::optional<std::uint64_t> cursor);
boost::asio::awaitable<std::optional<NewsPostResponse>> fetch_news_source_page(DiscoverClient client,
                                                                             NewsPostRequest request);

// The pages merged in request order, then sorted by `createAt` descending (stable).
NewsPostResponse merge_news_pages(const std::vector<NewsPostRequest>& requests,
                                  std::vector<std::optional<NewsPostResponse>> pages);

boost::asio::awaitable<NewsPostResponse> fetch_news_post_summaries(const DiscoverClient& client,
                                                                   std::vector<NewsPostRequest> requests);

}  // namespace olvex::discover::commands
