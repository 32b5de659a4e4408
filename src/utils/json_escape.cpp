#include "utils/json_escape.hpp"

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

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // Runs of bytes that need no escape are appended in one piece.
  std::size_t run_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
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
