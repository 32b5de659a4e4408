#include "utils/json_escape.hpp"

#include <cstdint>
#include <cstring>

#include "utils/hex.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::utils {
namespace {

void append_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    default: break;
  }
  out.append("\\u00");
  append_hex_byte(out, byte);
}

constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether any of eight bytes is a control character, a quote, a backslash or not ASCII: the
// bytes that are looked at one at a time. Exact, as each test holds for some byte only when
// that byte is one of them.
constexpr bool needs_a_look(std::uint64_t word) noexcept {
  const auto zero_byte = [](std::uint64_t v) { return ((v - kEachByte) & ~v & kHighBits) != 0; };
  const bool below_space = ((word - kEachByte * 0x20) & ~word & kHighBits) != 0;
  return (word & kHighBits) != 0 || below_space || zero_byte(word ^ (kEachByte * '"')) ||
         zero_byte(word ^ (kEachByte * '\\'));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (text.size() < 8) {
    // A key or a short value: its bytes looked at as one word, the rest of it filled with a
    // byte that needs no escape, and when none of them needs one it goes in as it is.
    std::uint64_t word = kEachByte * 'a';
    if (!text.empty()) std::memcpy(&word, text.data(), text.size());
    if (!needs_a_look(word)) {
      out.push_back('"');
      out.append(text);
      out.push_back('"');
      return;
    }
  }
  out.push_back('"');
  // Runs of bytes that need no escape are appended in one piece.
  std::size_t run_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Most text needs no escape: eight bytes at a time until one may.
    while (text.size() - pos >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + pos, 8);
      if (needs_a_look(word)) break;
      pos += 8;
    }
    if (pos == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
      ++pos;
      continue;
    }
    if (byte >= 0x80) {
      std::size_t next = pos;
      if (next_utf8(text, next)) {
        pos = next;
        continue;
      }
      out.append(text.substr(run_start, pos - run_start));
      out.append(kReplacementCharacter);
      pos = next;
      run_start = pos;
      continue;
    }
    out.append(text.substr(run_start, pos - run_start));
    append_escape(out, byte);
    ++pos;
    run_start = pos;
  }
  out.append(text.substr(run_start));
  out.push_back('"');
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

}  // namespace olvex::utils
