#include "account/base64_forms.hpp"

#include <array>
#include <cstdint>

namespace olvex::account {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::array<int, 256> table_of(std::string_view alphabet) {
  std::array<int, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return table;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text, Base64Alphabet alphabet, Base64Padding padding) {
  static const std::array<int, 256> standard = table_of(kStandard);
  static const std::array<int, 256> url_safe = table_of(kUrlSafe);
  const std::array<int, 256>& table = alphabet == Base64Alphabet::Standard ? standard : url_safe;
  std::size_t pads = 0;
  if (padding == Base64Padding::Canonical) {
    if (text.size() % 4 != 0) return std::nullopt;
    while (pads < 2 && !text.empty() && text.back() == '=') {
      text.remove_suffix(1);
      ++pads;
    }
    if (pads > 0 && (text.size() + pads) % 4 != 0) return std::nullopt;
  }
  // Without padding a remainder of one character cannot be.
  if (text.size() % 4 == 1) return std::nullopt;
  if (padding == Base64Padding::Canonical && pads != (4 - text.size() % 4) % 4) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = table[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string encode_base64url(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kUrlSafe[(buffer >> bits) & 0x3F]);
    }
  }
  if (bits > 0) out.push_back(kUrlSafe[(buffer << (6 - bits)) & 0x3F]);
  return out;
}

}  // namespace olvex::account
