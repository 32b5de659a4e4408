/*
 * Splits the text into lines and each line at its first unescaped "=", then decodes the escapes of
 * key and value separately. Quoted and unquoted text share take_escape, which reports how many
 * characters it used so that its callers can step on. The first malformed line ends the read with
 * an error naming it, and no entries are returned.
 */
#include "instance/helpers/multimc/instance_cfg.hpp"
#include "utils/blank_text.hpp"

#include <optional>

namespace olvex::instance::helpers::multimc {
namespace {

// The blanks of a properties line: no line ends, they end the line.
constexpr std::string_view kValueBlanks = " \t\f\v";

using utils::fail;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to three bytes, which is enough because four hex digits reach at
// most 0xFFFF. For example 0xE9 gives 0xC3 0xA9.
void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The escape starting at text[i] (a backslash): appends what it stands for and returns the
// number of characters it takes. Unknown escapes, a lone trailing backslash and a \x that is not
// followed by four hex digits of a character outside the surrogates are kept as written.
std::size_t take_escape(std::string_view text, std::size_t i, std::string& out) {
  if (i + 1 >= text.size()) {
    out += '\\';
    return 1;
  }
  const char c = text[i + 1];
  switch (c) {
    case '\\': case '"': case '\'': case ';': case '#': case '=': case ':': out += c; return 2;
    case '0': out += '\0'; return 2;
    case 'a': out += '\a'; return 2;
    case 'b': out += '\b'; return 2;
    case 't': out += '\t'; return 2;
    case 'r': out += '\r'; return 2;
    case 'n': out += '\n'; return 2;
    case 'x': {
      // The escape takes six characters: backslash, x and four digits. "\x0041" appends "A" and
      // returns 6; with fewer characters left it falls through to the unknown-escape case.
      if (i + 6 <= text.size()) {
        unsigned code = 0;
        bool all_hex = true;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
          const int d = hex_digit(text[k]);
          if (d < 0) all_hex = false;
          code = code * 16 + static_cast<unsigned>(d < 0 ? 0 : d);
        }
        // Surrogate values are no characters of their own and have no valid UTF-8 form.
        if (all_hex && (code < 0xD800 || code > 0xDFFF)) {
          append_utf8(out, code);
          return 6;
        }
      }
      break;
    }
    default: break;
  }
  // Just the backslash and the next character are used up; what follows is read as ordinary text.
  out += '\\';
  out += c;
  return 2;
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\') {
      i += take_escape(text, i, out);
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The position of the first "=" that no backslash escapes, if any.
std::optional<std::size_t> find_separator(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      // Steps over the escaped character. In `a\=b=c` the result is index 4, and the key later
      // unescapes to `a=b`.
      ++i;
    } else if (line[i] == '=') {
      return i;
    }
  }
  return std::nullopt;
}

utils::Result<std::string, std::string> read_value(std::string_view raw, const std::string& where) {
  const std::string_view value = utils::trim(raw, kValueBlanks);
  // Trimming comes before unescaping, so a blank written as an escape, such as a final \t,
  // survives.
  if (value.empty() || (value.front() != '"' && value.front() != '\'')) return unescape(value);
  const char quote = value.front();
  std::string out;
  for (std::size_t i = 1; i < value.size();) {
    if (value[i] == '\\') {
      i += take_escape(value, i, out);
    } else if (value[i] == quote) {
      return out;
    } else {
      out += value[i++];
    }
  }
  return fail(where + "unclosed quote in the value");
}

}  // namespace

utils::Result<InstanceCfg, std::string> read_instance_cfg(std::string_view text) {
  InstanceCfg entries;
  std::size_t number = 0;
  // The bound includes text.size(), so text ending in a newline yields one last empty line, which
  // is skipped; empty text gives an empty map.
  for (std::size_t start = 0; start <= text.size();) {
    ++number;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A UTF-8 byte order mark would otherwise become part of the first key or hide a section
    // header.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    line = utils::trim(line, kValueBlanks);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    const std::string where = "instance.cfg line " + std::to_string(number) + ": ";
    if (line.front() == '[') {
      if (line.back() != ']') return fail(where + "unclosed section header");
      continue;
    }
    const auto separator = find_separator(line);
    if (!separator) return fail(where + "expected \"=\" after the key");
    // The separator is located in the raw line first; after unescaping, an escaped "=" could not
    // be told from the real one.
    std::string key = unescape(utils::trim(line.substr(0, *separator), kValueBlanks));
    if (key.empty()) return fail(where + "empty key");
    auto value = read_value(line.substr(*separator + 1), where);
    if (!value) return fail(std::move(value).error());
    entries.insert_or_assign(std::move(key), std::move(value).value());
  }
  return entries;
}

}  // namespace olvex::instance::helpers::multimc
