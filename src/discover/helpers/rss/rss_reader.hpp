#pragma once
// Fetching an RSS feed through the discover client (the reader itself: rss_feed.hpp).

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "discover/discover_client.hpp"
#include "discover/helpers/rss/rss_feed.hpp"

namespace olvex::discover::helpers::rss {

// GET of the URL exactly as given (retried by the client), a 2xx status, the body decoded by
// the charset of its Content-Type (a byte-order mark first, UTF-8 by default), then read.
// Absent on any failure, without a word.
boost::asio::awaitable<std::optional<RssFeed>> fetch_rss_feed(const DiscoverClient& client, std::string url);

}  // namespace olvex::discover::helpers::rss
