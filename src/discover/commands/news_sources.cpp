/*
 * Works out the name, full name and icon shown for each news source. The URL alone decides whether
 * a source is read as an RSS feed or asked for a JSON description, and is_rss_source makes that
 * choice for the news pages too. Every failure on either path ends in a NewsSourceInfo holding
 * just the URL, so the result has an entry for each source asked.
 */
#include "discover/commands/news_sources.hpp"

#include "runtime/join_all.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/json/value.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::discover::commands {
namespace {

// Answers larger than this are not read; a description needs a few hundred bytes.
constexpr std::size_t kMaxDescriptionBytes = 16u << 20;

NewsSourceInfo unlabelled(const std::string& url) { return NewsSourceInfo{"", "", url, ""}; }

// A missing member and one that is not a string both give an empty string, so one odd field does
// not cost the source its other labels.
std::string string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

}  // namespace

std::string community_articles_feed() {
  // An address set in the endpoints table takes precedence over the built-in one.
  const auto& table = utils::addresses::endpoints();
  return utils::addresses::endpoint_url(
      table.community_web.value_or(std::string(utils::addresses::kCommunityWebAddress)),
      utils::addresses::kCommunityArticlesFeedPath);
}

// This is a guess from the text, with no request made: "News.XML" counts through its ending, and
// "feed" counts anywhere in the URL, including the host or the query.
bool is_rss_source(std::string_view url) {
  std::string lower(url);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return lower.find("rss") != std::string::npos || lower.find("feed") != std::string::npos ||
         (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".xml") == 0);
}

NewsSourceInfo rss_source_info(const std::string& url, const helpers::rss::RssFeed& feed) {
  // The comparison is exact, so the same feed written differently, for example with an added
  // query, is labelled from its channel instead.
  if (url == community_articles_feed()) {
    return NewsSourceInfo{std::string(kCommunityFeedName), std::string(kCommunityFeedFullName), url,
                          std::string(kCommunityFeedIcon)};
  }
  const std::string title(utils::trim_unicode_white_space(feed.channel.title));
  const std::string description(utils::trim_unicode_white_space(feed.channel.description));
  // The labels fall back in steps: a blank title becomes "RSS", and a blank description repeats
  // the name. A feed with neither shows "RSS" for both.
  std::string name = title.empty() ? std::string("RSS") : title;
  std::string full_name = description.empty() ? name : description;
  return NewsSourceInfo{std::move(name), std::move(full_name), url, ""};
}

boost::asio::awaitable<NewsSourceInfo> fetch_source_info(DiscoverClient client, std::string url) {
  if (is_rss_source(url)) {
    auto feed = co_await helpers::rss::fetch_rss_feed(client, url);
    if (!feed) co_return unlabelled(url);
    co_return rss_source_info(url, *feed);
  }
  // A launcher news endpoint describes itself in the answer to a request for no posts, whatever
  // the status it answers with.
  const std::vector<std::pair<std::string, std::string>> no_posts = {{"pageSize", "0"}};
  auto response = co_await client.get(url, no_posts);
  if (!response) co_return unlabelled(url);
  auto body = co_await response->read_all(kMaxDescriptionBytes);
  if (!body) co_return unlabelled(url);
  auto json = json::parse(*body);
  // Valid JSON is not enough: both the answer and its "sourceInfo" must be objects before members
  // are looked up.
  if (!json || !json->is_object()) co_return unlabelled(url);
  const json::Value* info = json->find("sourceInfo");
  if (info == nullptr || !info->is_object()) co_return unlabelled(url);
  // The address is the one requested; an address inside the answer is not consulted.
  co_return NewsSourceInfo{string_member(*info, "name"), string_member(*info, "fullName"), url,
                           string_member(*info, "iconSrc")};
}

boost::asio::awaitable<std::vector<NewsSourceInfo>> fetch_news_sources_info(const DiscoverClient& client,
                                                                            std::vector<std::string> urls) {
  // Unlike the post requests, the URLs can be moved away here, since each result carries its own.
  // Capturing client by reference is fine only because the join is awaited before this coroutine
  // returns.
  co_return co_await runtime::join_all<NewsSourceInfo>(
      std::move(urls), kNewsSourcesAtOnce, [&client](std::string url) { return fetch_source_info(client, std::move(url)); });
}

}  // namespace olvex::discover::commands
