#include "instance/modpack_update/commands/instance_label.hpp"

#include <algorithm>
#include <array>

namespace olvex::instance::modpack_update::commands {
namespace {

// The White_Space property outside ASCII.
constexpr std::array<char32_t, 19> kWideSpaces = {0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                                                  0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                                  0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// Whether a white space character outside ASCII (always two or three bytes long) starts at
// `i`; if so, `i` moves past it.
bool wide_space_at(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
  if (length == 0 || i + length > text.size()) return false;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  if (std::find(kWideSpaces.begin(), kWideSpaces.end(), value) == kWideSpaces.end()) return false;
  i += length;
  return true;
}

}  // namespace

bool is_blank_text(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
      continue;
    }
    if (!wide_space_at(text, i)) return false;
  }
  return true;
}

std::string instance_label(const Instance& instance) {
  return is_blank_text(instance.display_name) ? instance.name : instance.display_name;
}

}  // namespace olvex::instance::modpack_update::commands
