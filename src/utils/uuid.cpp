/*
 * Reads, makes and writes 16-byte UUIDs. Parsing removes any wrapper, checks the hyphens and ends
 * in from_digits, which turns the hexadecimal digits into bytes. v4 and v5 fill the bytes first
 * and set the version and variant bits last, since filling would overwrite them. Text and JSON
 * output both start from the same lower-case digits.
 */
#include "utils/uuid.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <random>

#include "utils/codec/codec.hpp"
#include "utils/hex.hpp"

namespace olvex::utils {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Uuid> from_digits(std::string_view digits) {
  if (digits.size() != 32) return std::nullopt;
  Uuid out;
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = hex_value(digits[2 * i]);
    const int low = hex_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return out;
}

std::optional<Uuid> from_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison refuses both a missing hyphen at the four fixed places and a hyphen anywhere
    // else.
    if (hyphen_place != (text[i] == '-')) return std::nullopt;
    if (!hyphen_place) digits.push_back(text[i]);
  }
  return from_digits(digits);
}

// Shared by the two JSON readers; `out` is assigned only once the text has parsed.
template <class R>
json::Status decode_uuid(R& r, Uuid& out) {
  OLVEX_TRY(const std::string_view text, r.string("a UUID string"));
  const auto parsed = Uuid::parse(text);
  if (!parsed) return fail(r.fix(json::invalid_value(json::Unexpected::of_str(text), "a UUID string")));
  out = *parsed;
  return ok;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.starts_with("urn:uuid:")) return from_hyphenated(text.substr(9));
  // The length is tested first, as front() and back() must not be called on an empty text. 38 is
  // the 36 characters of the hyphenated form plus two braces, so plain digits in braces are
  // refused.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return from_hyphenated(text.substr(1, 36));
  if (text.size() == 32) return from_digits(text);
  return from_hyphenated(text);
}

Uuid Uuid::v4() {
  Uuid out;
  if (RAND_bytes(out.bytes.data(), static_cast<int>(out.bytes.size())) != 1) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    for (std::uint8_t& b : out.bytes) b = static_cast<std::uint8_t>(generator());
  }
  // The high half of byte 6 holds the version and the top two bits of byte 8 the variant: FF
  // becomes 4F in the first and BF in the second.
  out.bytes[6] = static_cast<std::uint8_t>((out.bytes[6] & 0x0F) | 0x40);
  out.bytes[8] = static_cast<std::uint8_t>((out.bytes[8] & 0x3F) | 0x80);
  return out;
}

Uuid Uuid::v5(const Uuid& name_space, std::string_view name) {
  // The namespace goes in as its 16 raw bytes, not as text; the same namespace and name thus give
  // the same UUID each time.
  std::string input(reinterpret_cast<const char*>(name_space.bytes.data()), name_space.bytes.size());
  input.append(name);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  (void)EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
  Uuid out;
  // SHA-1 yields 20 bytes, of which the last four are dropped.
  for (std::size_t i = 0; i < 16; ++i) out.bytes[i] = digest[i];
  out.bytes[6] = static_cast<std::uint8_t>((out.bytes[6] & 0x0F) | 0x50);
  out.bytes[8] = static_cast<std::uint8_t>((out.bytes[8] & 0x3F) | 0x80);
  return out;
}

std::string Uuid::simple() const {
  return hex_lower(bytes);
}

std::string Uuid::hyphenated() const {
  const std::string s = simple();
  return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) + "-" + s.substr(20);
}

json::Status olvex_json_decode(json::TextReader& reader, Uuid& out) { return decode_uuid(reader, out); }
json::Status olvex_json_decode(json::ValueReader& reader, Uuid& out) { return decode_uuid(reader, out); }
json::Status olvex_json_encode(json::Writer& writer, const Uuid& in) {
  writer.string(in.hyphenated());
  return ok;
}
json::Status olvex_json_to_value(const Uuid& in, json::Value& out) {
  out = json::Value(in.hyphenated());
  return ok;
}

}  // namespace olvex::utils
