#pragma once
// A hash of text for the unordered containers keyed by std::string that are looked up by a
// std::string_view (with std::equal_to<>), so that a lookup copies nothing.

#include <cstddef>
#include <functional>
#include <string_view>

namespace olvex::utils {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

}  // namespace olvex::utils
