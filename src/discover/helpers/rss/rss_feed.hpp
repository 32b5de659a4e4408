#pragma once
// RSS feeds read into the little the discover pages use: the channel's title and description,
// and six texts per item. Elements are matched by their name as written (a prefixed name is
// another element); unknown elements are skipped with their content; attributes are ignored.
// A second channel, a known element twice in one parent, items split by another element, an
// element inside a text, malformed XML or an entity reference other than the five predefined
// ones and character references reject the whole document. No DTD entity is ever expanded.

#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace olvex::discover::helpers::rss {

// Feed bodies larger than this are not read.
inline constexpr std::size_t kMaxFeedBytes = 64u << 20;

struct RssItem {
  std::string title;
  std::string link;
  std::string description;
  std::string pubDate;
  std::string guid;
  std::string category;
};

struct RssChannel {
  std::string title;
  std::string description;
  std::vector<RssItem> item;
};

struct RssFeed {
  RssChannel channel;
};

// The reading step alone; the error text is for nobody's eyes but a debugger's.
utils::Result<RssFeed, std::string> read_rss_feed(std::string_view document);

}  // namespace olvex::discover::helpers::rss
