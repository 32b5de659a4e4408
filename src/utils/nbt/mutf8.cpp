/*
 * Converts between plain UTF-8 and modified UTF-8 by way of UTF-16 units or code points. Decoding
 * reads one unit at a time and holds a high surrogate until its partner arrives; encoding splits
 * such characters into two surrogates again. mutf8_length applies the same width rules as
 * append_mutf8 without writing.
 */
#include "utils/nbt/mutf8.hpp"

#include "utils/utf8_lossy.hpp"

namespace olvex::nbt {
namespace {

bool is_continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

// Writes 4, 6 and 6 bits of a 16-bit unit: D83D becomes ED A0 BD.
void append_unit3(std::string& out, char32_t unit) {
  out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
  out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}

}  // namespace

std::optional<std::string> decode_mutf8(std::string_view bytes) {
  std::string out;
  // The output is never longer than the input: a six-byte surrogate pair shrinks to four bytes and
  // C0 80 to one.
  out.reserve(bytes.size());
  char32_t pending_high = 0;  // a high surrogate waiting for its low half
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    char32_t unit = 0;
    if (c < 0x80) {
      unit = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      if (i + 1 >= bytes.size() || !is_continuation(static_cast<unsigned char>(bytes[i + 1]))) return std::nullopt;
      unit = (static_cast<char32_t>(c & 0x1F) << 6) | (static_cast<unsigned char>(bytes[i + 1]) & 0x3F);
      i += 2;
    } else if ((c & 0xF0) == 0xE0) {
      if (i + 2 >= bytes.size() || !is_continuation(static_cast<unsigned char>(bytes[i + 1])) ||
          !is_continuation(static_cast<unsigned char>(bytes[i + 2])))
        return std::nullopt;
      unit = (static_cast<char32_t>(c & 0x0F) << 12) |
             (static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 1]) & 0x3F) << 6) |
             (static_cast<unsigned char>(bytes[i + 2]) & 0x3F);
      i += 3;
    } else {
      return std::nullopt;  // a continuation byte on its own, or a 4-byte form
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (pending_high != 0) {
      // After a high surrogate only a low one may follow, so even an ASCII character here fails
      // the text.
      if (!low) return std::nullopt;
      // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      utils::append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00));
      pending_high = 0;
      continue;
    }
    if (low) return std::nullopt;
    if (high) {
      pending_high = unit;
      continue;
    }
    utils::append_utf8(out, unit);
  }
  // The text ended while a high surrogate still waited for its partner.
  if (pending_high != 0) return std::nullopt;
  return out;
}

bool append_mutf8(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto cp = utils::next_utf8(text, pos);
    if (!cp) {
      // Drops what this call appended, keeping the caller's earlier content.
      out.resize(start);
      return false;
    }
    const char32_t c = *cp;
    // Zero is left out on purpose and falls to the two-byte branch, which writes it as C0 80.
    if (c >= 0x01 && c <= 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c <= 0x7FF) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0xFFFF) {
      append_unit3(out, c);
    } else {
      // For U+1F600, v is F600, whose upper bits 3D and lower ten bits 200 give D83D and DE00.
      const char32_t v = c - 0x10000;
      append_unit3(out, 0xD800 + (v >> 10));
      append_unit3(out, 0xDC00 + (v & 0x3FF));
    }
  }
  return true;
}

std::optional<std::size_t> mutf8_length(std::string_view text) {
  std::size_t length = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto cp = utils::next_utf8(text, pos);
    if (!cp) return std::nullopt;
    const char32_t c = *cp;
    // These widths must stay equal to what the branches of append_mutf8 write; 6 is two surrogates
    // of three bytes.
    length += (c >= 0x01 && c <= 0x7F) ? 1 : c <= 0x7FF ? 2 : c <= 0xFFFF ? 3 : 6;
  }
  return length;
}

}  // namespace olvex::nbt
