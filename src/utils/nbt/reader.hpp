#pragma once
// Reader: the primitive reads of big-endian NBT over bytes held in memory: tag kinds, names,
// numbers, strings, sequence lengths and the skipping of any value. Records are decoded on top
// of it (record.hpp) straight from the input, with no tag tree in between.
//
// Reading is bounded: compounds and lists nest at most kMaxDepth levels (skipped values too),
// and a length from the file is refused when the bytes left cannot hold that many elements, so
// no count ever reserves more than the input could fill.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/nbt/tag.hpp"
#include "utils/nbt_error.hpp"
#include "utils/result.hpp"

namespace olvex::nbt {


inline constexpr int kMaxDepth = 512;

template <class T>
using NbtResult = utils::Result<T, utils::NbtError>;
using NbtStatus = utils::Result<void, utils::NbtError>;

// "failed to fill whole buffer": the input ended inside a value.
utils::NbtError end_of_input();
// "missing field `key`" / "duplicate field `key`"
utils::NbtError missing_field(std::string_view key);
utils::NbtError duplicate_field(std::string_view key);
// "invalid value: integer `300`, expected u8"
utils::NbtError invalid_integer(std::int64_t value, std::string_view expected);

class Reader {
 public:
  explicit Reader(std::string_view data) noexcept : data_(data) {}

  std::size_t position() const noexcept { return pos_; }
  std::size_t remaining() const noexcept { return data_.size() - pos_; }
  std::string_view data() const noexcept { return data_; }

  // A tag kind byte; a kind above 12 is an invalid tag.
  NbtResult<std::uint8_t> kind();
  // A 2-byte length and that many bytes of modified UTF-8, as UTF-8.
  NbtResult<std::string> text();

  NbtResult<std::int8_t> i8();
  NbtResult<std::int16_t> i16();
  NbtResult<std::int32_t> i32();
  NbtResult<std::int64_t> i64();
  NbtResult<float> f32();
  NbtResult<double> f64();

  // The 4-byte count of a list or array whose elements are of `element_kind`; negative counts
  // and counts the remaining bytes cannot hold fail.
  NbtResult<std::int32_t> count(std::uint8_t element_kind);
  // The element kind and count of a List payload. An End element kind needs the count 0.
  struct ListHeader {
    std::uint8_t element_kind;
    std::int32_t count;
  };
  NbtResult<ListHeader> list_header();

  // Reads and throws away one payload of `kind`, nested values included.
  NbtStatus skip(std::uint8_t kind);
  // Skips the entries of a compound whose kind byte is next, up to and including its End.
  NbtStatus skip_compound_entries();

  // Depth bookkeeping for a compound or list payload that a decoder walks into.
  NbtStatus enter();
  void leave() noexcept { --depth_; }

 private:
  NbtResult<std::string_view> take(std::size_t n);
  NbtStatus skip_bytes(std::size_t n);

  std::string_view data_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// The smallest number of bytes one payload of `kind` occupies.
std::size_t min_payload_size(std::uint8_t kind) noexcept;

}  // namespace olvex::nbt
