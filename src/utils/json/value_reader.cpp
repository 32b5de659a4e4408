/*
 * Reads typed values out of a parsed Value tree through one cursor, current_, which the stepping
 * calls in the header move onto an element or member before a scalar read looks at it. A Frame
 * holds the container and how many entries were taken from it, which lets finish detect leftovers.
 * An enum is read in the order begin_enum, variant_name, finish_enum, and the last of these moves
 * the cursor itself.
 */
#include "utils/json/value_reader.hpp"

namespace olvex::json {

JsonResult<Number> ValueReader::number(std::string_view expected) {
  switch (current_->kind()) {
    case Value::Kind::U64: return Number::of_u64(current_->as_u64());
    case Value::Kind::I64: return Number::of_i64(current_->as_i64());
    case Value::Kind::F64: return Number::of_f64(current_->as_f64());
    // The text reader reads such an integer as a float where it reads a plain number.
    case Value::Kind::WideInteger: return Number::of_f64(current_->as_f64());
    default: return utils::fail(mismatch(expected));
  }
}

// Wide integers are handled before number() is called, because number() turns them into floats and
// a float is refused below.
JsonResult<unsigned __int128> ValueReader::u128(std::string_view expected) {
  if (current_->is_wide_integer()) {
    const WideInteger& wide = current_->as_wide_integer();
    if (wide.negative) return utils::fail(invalid_value(current_->unexpected(), expected));
    return wide.magnitude();
  }
  OLVEX_TRY(const Number n, number(expected));
  switch (n.kind) {
    case Number::Kind::U64: return static_cast<unsigned __int128>(n.u);
    case Number::Kind::I64: return utils::fail(invalid_value(n.unexpected(), expected));
    case Number::Kind::F64: break;
  }
  return utils::fail(invalid_type(n.unexpected(), expected));
}

JsonResult<__int128> ValueReader::i128(std::string_view expected) {
  if (current_->is_wide_integer()) {
    const WideInteger& wide = current_->as_wide_integer();
    const unsigned __int128 magnitude = wide.magnitude();
    constexpr unsigned __int128 kMostPositive = ~static_cast<unsigned __int128>(0) >> 1;
    // The negative side reaches one further: a magnitude of 2^127 passes with a minus sign but
    // fails without one, where the limit is 2^127 - 1.
    if (magnitude > kMostPositive + (wide.negative ? 1 : 0)) {
      return utils::fail(invalid_value(current_->unexpected(), expected));
    }
    // Negated through the unsigned type, so that the most negative value stays exact.
    return static_cast<__int128>(wide.negative ? -magnitude : magnitude);
  }
  OLVEX_TRY(const Number n, number(expected));
  switch (n.kind) {
    case Number::Kind::U64: return static_cast<__int128>(n.u);
    case Number::Kind::I64: return static_cast<__int128>(n.i);
    case Number::Kind::F64: break;
  }
  return utils::fail(invalid_type(n.unexpected(), expected));
}

Status ValueReader::finish(Frame& frame, Status walked) {
  // An error from the walk goes first, since a walk that stopped early also leaves elements
  // untaken.
  if (!walked) return walked;
  if (frame.is_map) {
    const std::size_t size = frame.container->as_object().size();
    if (frame.index < size) return utils::fail(invalid_length(size, "fewer elements in map"));
  } else {
    const std::size_t size = frame.container->as_array().size();
    // With three elements of which two were taken, index is 2 and the error reports the full size,
    // 3.
    if (frame.index < size) return utils::fail(invalid_length(size, "fewer elements in array"));
  }
  return utils::ok;
}

JsonResult<ValueReader::Frame> ValueReader::begin_enum() {
  if (current_->is_string()) return Frame{current_, 0, false};
  if (current_->is_object()) {
    if (current_->as_object().size() != 1) {
      return utils::fail(invalid_value(Unexpected::map(), "map with a single key"));
    }
    return Frame{current_, 0, true};
  }
  return utils::fail(mismatch("string or map"));
}

JsonResult<std::string_view> ValueReader::variant_name(Frame& frame) {
  if (!frame.is_map) return std::string_view(frame.container->as_string());
  // Index 0 exists because begin_enum accepts only an object with exactly one member.
  return std::string_view(frame.container->as_object().at_index(0).first);
}

Status ValueReader::finish_enum(Frame& frame) {
  if (!frame.is_map) return utils::ok;
  // The cursor moves to the member's value, where unit() accepts only null: {"A": null} passes and
  // {"A": 1} fails.
  current_ = &frame.container->as_object().at_index(0).second;
  return unit("unit");
}

}  // namespace olvex::json
