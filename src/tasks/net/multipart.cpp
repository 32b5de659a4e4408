/*
 * Checks media types and serialises a form into one body string. text() and part() append fields
 * in order; encode() draws a boundary that no part's content contains, then writes the fields
 * between boundary lines. is_media_type() is a small parser over a shared position: the read
 * helpers move `at` past what they accept, and the caller tests the character found there.
 */
#include "tasks/net/multipart.hpp"

#include <cstdint>
#include <random>

#include "tasks/net/headers.hpp"
#include "utils/hex.hpp"

namespace olvex::tasks::net {
namespace {

bool is_token_char(char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Reads a token at `at`; false when there is none.
bool read_token(std::string_view text, std::size_t& at) noexcept {
  const std::size_t start = at;
  while (at < text.size() && is_token_char(text[at])) ++at;
  return at > start;
}

void skip_spaces(std::string_view text, std::size_t& at) noexcept {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

// Reads a quoted string, leaving `at` just past the closing quote. False when no quote opens here
// or the text ends before it closes.
bool read_quoted(std::string_view text, std::size_t& at) noexcept {
  if (at >= text.size() || text[at] != '"') return false;
  for (++at; at < text.size(); ++at) {
    if (text[at] == '"') {
      ++at;
      return true;
    }
    // A backslash takes the next character with it, so an escaped quote does not end the string; a
    // backslash at the very end fails.
    if (text[at] == '\\' && ++at == text.size()) return false;
  }
  return false;
}

// A field or file name inside double quotes.
std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // A raw quote would end the name early, and a raw line break would begin a new header line in
    // the part.
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string random_boundary() {
  // One generator per thread, seeded once, so concurrent encodes share no state.
  thread_local std::mt19937_64 bits{std::random_device{}()};
  std::string out = "----olvex-";
  for (int word = 0; word < 2; ++word) {
    std::uint64_t value = bits();
    // Sixteen shifts of four bits use up one 64-bit word, so the two words give 32 digits.
    for (int i = 0; i < 16; ++i, value >>= 4) out += utils::hex_digit(static_cast<unsigned>(value));
  }
  return out;
}

}  // namespace

bool is_media_type(std::string_view text) noexcept {
  // Rules out line breaks and other controls first, since read_quoted() takes any byte between the
  // quotes.
  if (!is_valid_header_value(text)) return false;
  std::size_t at = 0;
  if (!read_token(text, at) || at >= text.size() || text[at] != '/') return false;
  ++at;
  if (!read_token(text, at)) return false;
  // Each turn takes one parameter. For "text/plain; a=b" the first turn stops behind "b" and the
  // second finds the end; a trailing ";" fails because a name must follow it.
  for (;;) {
    skip_spaces(text, at);
    if (at == text.size()) return true;
    if (text[at] != ';') return false;
    ++at;
    skip_spaces(text, at);
    if (!read_token(text, at) || at >= text.size() || text[at] != '=') return false;
    ++at;
    // A failed read_token() leaves `at` in place, so read_quoted() starts at the same character.
    if (!read_token(text, at) && !read_quoted(text, at)) return false;
  }
}

utils::Result<void, std::string> MultipartPart::content_type(std::string_view media_type) {
  if (!is_media_type(media_type)) return utils::fail("not a media type: " + std::string(media_type));
  content_type_ = std::string(media_type);
  return utils::ok;
}

MultipartForm& MultipartForm::text(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), MultipartPart(std::move(value)));
  return *this;
}

MultipartForm& MultipartForm::part(std::string name, MultipartPart part) {
  fields_.emplace_back(std::move(name), std::move(part));
  return *this;
}

EncodedMultipart MultipartForm::encode() const {
  std::string boundary;
  const auto occurs = [&](const std::string& candidate) {
    for (const auto& [name, part] : fields_) {
      if (part.content().find(candidate) != std::string::npos) return true;
    }
    return false;
  };
  // A boundary inside a part's bytes would end that part early for the receiver, so a new one is
  // drawn until none contains it.
  do {
    boundary = random_boundary();
  } while (occurs(boundary));

  std::string body;
  for (const auto& [name, part] : fields_) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + quoted_name(name);
    if (part.file_name()) body += "; filename=" + quoted_name(*part.file_name());
    body += "\r\n";
    if (part.content_type()) body += "Content-Type: " + *part.content_type() + "\r\n";
    body += "\r\n";
    body += part.content();
    body += "\r\n";
  }
  // The two extra dashes mark the end of the form; a form without fields is this line alone.
  body += "--" + boundary + "--\r\n";
  return EncodedMultipart{"multipart/form-data; boundary=" + boundary, std::move(body)};
}

}  // namespace olvex::tasks::net
