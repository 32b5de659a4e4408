/*
 * Encodes NBT numbers, names and texts by appending to one byte buffer, numbers most significant
 * byte first. The first text failure is kept beside the buffer, and finish() moves out either that
 * failure or the bytes.
 */
#include "utils/nbt/writer.hpp"

#include <bit>

#include "utils/nbt/mutf8.hpp"

namespace olvex::nbt {

// Callers pass unsigned values, so the shifts bring in no sign bits; 0x0102 in 16 bits is pushed
// as 0x01 (shift 8), then 0x02 (shift 0).
template <class U>
void Writer::store_be(U v) {
  for (int shift = static_cast<int>(sizeof(U) * 8) - 8; shift >= 0; shift -= 8) {
    out_.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
}

void Writer::tag(std::uint8_t kind, std::string_view name) {
  byte(kind);
  text(name);
}

void Writer::i16(std::int16_t v) { store_be(static_cast<std::uint16_t>(v)); }
void Writer::i32(std::int32_t v) { store_be(static_cast<std::uint32_t>(v)); }
void Writer::i64(std::int64_t v) { store_be(static_cast<std::uint64_t>(v)); }
void Writer::f32(float v) { store_be(std::bit_cast<std::uint32_t>(v)); }
void Writer::f64(double v) { store_be(std::bit_cast<std::uint64_t>(v)); }

void Writer::text(std::string_view value) {
  // The limit applies to the encoded length, needed first because the prefix precedes the bytes.
  const auto length = mutf8_length(value);
  if (!length || *length > 0xFFFF) {
    if (!failure_) {
      failure_ = utils::NbtError::custom(length ? "string of " + std::to_string(*length) +
                                                      " bytes exceeds the NBT limit of 65535 bytes"
                                                : std::string("string is not valid UTF-8"));
    }
    store_be(std::uint16_t{0});
    return;
  }
  store_be(static_cast<std::uint16_t>(*length));
  append_mutf8(out_, value);
}

void Writer::list_header(std::uint8_t element_kind, std::int32_t count) {
  byte(element_kind);
  i32(count);
}

utils::Result<std::string, utils::NbtError> Writer::finish() && {
  if (failure_) return utils::fail(std::move(*failure_));
  return std::move(out_);
}

}  // namespace olvex::nbt
