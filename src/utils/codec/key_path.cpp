/*
 * Takes dotted paths apart and matches their segments to camelCase keys in place, building no
 * strings.
 */
#include "utils/codec/key_path.hpp"

#include "utils/codec/declare.hpp"

namespace olvex::codec {

std::string_view key_path_error_code(KeyPathError error) noexcept {
  return error == KeyPathError::NotFound ? "NOT_FOUND" : "INVALID_TYPE";
}

std::pair<std::string_view, std::string_view> split_key_path(std::string_view path) noexcept {
  const std::size_t dot = path.find('.');
  if (dot == std::string_view::npos) return {path, {}};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

bool segment_names_key(std::string_view segment, std::string_view camel_key) noexcept {
  std::size_t j = 0;
  for (const char c : camel_key) {
    if (c >= 'A' && c <= 'Z') {
      // j never exceeds segment.size(), so the unsigned subtraction cannot wrap, and two
      // characters must remain before both are read.
      if (segment.size() - j < 2 || segment[j] != '_' || segment[j + 1] != c - 'A' + 'a') return false;
      j += 2;
    } else {
      if (j == segment.size() || segment[j] != c) return false;
      ++j;
    }
  }
  // Leftover text is a mismatch: "exe_sha" against "exe" ends with j = 3 of 7.
  return j == segment.size();
}

}  // namespace olvex::codec
