#pragma once
// The official Minecraft news as a news source: one page of the news search service's results
// (12 a page, newest first, news only) turned into posts.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "discover/discover_client.hpp"
#include "discover/news_records.hpp"

namespace olvex::discover::helpers::mc_news {

inline constexpr std::string_view kSearchPath = "/zh-cn/search";
inline constexpr std::string_view kFullName = "Minecraft Official News";
inline constexpr std::string_view kShortName = "Minecraft.net";

// The search service's base URL: a source whose URL begins with it is Minecraft news.
std::string mc_news_base_url();
// The source information every post of the page carries.
NewsSourceInfo mc_news_source_info(const std::string& url);
// The search URL of a page: the source URL without trailing "/", the search path and the query.
std::string mc_news_search_url(std::string_view url, std::uint32_t page);

// Posts and `next` (no `cursors`); none on any failure.
boost::asio::awaitable<std::optional<NewsPostResponse>> fetch_mc_news_page(const DiscoverClient& client,
                                                                         std::string url,
                                                                         std::optional<std::uint64_t> cursor);

}  // namespace olvex::discover::helpers::mc_news
