#pragma once
// ValueReader: the TextReader interface over an already parsed Value, so that a decoder reads
// text and parsed values by the same rules. Failures carry no position; an object cannot hold
// a key twice; an array with elements left over after a fixed-size read fails with
// "invalid length N, expected fewer elements in array".

#include <cstddef>
#include <string_view>

#include "utils/json/data_errors.hpp"
#include "utils/json/json_error.hpp"
#include "utils/json/number.hpp"
#include "utils/json/value.hpp"

namespace olvex::json {

class ValueReader {
 public:
  static constexpr bool has_positions = false;

  struct Frame {
    const Value* container = nullptr;
    std::size_t index = 0;
    bool is_map = false;
  };

  explicit ValueReader(const Value& value) noexcept : current_(&value) {}

  // The value the next read takes.
  const Value& current() const noexcept { return *current_; }

  Status end() { return utils::ok; }
  JsonError fix(JsonError error) const { return error; }

  JsonResult<bool> boolean(std::string_view expected) {
    if (!current_->is_bool()) return utils::fail(mismatch(expected));
    return current_->as_bool();
  }
  JsonResult<Number> number(std::string_view expected);
  JsonResult<unsigned __int128> u128(std::string_view expected);
  JsonResult<__int128> i128(std::string_view expected);
  JsonResult<std::string_view> string(std::string_view expected) {
    if (!current_->is_string()) return utils::fail(mismatch(expected));
    return std::string_view(current_->as_string());
  }
  JsonResult<bool> null_for_option() { return current_->is_null(); }
  Status unit(std::string_view expected) {
    if (!current_->is_null()) return utils::fail(mismatch(expected));
    return utils::ok;
  }

  JsonResult<Frame> begin_seq(std::string_view expected) {
    if (!current_->is_array()) return utils::fail(mismatch(expected));
    return Frame{current_, 0, false};
  }
  JsonResult<Frame> begin_map(std::string_view expected) {
    if (!current_->is_object()) return utils::fail(mismatch(expected));
    return Frame{current_, 0, true};
  }
  JsonResult<Frame> begin_struct(std::string_view expected) {
    if (!current_->is_array() && !current_->is_object()) return utils::fail(mismatch(expected));
    return Frame{current_, 0, current_->is_object()};
  }
  JsonResult<bool> next_element(Frame& frame) {
    const Value::Array& items = frame.container->as_array();
    if (frame.index == items.size()) return false;
    current_ = &items[frame.index++];
    return true;
  }
  JsonResult<bool> next_key(Frame& frame, std::string_view& key) {
    const Value::Object& members = frame.container->as_object();
    if (frame.index == members.size()) return false;
    const auto& member = members.at_index(frame.index++);
    key = member.first;
    current_ = &member.second;
    return true;
  }
  Status begin_value(Frame&) { return utils::ok; }
  Status finish(Frame& frame, Status walked);

  JsonResult<Frame> begin_enum();
  JsonResult<std::string_view> variant_name(Frame& frame);
  Status finish_enum(Frame& frame);

  Status skip_value() { return utils::ok; }
  Status parse_value(Value& out) {
    out = *current_;
    return utils::ok;
  }

 private:
  JsonError mismatch(std::string_view expected) const { return invalid_type(current_->unexpected(), expected); }

  const Value* current_;
};

}  // namespace olvex::json
