#include "launcher_config/local_mod_order.hpp"

#include "launcher_config/unicode_locale.hpp"
#include "utils/utf8_lossy.hpp"

#include <locale.h>
#include <wctype.h>

#include <vector>

namespace olvex::launcher_config {

namespace {

using utils::append_utf8;

struct Char {
  char32_t code;
  std::string_view bytes;
  bool valid;
};

std::vector<Char> decode(std::string_view text) {
  std::vector<Char> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back({lead, text.substr(i, 1), false});
      ++i;
    } else {
      out.push_back({code, text.substr(i, length), true});
      i += length;
    }
  }
  return out;
}

char32_t simple_lower(char32_t code) {
  if (code < 0x80) return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
  const locale_t locale = unicode_locale();
  if (locale == static_cast<locale_t>(nullptr)) return code;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale));
}

bool is_cased(char32_t code) {
  if (code < 0x80) return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
  const locale_t locale = unicode_locale();
  return locale != static_cast<locale_t>(nullptr) &&
         (iswupper_l(static_cast<wint_t>(code), locale) != 0 || iswlower_l(static_cast<wint_t>(code), locale) != 0);
}

// The characters a word-final test looks through: apostrophes, dots, colons, modifier and
// combining marks, and the invisible format characters.
bool is_case_ignorable(char32_t code) {
  switch (code) {
    case 0x27: case 0x2E: case 0x3A: case 0x5E: case 0x60: case 0xA8: case 0xAD: case 0xAF: case 0xB4:
    case 0xB7: case 0xB8: case 0x2018: case 0x2019: case 0x2024: case 0x2027:
      return true;
    default:
      break;
  }
  return (code >= 0x0300 && code <= 0x036F) || (code >= 0x02B0 && code <= 0x02FF) ||
         (code >= 0x1AB0 && code <= 0x1AFF) || (code >= 0x1DC0 && code <= 0x1DFF) ||
         (code >= 0x200B && code <= 0x200F) || (code >= 0x20D0 && code <= 0x20FF) ||
         (code >= 0xFE00 && code <= 0xFE0F) || (code >= 0xFE20 && code <= 0xFE2F);
}

bool is_final_sigma(const std::vector<Char>& chars, std::size_t at) {
  bool cased_before = false;
  for (std::size_t i = at; i-- > 0;) {
    if (!chars[i].valid || !is_case_ignorable(chars[i].code)) {
      cased_before = chars[i].valid && is_cased(chars[i].code);
      break;
    }
  }
  if (!cased_before) return false;
  for (std::size_t i = at + 1; i < chars.size(); ++i) {
    if (chars[i].valid && is_case_ignorable(chars[i].code)) continue;
    return !(chars[i].valid && is_cased(chars[i].code));
  }
  return true;
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
  const std::vector<Char> chars = decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const Char& c = chars[i];
    if (!c.valid) {
      out.append(c.bytes);
    } else if (c.code == 0x0130) {
      out.append("i\xCC\x87");
    } else if (c.code == 0x03A3) {
      append_utf8(out, is_final_sigma(chars, i) ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, simple_lower(c.code));
    }
  }
  return out;
}

std::strong_ordering compare_local_mod_keys(std::string_view name_a, std::string_view version_a,
                                            std::string_view name_b, std::string_view version_b) {
  const auto bytes = [](std::string_view a, std::string_view b) {
    const int order = a.compare(b);
    return order < 0 ? std::strong_ordering::less : order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  };
  const auto by_name = bytes(unicode_lowercase(name_a), unicode_lowercase(name_b));
  if (by_name != 0) return by_name;
  return bytes(version_a, version_b);
}

}  // namespace olvex::launcher_config
