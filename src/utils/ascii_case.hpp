#pragma once
// ASCII-only case folding: for names and keys compared without regard to letter case where
// the rule is ASCII's (bytes outside A-Z, UTF-8 included, stay as they are).

#include <string>
#include <string_view>

namespace olvex::utils {

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace olvex::utils
