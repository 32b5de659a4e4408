/*
 * Converts bytes to padded base64 text and back. Both directions rest on kAlphabet: the encoder
 * indexes it, and the decoder uses a reverse table computed from it at compile time, so the two
 * cannot drift apart. Encoding has no failure result. Decoding makes one pass over the characters,
 * then checks the length and the padding count, and only then builds bytes, so its second loop can
 * look digits up without testing them again.
 */
#include "utils/image/base64.hpp"

#include <array>

#include "utils/hex.hpp"

namespace olvex::utils::image {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// Each byte that is not a digit maps to kInvalid, "=" included; "A" maps to 0 and "/" to 63. The
// second loop stops at 64, which keeps the string's terminating zero out of the table.
constexpr std::array<std::uint8_t, 256> make_reverse() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kReverse = make_reverse();

ImageError base64_error(std::string text) {
  return ImageError{ImageErrorKind::Base64, "invalid base64: " + std::move(text)};
}

std::string describe_byte(unsigned char c) {
  std::string out = "byte 0x";
  append_hex_byte(out, c);
  return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> data) {
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) |
                            data[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = data.size() - i;
  if (rest == 1) {
    // The byte 0xFF gives v = 0xFF0000, so the digits are 63 and 48 and the text is "/w==". The
    // low bits of the second digit are zero, as the decoder demands.
    const std::uint32_t v = std::uint32_t{data[i]} << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

Result<std::vector<std::uint8_t>, ImageError> base64_decode(std::string_view text) {
  // Characters first, so a stray character is reported where it stands even in a text whose
  // length is also wrong.
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding > 0) {
      return fail(base64_error("data after padding at offset " + std::to_string(i)));
    }
    if (kReverse[c] == kInvalid) {
      return fail(base64_error(describe_byte(c) + " at offset " + std::to_string(i)));
    }
  }
  if (text.size() % 4 != 0) {
    return fail(base64_error("length " + std::to_string(text.size()) +
                             " is not a multiple of 4"));
  }
  // By now "=" can stand only at the end, so this count is the length of the tail; "====" is
  // refused here.
  if (padding > 2) {
    return fail(base64_error("too much padding at offset " +
                             std::to_string(text.size() - padding)));
  }

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t pad = last ? padding : 0;
    std::uint32_t v = 0;
    // Padded places add nothing to v. "/w==" gives 0xFF0000 and one byte, 0xFF; "/x==" gives
    // 0xFF1000, whose leftover 0x1000 is reported at offset 1.
    for (std::size_t k = 0; k < 4 - pad; ++k) {
      v |= std::uint32_t{kReverse[static_cast<unsigned char>(text[i + k])]} << (18 - 6 * k);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
    // The bits past the last whole byte must be zero: only one text encodes these bytes.
    const std::uint32_t unused = pad == 2 ? (v & 0xFFFF) : pad == 1 ? (v & 0xFF) : 0;
    if (unused != 0) {
      return fail(base64_error("non-zero trailing bits at offset " +
                               std::to_string(i + 3 - pad)));
    }
  }
  return out;
}

}  // namespace olvex::utils::image
