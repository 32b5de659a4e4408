#pragma once
// How news sources present themselves (fetch_news_sources_info): an RSS feed by its channel's
// title and description (the community's own articles feed by fixed labels), any other source
// by the `sourceInfo` of its JSON answer to a request for no posts. No source ever fails the
// command: one that cannot be read shows its URL and empty labels.

#include <cstddef>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "discover/discover_client.hpp"
#include "discover/helpers/rss/rss_reader.hpp"
#include "discover/news_records.hpp"

namespace olvex::discover::commands {

inline constexpr std::string_view kCommunityFeedName = "Kelm Team";
inline constexpr std::string_view kCommunityFeedFullName = "Kelm Campus Community Kelm Team";
inline constexpr std::string_view kCommunityFeedIcon = "/images/icons/KELMCommunity_128x128.png";
// A page's list of news sources has no length of its own: at most this many are asked at once
// (a feed in flight may hold up to 64 MiB of body and its parse), which keeps the few sources a
// page shows all at once.
inline constexpr std::size_t kNewsSourcesAtOnce = 8;

// The community web service's articles feed, as the default source names it.
std::string community_articles_feed();

// The URL lower-cased in ASCII contains "rss" or "feed", or ends with ".xml".
bool is_rss_source(std::string_view url);
NewsSourceInfo rss_source_info(const std::string& url, const helpers::rss::RssFeed& feed);
boost::asio::awaitable<NewsSourceInfo> fetch_source_info(DiscoverClient client, std::string url);

// One description per URL, in the order given, fetched all at once.
boost::asio::awaitable<std::vector<NewsSourceInfo>> fetch_news_sources_info(const DiscoverClient& client,
                                                                            std::vector<std::string> urls);

}  // namespace olvex::discover::commands
