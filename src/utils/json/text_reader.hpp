#pragma once
// TextReader: a pull reader over JSON text, offering the steps a decoder takes (read a bool,
// a number, a string; open an array or object and walk it; skip a value) with the messages and
// positions of the launcher's JSON conventions:
//
// - Positions: line = 1 + line feeds before the point; column = bytes between the last line
//   feed and the point. A failure found on a byte the reader only looked at is reported just
//   after that byte ("expected value at line 1 column 1" for "x"); one found after consuming
//   (end of input) where the reader stands ("EOF while parsing a value at line 1 column 0").
// - Decoding failures (wrong type, missing or unknown field...) are made without a position by
//   the decoder and take the reader's position when they leave the value being read: `fix()`
//   for scalars right after the scalar, `finish()` for arrays and objects after their end.
// - Strings must be UTF-8; a nesting depth of 128 arrays/objects is refused; only blanks,
//   tabs, CR and LF count as white space (a byte-order mark is not skipped).
//
// String views returned by string() and next_key() stay valid until the next call on the
// reader. The same interface is offered by ValueReader over a parsed Value, so one decoder
// serves both.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json/json_error.hpp"
#include "utils/json/number.hpp"

namespace olvex::json {

class Value;

class TextReader {
 public:
  static constexpr bool has_positions = true;

  // An open array or object (or an enumeration in object form).
  struct Frame {
    bool first = true;
    bool is_map = false;
  };

  explicit TextReader(std::string_view text) noexcept : data_(text.data()), size_(text.size()) {}

  // After the last value: anything but white space is "trailing characters".
  Status end();

  // Gives a failure without a position the reader's current position.
  JsonError fix(JsonError error) const;

  // Scalars. `expected` names what the decoder wanted, for "invalid type" failures.
  JsonResult<bool> boolean(std::string_view expected);
  JsonResult<Number> number(std::string_view expected);
  JsonResult<unsigned __int128> u128(std::string_view expected);
  JsonResult<__int128> i128(std::string_view expected);
  JsonResult<std::string_view> string(std::string_view expected);
  // For an optional value: consumes a null and answers true, or answers false and leaves the
  // value to be read.
  JsonResult<bool> null_for_option();
  // A null where a value without content is wanted ("unit").
  Status unit(std::string_view expected);

  // Containers: begin_*, then next_element() / next_key() + begin_value() until they answer
  // false, then finish() with the outcome of the walk.
  JsonResult<Frame> begin_seq(std::string_view expected);
  JsonResult<Frame> begin_map(std::string_view expected);
  // An array or an object, whichever comes (records accept both); frame.is_map tells which.
  JsonResult<Frame> begin_struct(std::string_view expected);
  JsonResult<bool> next_element(Frame& frame);
  JsonResult<bool> next_key(Frame& frame, std::string_view& key);
  Status begin_value(Frame& frame);
  Status finish(Frame& frame, Status walked);

  // Enumerations: a string, or an object with one member whose value is null.
  JsonResult<Frame> begin_enum();
  JsonResult<std::string_view> variant_name(Frame& frame);
  Status finish_enum(Frame& frame);

  // Skips one value of any shape (the members a lenient record does not know).
  Status skip_value();
  // Reads one value of any shape.
  Status parse_value(Value& out);

  std::size_t offset() const noexcept { return index_; }

  // Where the reader stands, so that a decoder trying a quicker reading of a value first can
  // read the same value again the general way from there.
  struct Mark {
    std::size_t index = 0;
    int remaining_depth = 0;
  };
  Mark mark() const noexcept { return Mark{index_, remaining_depth_}; }
  void rewind(Mark mark) noexcept {
    index_ = mark.index;
    remaining_depth_ = mark.remaining_depth;
  }

 private:
  JsonError error_at(std::size_t index, JsonErrorCategory category, std::string_view message) const;
  JsonError error(JsonErrorCategory category, std::string_view message) const;
  JsonError peek_error(JsonErrorCategory category, std::string_view message) const;
  JsonError peek_invalid_type(std::string_view expected);

  bool skip_white_space() noexcept;  // true when a byte follows
  // Up to the next member of the container that `close` ends: false at its end; else true, past
  // the comma before any member but the first, with the member's first byte at the index.
  JsonResult<bool> to_next_member(Frame& frame, char close, std::string_view eof, std::string_view expected_comma);
  unsigned char peek_or_null() const noexcept {
    return index_ < size_ ? static_cast<unsigned char>(data_[index_]) : 0;
  }
  Status enter();
  Status parse_ident(std::string_view rest);
  JsonResult<Number> parse_number(bool positive, std::size_t start);
  JsonResult<std::string_view> parse_str();
  Status parse_escape();
  Status parse_unicode_escape();
  JsonResult<std::uint16_t> decode_hex_escape();
  Status ignore_str();
  Status ignore_escape();
  Status ignore_number();
  Status end_seq();
  Status end_map();
  Status object_colon();
  Status parse_value_at(Value& out);
  template <class Int>
  JsonResult<Int> scan_integer128(bool negative);

  const char* data_;
  std::size_t size_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  std::string scratch_;
  std::vector<char> skip_stack_;
};

}  // namespace olvex::json
