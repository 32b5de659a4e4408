#pragma once
// The Content-Range of a 206 answer, read strictly: the range answers of remote archives and
// resumed downloads are judged by it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace olvex::tasks::download {

struct ContentRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t total = 0;
  friend bool operator==(const ContentRange&, const ContentRange&) = default;
};

// "bytes START-END/TOTAL": visible ASCII and tabs only, unsigned decimal numbers that fit in
// 64 bits (one leading "+" allowed); anything else gives none.
std::optional<ContentRange> parse_content_range(std::string_view value);

}  // namespace olvex::tasks::download
