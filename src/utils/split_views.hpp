#pragma once
// A text cut at every `separator`: empty pieces are kept, so "a..b" gives "a", "", "b" and ""
// gives one empty piece. The pieces view the text, which must outlive them.

#include <string_view>
#include <vector>

namespace olvex::utils {

inline std::vector<std::string_view> split_views(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

}  // namespace olvex::utils
