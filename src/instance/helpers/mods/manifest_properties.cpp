/*
 * Parses a jar manifest by the rules of Java properties files. Bytes are first widened to code
 * points, then joined into logical lines, and each line is split into key and value before its
 * escapes are decoded to UTF-8. That order matters: an escaped separator or line end has to be
 * recognised while its backslash is still there. One malformed escape makes the whole parse give
 * none, not just its line.
 */
#include "instance/helpers/mods/manifest_properties.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace olvex::instance::helpers::mods {
namespace {

// Code points of 0x80..0x9F; the undefined bytes map to themselves.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one code point as UTF-8, with the length chosen by range. 0xE9 takes two bytes, 0xC3
// 0xA9; 0x20AC takes three, 0xE2 0x82 0xAC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\f'; }

// Gives 0 to 15, or -1 for anything that is not a hex digit, which unescape treats as malformed.
int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// The natural lines joined into logical ones, as the properties format does: leading blanks
// dropped, blank and comment lines skipped, an odd run of backslashes at the end continuing the
// line (the next line's leading blanks dropped too). Escapes are still in place.
std::vector<std::u32string> logical_lines(const std::u32string& text) {
  std::vector<std::u32string> lines;
  std::u32string current;
  bool continuing = false;
  std::size_t i = 0;
  // `i` may equal the size once, which handles the empty line after a final line break; a
  // continuation still open there is completed by it. Passing the size ends the loop.
  while (i <= text.size()) {
    std::size_t end = i;
    while (end < text.size() && text[end] != U'\n' && text[end] != U'\r') ++end;
    std::size_t start = i;
    while (start < end && is_blank(text[start])) ++start;
    const std::u32string_view line(text.data() + start, end - start);
    std::size_t next = end;
    // A CR LF pair counts as one break. Taken as two, it would add an empty line that ends a
    // continuation too early.
    if (next < text.size()) next += (text[next] == U'\r' && next + 1 < text.size() && text[next + 1] == U'\n') ? 2 : 1;
    else next = text.size() + 1;
    i = next;
    // Inside a continuation these checks are off: a line starting with '#' is then part of the
    // value, and a blank one ends the logical line.
    if (!continuing && (line.empty() || line.front() == U'#' || line.front() == U'!')) continue;
    std::size_t slashes = 0;
    while (slashes < line.size() && line[line.size() - 1 - slashes] == U'\\') ++slashes;
    // Backslashes pair up as escapes, so only an odd run leaves one over for the line break. Two
    // at the end are a literal backslash and end the line; of three, the last is removed and the
    // next line is joined on.
    if (slashes % 2 == 1) {
      current.append(line.substr(0, line.size() - 1));
      continuing = true;
      // The text ended on a continuing backslash, so no further line will come to complete
      // `current`.
      if (i > text.size()) lines.push_back(std::move(current));
      continue;
    }
    current.append(line);
    lines.push_back(std::move(current));
    current.clear();
    continuing = false;
  }
  return lines;
}

// Decodes the escapes of one key or value; none on a malformed "\u".
std::optional<std::string> unescape(std::u32string_view part) {
  std::string out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    char32_t c = part[i];
    // A backslash with nothing after it is not an escape and is copied as it stands.
    if (c == U'\\' && i + 1 < part.size()) {
      c = part[++i];
      switch (c) {
        case U't': c = U'\t'; break;
        case U'n': c = U'\n'; break;
        case U'r': c = U'\r'; break;
        case U'f': c = U'\f'; break;
        case U'u': {
          if (i + 4 >= part.size()) return std::nullopt;
          char32_t value = 0;
          for (int k = 1; k <= 4; ++k) {
            const int h = hex_value(part[i + k]);
            if (h < 0) return std::nullopt;
            // For "00e9" the value runs 0, 0, 14, 233.
            value = value * 16 + static_cast<char32_t>(h);
          }
          i += 4;
          c = value;
          break;
        }
        // Any other escaped character stands for itself, so "\:" gives ':' and "\\" a single
        // backslash.
        default: break;
      }
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::optional<ManifestAttributes> read_manifest_properties(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    // The table covers only 0x80 to 0x9F; the remaining bytes have the same number as their code
    // point.
    text.push_back(b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : static_cast<char32_t>(b));
  }
  ManifestAttributes attributes;
  for (const std::u32string& line : logical_lines(text)) {
    std::size_t key_end = 0;
    bool escaped = false;
    // The key ends at the first '=', ':' or blank without a backslash before it. `escaped` skips
    // exactly one character, so in "a\:b:c" the key is "a\:b".
    for (; key_end < line.size(); ++key_end) {
      const char32_t c = line[key_end];
      if (escaped) {
        escaped = false;
        continue;
      }
      if (c == U'\\') escaped = true;
      else if (c == U'=' || c == U':' || is_blank(c)) break;
    }
    std::size_t value_start = key_end;
    while (value_start < line.size() && is_blank(line[value_start])) ++value_start;
    // At most one separator is consumed, so "a==b" gives the value "=b". For "Bundle-Name: Foo"
    // the key ends at 11 and the value starts at 13. A line without a separator has an empty
    // value.
    if (value_start < line.size() && (line[value_start] == U'=' || line[value_start] == U':')) {
      ++value_start;
      while (value_start < line.size() && is_blank(line[value_start])) ++value_start;
    }
    auto key = unescape(std::u32string_view(line).substr(0, key_end));
    auto value = unescape(std::u32string_view(line).substr(value_start));
    if (!key || !value) return std::nullopt;
    attributes[std::move(*key)] = std::move(*value);
  }
  return attributes;
}

}  // namespace olvex::instance::helpers::mods
