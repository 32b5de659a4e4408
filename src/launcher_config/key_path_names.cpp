#include "launcher_config/key_path_names.hpp"

#include "launcher_config/unicode_locale.hpp"
#include "utils/utf8_lossy.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace olvex::launcher_config {

namespace {

using utils::append_utf8;

// One whole character: its code point and its length in bytes. Bytes that do not start a valid
// sequence pass as themselves, one at a time.
struct Decoded {
  char32_t code;
  std::size_t length;
  bool valid;
};

Decoded decode_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {lead, 1, false};
  }
  if (i + length > text.size()) return {lead, 1, false};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {lead, 1, false};
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  return {code, length, true};
}

bool is_upper(char32_t code) {
  if (code < 0x80) return code >= 'A' && code <= 'Z';
  const locale_t locale = unicode_locale();
  return locale != static_cast<locale_t>(nullptr) && iswupper_l(static_cast<wint_t>(code), locale) != 0;
}

char32_t to_upper(char32_t code) {
  if (code < 0xB5) return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
  const locale_t locale = unicode_locale();
  if (locale == static_cast<locale_t>(nullptr)) return code;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), locale));
}

}  // namespace

std::string camel_to_snake_path(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 8);
  for (std::size_t i = 0; i < path.size();) {
    const Decoded c = decode_at(path, i);
    if (c.valid && i > 0 && is_upper(c.code)) out.push_back('_');
    if (c.valid && c.code >= 'A' && c.code <= 'Z') {
      out.push_back(static_cast<char>(c.code - 'A' + 'a'));
    } else {
      out.append(path.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

std::string snake_to_camel_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  bool capitalise = false;
  for (std::size_t i = 0; i < path.size();) {
    const Decoded c = decode_at(path, i);
    if (c.code == '_' && i > 0) {
      capitalise = true;
    } else if (capitalise && c.valid) {
      append_utf8(out, to_upper(c.code));
      capitalise = false;
    } else {
      out.append(path.substr(i, c.length));
      capitalise = false;
    }
    i += c.length;
  }
  return out;
}

}  // namespace olvex::launcher_config
