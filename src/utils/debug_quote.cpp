/*
 * Walks a text one decoded character at a time and appends its quoted form to the caller's string:
 * printable characters keep their original bytes, the rest become escapes.
 */
#include "utils/debug_quote.hpp"

#include <cstdio>

#include "utils/utf8_lossy.hpp"

namespace olvex::utils {
namespace {

void append_code_point_escape(std::string& out, char32_t c) {
  char buffer[16];
  const int n = std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
  out.append(buffer, static_cast<std::size_t>(n));
}

void append_byte_escape(std::string& out, unsigned char byte) {
  char buffer[8];
  const int n = std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
  out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto decoded = next_utf8(text, pos);
    if (!decoded) {
      // next_utf8 has moved pos past the invalid bytes, so each one from start on is escaped; a
      // lone 0xFF gives \xFF.
      for (std::size_t i = start; i < pos; ++i) {
        append_byte_escape(out, static_cast<unsigned char>(text[i]));
      }
      continue;
    }
    const char32_t c = *decoded;
    switch (c) {
      case U'"': out.append("\\\""); continue;
      case U'\\': out.append("\\\\"); continue;
      case U'\t': out.append("\\t"); continue;
      case U'\r': out.append("\\r"); continue;
      case U'\n': out.append("\\n"); continue;
      case U'\0': out.append("\\0"); continue;
      default: break;
    }
    if (is_debug_escaped(c)) {
      append_code_point_escape(out, c);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  out.push_back('"');
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_debug_quoted(out, text);
  return out;
}

}  // namespace olvex::utils
