/*
 * Downloads a feed of at most kMaxFeedBytes, converts it to text using the response headers and
 * hands that to read_rss_feed. Each step runs only if the one before succeeded.
 */
#include "discover/helpers/rss/rss_reader.hpp"
#include "tasks/net/body_text.hpp"

namespace olvex::discover::helpers::rss {

boost::asio::awaitable<std::optional<RssFeed>> fetch_rss_feed(const DiscoverClient& client, std::string url) {
  auto response = co_await client.get(url);
  if (!response) co_return std::nullopt;
  if (response->status() < 200 || response->status() > 299) co_return std::nullopt;
  auto body = co_await response->read_all(kMaxFeedBytes);
  if (!body) co_return std::nullopt;
  // Decoding comes first because the reader takes its input as UTF-8.
  const std::string text = tasks::net::decode_body_text(*body, response->headers());
  auto feed = read_rss_feed(text);
  if (!feed) co_return std::nullopt;
  co_return std::move(*feed);
}

}  // namespace olvex::discover::helpers::rss
