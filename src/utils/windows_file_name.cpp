/*
 * Decides whether an archive's name fits Windows by walking it one character at a time for
 * forbidden characters and length, then testing the text before its first dot against the device
 * names.
 */
#include "utils/windows_file_name.hpp"

#include <cstddef>

#include "utils/utf8_lossy.hpp"

namespace olvex::utils {
namespace {

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_windows_device_name(std::string_view name) noexcept {
  // Without a dot, find gives npos and the whole name is the stem; "nul.tar.gz" gives "nul" and so
  // is a device name.
  const std::string_view stem = name.substr(0, name.find('.'));
  for (std::string_view device : {"con", "prn", "aux", "nul"}) {
    if (equals_ignoring_case(stem, device)) return true;
  }
  if (stem.size() == 4 && stem[3] >= '0' && stem[3] <= '9') {
    const std::string_view head = stem.substr(0, 3);
    if (equals_ignoring_case(head, "com") || equals_ignoring_case(head, "lpt")) return true;
  }
  return false;
}

bool is_usable_windows_file_name(std::string_view name) noexcept {
  if (name.empty() || name.back() == ' ' || name.back() == '.') return false;
  std::size_t characters = 0;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t at = pos;
    const auto scalar = next_utf8(name, pos);
    const char32_t c = scalar ? *scalar : static_cast<unsigned char>(name[at]);
    // A byte that is not UTF-8 counts as one character, and the position is set here so that the
    // loop moves on by exactly one byte.
    if (!scalar) pos = at + 1;
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': return false;
      default: break;
    }
    ++characters;
  }
  if (characters > 255) return false;
  return !is_windows_device_name(name);
}

}  // namespace olvex::utils
