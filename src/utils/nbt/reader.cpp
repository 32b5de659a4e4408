/*
 * Reads NBT values from a byte view through one moving position. Every read passes through take,
 * which checks the bytes left before advancing, and the typed reads assemble its bytes in
 * big-endian order. Counts are checked against the remaining input before callers reserve or loop,
 * and enter and leave track the nesting. Skipping follows the same layout as decoding but steps
 * over text without converting it.
 */
#include "utils/nbt/reader.hpp"

#include <bit>

#include "utils/nbt/mutf8.hpp"

namespace olvex::nbt {
namespace {

template <class U>
U load_be(const char* p) noexcept {
  U value = 0;
  // The unsigned cast stops a byte of 0x80 or more from sign-extending over the bits already
  // gathered. The bytes 01 2C give 0x012C, that is 300.
  for (std::size_t i = 0; i < sizeof(U); ++i) value = static_cast<U>((value << 8) | static_cast<unsigned char>(p[i]));
  return value;
}

}  // namespace

utils::NbtError end_of_input() {
  return utils::NbtError::io_error(
      utils::IoError::custom(utils::IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
}

utils::NbtError missing_field(std::string_view key) {
  return utils::NbtError::custom("missing field `" + std::string(key) + "`");
}

utils::NbtError duplicate_field(std::string_view key) {
  return utils::NbtError::custom("duplicate field `" + std::string(key) + "`");
}

utils::NbtError invalid_integer(std::int64_t value, std::string_view expected) {
  return utils::NbtError::custom("invalid value: integer `" + std::to_string(value) + "`, expected " +
                                 std::string(expected));
}

// count uses these as lower bounds and skip uses the numeric ones as exact widths. A value too
// high would refuse valid input. A List needs 5 bytes for its element kind and count, an empty
// Compound just its End byte.
std::size_t min_payload_size(std::uint8_t kind) noexcept {
  switch (kind) {
    case tag::End: return 0;
    case tag::Byte: return 1;
    case tag::Short: return 2;
    case tag::Int: return 4;
    case tag::Long: return 8;
    case tag::Float: return 4;
    case tag::Double: return 8;
    case tag::ByteArray: return 4;
    case tag::String: return 2;
    case tag::List: return 5;
    case tag::Compound: return 1;
    case tag::IntArray: return 4;
    case tag::LongArray: return 4;
    default: return 1;
  }
}

NbtResult<std::string_view> Reader::take(std::size_t n) {
  // Comparing with the bytes left avoids the overflow that adding `n` to the position could cause.
  if (remaining() < n) {
    // Moving to the end leaves nothing remaining, so a later read of one byte or more fails as
    // well.
    pos_ = data_.size();
    return utils::fail(end_of_input());
  }
  // The result is a view into the input, not a copy, and is valid only as long as those bytes are.
  std::string_view out = data_.substr(pos_, n);
  pos_ += n;
  return out;
}

NbtStatus Reader::skip_bytes(std::size_t n) {
  OLVEX_TRY(auto bytes, take(n));
  (void)bytes;
  return utils::ok;
}

NbtResult<std::uint8_t> Reader::kind() {
  OLVEX_TRY(auto byte, take(1));
  const auto k = static_cast<std::uint8_t>(byte[0]);
  if (k > tag::LongArray) return utils::fail(utils::NbtError::invalid_tag_id(k));
  return k;
}

NbtResult<std::string> Reader::text() {
  OLVEX_TRY(auto length_bytes, take(2));
  // The length counts encoded bytes, not characters, and is unsigned, so a text takes at most
  // 65535 bytes.
  const auto length = load_be<std::uint16_t>(length_bytes.data());
  OLVEX_TRY(auto bytes, take(length));
  auto decoded = decode_mutf8(bytes);
  if (!decoded) return utils::fail(utils::NbtError::of_kind(utils::NbtErrorKind::InvalidCesu8String));
  return std::move(*decoded);
}

NbtResult<std::int8_t> Reader::i8() {
  OLVEX_TRY(auto b, take(1));
  return static_cast<std::int8_t>(b[0]);
}
NbtResult<std::int16_t> Reader::i16() {
  OLVEX_TRY(auto b, take(2));
  // Assembled unsigned, then reinterpreted as two's complement: FF FE is 65534 and becomes -2.
  return static_cast<std::int16_t>(load_be<std::uint16_t>(b.data()));
}
NbtResult<std::int32_t> Reader::i32() {
  OLVEX_TRY(auto b, take(4));
  return static_cast<std::int32_t>(load_be<std::uint32_t>(b.data()));
}
NbtResult<std::int64_t> Reader::i64() {
  OLVEX_TRY(auto b, take(8));
  return static_cast<std::int64_t>(load_be<std::uint64_t>(b.data()));
}
NbtResult<float> Reader::f32() {
  OLVEX_TRY(auto b, take(4));
  // Copies the bit pattern instead of converting the number: 3F 80 00 00 becomes 1.0.
  return std::bit_cast<float>(load_be<std::uint32_t>(b.data()));
}
NbtResult<double> Reader::f64() {
  OLVEX_TRY(auto b, take(8));
  return std::bit_cast<double>(load_be<std::uint64_t>(b.data()));
}

NbtResult<std::int32_t> Reader::count(std::uint8_t element_kind) {
  OLVEX_TRY(const std::int32_t n, i32());
  if (n < 0) return utils::fail(invalid_integer(n, "a non-negative length"));
  const std::size_t each = min_payload_size(element_kind);
  // Dividing avoids overflow in the product. With 10 bytes left, an Int count of 3 is refused
  // because 10 / 4 is 2. End has size 0 and skips this check, which also keeps the division valid.
  if (each != 0 && static_cast<std::size_t>(n) > remaining() / each) {
    pos_ = data_.size();
    return utils::fail(end_of_input());
  }
  return n;
}

NbtResult<Reader::ListHeader> Reader::list_header() {
  OLVEX_TRY(const std::uint8_t element, kind());
  OLVEX_TRY(const std::int32_t n, count(element));
  // End elements take no bytes, so the size check in count cannot bound them; a large count would
  // make callers loop without consuming input.
  if (element == tag::End && n != 0) return utils::fail(utils::NbtError::invalid_tag_id(tag::End));
  return ListHeader{element, n};
}

NbtStatus Reader::enter() {
  // Level 512 is still admitted and the next one fails without raising the depth. Each success
  // needs one leave when the payload is finished.
  if (depth_ >= kMaxDepth) {
    return utils::fail(utils::NbtError::custom("NBT nesting deeper than " + std::to_string(kMaxDepth) + " levels"));
  }
  ++depth_;
  return utils::ok;
}

NbtStatus Reader::skip_compound_entries() {
  OLVEX_CHECK(enter());
  while (true) {
    OLVEX_TRY(const std::uint8_t k, kind());
    if (k == tag::End) break;
    // The name is stepped over undecoded, so malformed text inside a skipped value is not
    // reported.
    OLVEX_TRY(auto name_length, take(2));
    OLVEX_CHECK(skip_bytes(load_be<std::uint16_t>(name_length.data())));
    OLVEX_CHECK(skip(k));
  }
  leave();
  return utils::ok;
}

// Expects the kind byte to be consumed already and the reader to stand at the payload.
NbtStatus Reader::skip(std::uint8_t k) {
  switch (k) {
    case tag::End: return utils::ok;
    case tag::Byte:
    case tag::Short:
    case tag::Int:
    case tag::Long:
    case tag::Float:
    case tag::Double: return skip_bytes(min_payload_size(k));
    case tag::ByteArray: {
      OLVEX_TRY(const std::int32_t n, count(tag::Byte));
      return skip_bytes(static_cast<std::size_t>(n));
    }
    case tag::IntArray: {
      OLVEX_TRY(const std::int32_t n, count(tag::Int));
      // count has shown that this many four-byte elements fit in the input, so the product cannot
      // overflow.
      return skip_bytes(static_cast<std::size_t>(n) * 4);
    }
    case tag::LongArray: {
      OLVEX_TRY(const std::int32_t n, count(tag::Long));
      return skip_bytes(static_cast<std::size_t>(n) * 8);
    }
    case tag::String: {
      OLVEX_TRY(auto length, take(2));
      return skip_bytes(load_be<std::uint16_t>(length.data()));
    }
    case tag::List: {
      OLVEX_TRY(const ListHeader header, list_header());
      const std::size_t fixed = min_payload_size(header.element_kind);
      // Relies on Byte to Double being consecutive kinds of fixed width. Such a list is passed in
      // one step, 24 bytes for three Longs, and takes no nesting level.
      if (header.element_kind >= tag::Byte && header.element_kind <= tag::Double) {
        return skip_bytes(fixed * static_cast<std::size_t>(header.count));
      }
      OLVEX_CHECK(enter());
      // Elements carry no kind byte of their own, so the kind from the header serves for each of
      // them.
      for (std::int32_t i = 0; i < header.count; ++i) OLVEX_CHECK(skip(header.element_kind));
      leave();
      return utils::ok;
    }
    case tag::Compound: return skip_compound_entries();
    default: return utils::fail(utils::NbtError::invalid_tag_id(k));
  }
}

}  // namespace olvex::nbt
