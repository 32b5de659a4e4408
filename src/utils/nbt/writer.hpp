#pragma once
// Writer: builds big-endian NBT bytes in memory. Texts are given as UTF-8 and written in
// modified UTF-8; a text whose modified UTF-8 form is longer than 65,535 bytes (or that is not
// valid UTF-8) cannot be written, and the writer then refuses every further call and reports
// the first such failure from finish(), so a file is never written with a wrong length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/nbt/tag.hpp"
#include "utils/nbt_error.hpp"
#include "utils/result.hpp"

namespace olvex::nbt {

class Writer {
 public:
  // A named tag header: kind, then name.
  void tag(std::uint8_t kind, std::string_view name);
  // The root: a Compound tag with its name.
  void begin_root(std::string_view name = "") { tag(10, name); }
  void end() { byte(0); }

  void i8(std::int8_t v) { byte(static_cast<std::uint8_t>(v)); }
  void i16(std::int16_t v);
  void i32(std::int32_t v);
  void i64(std::int64_t v);
  void f32(float v);
  void f64(double v);
  // A String payload.
  void text(std::string_view value);
  // A List payload's header.
  void list_header(std::uint8_t element_kind, std::int32_t count);
  // Bytes that already are NBT (a kept entry, written back as it was read).
  void raw(std::string_view bytes) { out_.append(bytes); }

  // Convenience forms of a named entry.
  void byte_entry(std::string_view name, std::int8_t v) { tag(1, name); i8(v); }
  void short_entry(std::string_view name, std::int16_t v) { tag(2, name); i16(v); }
  void int_entry(std::string_view name, std::int32_t v) { tag(3, name); i32(v); }
  void long_entry(std::string_view name, std::int64_t v) { tag(4, name); i64(v); }
  void float_entry(std::string_view name, float v) { tag(5, name); f32(v); }
  void double_entry(std::string_view name, double v) { tag(6, name); f64(v); }
  void string_entry(std::string_view name, std::string_view v) { tag(8, name); text(v); }
  void compound_entry(std::string_view name) { tag(10, name); }

  // The bytes, or the first text that could not be written.
  utils::Result<std::string, utils::NbtError> finish() &&;
  const std::string& bytes() const noexcept { return out_; }

 private:
  void byte(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  template <class U>
  void store_be(U v);

  std::string out_;
  std::optional<utils::NbtError> failure_;
};

}  // namespace olvex::nbt
