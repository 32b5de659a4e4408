#pragma once
// The records of the news pages: how a source presents itself, a request for one page of a
// source, a post, and a page of posts (which is also what a JSON news source answers).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/json/ordered_map.hpp"

namespace olvex::discover {

// Read strictly: an object of exactly these four strings (or an array of them in this order).
struct NewsSourceInfo {
  std::string name;
  std::string full_name;
  std::string endpoint_url;
  std::string icon_src;
  friend bool operator==(const NewsSourceInfo&, const NewsSourceInfo&) = default;
};
OLVEX_RECORD_DECLARE(NewsSourceInfo)

struct NewsPostRequest {
  std::string url;
  std::optional<std::uint64_t> cursor;
};
OLVEX_RECORD_DECLARE(NewsPostRequest)

// The image URL and two numbers that the system carries through (its own posts carry 0, 0).
using ImageSrc = std::tuple<std::string, std::uint64_t, std::uint64_t>;

struct NewsPostSummary {
  std::string title;
  std::string abstract;
  std::string keywords;
  ImageSrc image_src{"", 0, 0};
  NewsSourceInfo source;
  std::string create_at;
  std::string link;
};
OLVEX_RECORD_DECLARE(NewsPostSummary)

struct NewsPostResponse {
  std::vector<NewsPostSummary> posts;
  std::optional<std::uint64_t> next;
  std::optional<json::OrderedMap<std::uint64_t>> cursors;
};
OLVEX_RECORD_DECLARE(NewsPostResponse)

inline constexpr std::size_t kNewsPageSize = 12;

}  // namespace olvex::discover
