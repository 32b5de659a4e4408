/*
 * Decodes, checks and writes UTF-8. next_utf8 is the core: validation, lossy replacement and
 * trimming step through the text with it, and as it moves the position by at least one byte even
 * on failure, their loops end on any input. lead_form carries the rules that keep out overlong
 * forms, surrogates and values past U+10FFFF, so a decoded value needs no further range check.
 */
#include "utils/utf8_lossy.hpp"

#include <cstdint>
#include <cstring>

namespace olvex::utils {
namespace {

struct LeadForm {
  int continuation_count;        // bytes that follow the lead byte
  unsigned char second_low;      // allowed range of the first continuation byte
  unsigned char second_high;
};

// Lead bytes and the range of their first continuation byte (Table 3-7 of the standard);
// later continuation bytes are always 80..BF.
std::optional<LeadForm> lead_form(unsigned char lead) noexcept {
  if (lead >= 0xC2 && lead <= 0xDF) return LeadForm{1, 0x80, 0xBF};
  if (lead == 0xE0) return LeadForm{2, 0xA0, 0xBF};
  // Must stand before the E1 to EF test, which also covers ED: a second byte of A0 or more would
  // spell a surrogate.
  if (lead == 0xED) return LeadForm{2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return LeadForm{2, 0x80, 0xBF};
  if (lead == 0xF0) return LeadForm{3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return LeadForm{3, 0x80, 0xBF};
  if (lead == 0xF4) return LeadForm{3, 0x80, 0x8F};
  return std::nullopt;
}

}  // namespace

// The caller must make sure that pos < text.size(), as the first byte is read unchecked.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& pos) noexcept {
  const auto lead = static_cast<unsigned char>(text[pos]);
  ++pos;
  if (lead < 0x80) return static_cast<char32_t>(lead);
  const auto form = lead_form(lead);
  if (!form) return std::nullopt;
  // Keeps the payload bits of the lead byte, 5, 4 or 3 of them; each later byte adds 6. E2 82 AC
  // goes 0x2, 0x82, 0x20AC.
  char32_t value = lead & (0x3F >> form->continuation_count);
  for (int i = 0; i < form->continuation_count; ++i) {
    if (pos >= text.size()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(text[pos]);
    const unsigned char low = i == 0 ? form->second_low : 0x80;
    const unsigned char high = i == 0 ? form->second_high : 0xBF;
    // Returns without passing the offending byte, which may start a character of its own: E2 82 41
    // is one failure and then "A".
    if (byte < low || byte > high) return std::nullopt;
    value = (value << 6) | (byte & 0x3F);
    ++pos;
  }
  return value;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    out.append(kReplacementCharacter);
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Eight ASCII bytes at a time: configs and paths are mostly ASCII.
    while (pos + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, sizeof word);
      // A set top bit in any of the eight bytes means non-ASCII, whatever the machine's byte
      // order.
      if ((word & 0x8080808080808080ull) != 0) break;
      pos += 8;
    }
    // The fast loop may have used up the text exactly, and text[pos] would then lie past its end.
    if (pos >= text.size()) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else if (!next_utf8(text, pos)) {
      return false;
    }
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (next_utf8(text, pos)) {
      out.append(text.substr(start, pos - start));
    } else {
      out.append(kReplacementCharacter);
    }
  }
  return out;
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const auto c = next_utf8(text, pos);
    // An ill-formed sequence counts as content, so trimming stops at it.
    if (c && is_unicode_white_space(*c)) continue;
    if (begin == text.size()) begin = at;
    // Moves with each character that is not white space, so blanks inside the text stay and only
    // those after the last one are cut.
    end = pos;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

bool is_unicode_blank(std::string_view text) noexcept { return trim_unicode_white_space(text).empty(); }

}  // namespace olvex::utils
