/*
 * Turns numbers into their stored kind and reads values back by kind. A signed 128-bit integer is
 * split into magnitude and sign, then the WideInteger constructor picks the storage, handing zero
 * and positives to the unsigned constructor. The literal indices given to emplace and get are
 * variant positions that kind() casts straight to Kind, so alternatives, enumerators and these
 * numbers must change together.
 */
#include "utils/json/value.hpp"

#include <cmath>
#include <limits>

namespace olvex::json {

double WideInteger::to_f64() const noexcept {
  // Rounds once the magnitude needs more than 53 bits: 2^128 - 1 becomes 2^128.
  const double value = static_cast<double>(magnitude());
  return negative ? -value : value;
}

Value::Value(unsigned __int128 n) noexcept {
  if (n <= std::numeric_limits<std::uint64_t>::max()) {
    data_.emplace<2>(static_cast<std::uint64_t>(n));
  } else {
    // The second cast keeps the low 64 bits, so 2^64 is stored as high 1, low 0.
    data_.emplace<8>(WideInteger{static_cast<std::uint64_t>(n >> 64), static_cast<std::uint64_t>(n), false});
  }
}

Value::Value(__int128 n) noexcept {
  // Negated through the unsigned type, so that the most negative value stays exact.
  const unsigned __int128 magnitude = n < 0 ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
  *this = Value(WideInteger{static_cast<std::uint64_t>(magnitude >> 64), static_cast<std::uint64_t>(magnitude), n < 0});
}

Value::Value(const WideInteger& n) noexcept {
  const unsigned __int128 magnitude = n.magnitude();
  // A zero flagged negative becomes plain u64 0, so it equals any other zero.
  if (!n.negative || magnitude == 0) {
    *this = Value(magnitude);
  } else if (magnitude <= static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1) {
    // Negating in 128 bits lets magnitude 2^63 reach -2^63, which has no positive int64_t
    // counterpart.
    data_.emplace<3>(static_cast<std::int64_t>(-static_cast<__int128>(magnitude)));
  } else {
    data_.emplace<8>(n);
  }
}

Value::Value(double f) noexcept {
  // For NaN or an infinity nothing is emplaced, and data_ stays at its default, null.
  if (std::isfinite(f)) data_.emplace<4>(f);
}

Value Value::object(std::initializer_list<std::pair<std::string, Value>> members) {
  Object object;
  object.reserve(members.size());
  for (const auto& [key, value] : members) object.insert_or_assign(key, value);
  return Value(std::move(object));
}

double Value::as_f64() const {
  switch (kind()) {
    case Kind::U64: return static_cast<double>(as_u64());
    case Kind::I64: return static_cast<double>(as_i64());
    case Kind::WideInteger: return as_wide_integer().to_f64();
    // Throws std::bad_variant_access when the value is not a number.
    default: return std::get<4>(data_);
  }
}

const Value* Value::find(std::string_view key) const noexcept {
  return is_object() ? as_object().find(key) : nullptr;
}

Value* Value::find(std::string_view key) noexcept {
  return is_object() ? as_object().find(key) : nullptr;
}

Unexpected Value::unexpected() const noexcept {
  switch (kind()) {
    case Kind::Null: return Unexpected::null();
    case Kind::Bool: return Unexpected::of_bool(as_bool());
    case Kind::U64: return Unexpected::of_unsigned(as_u64());
    case Kind::I64: return Unexpected::of_signed(as_i64());
    case Kind::F64: return Unexpected::of_float(std::get<4>(data_));
    case Kind::String: return Unexpected::of_str(as_string());
    case Kind::Array: return Unexpected::seq();
    case Kind::Object: return Unexpected::map();
    // As the text reader names an integer beyond 64 bits where it reads a number.
    case Kind::WideInteger: return Unexpected::of_float(as_wide_integer().to_f64());
  }
  // Reached only when the index matches no Kind, as in a valueless variant.
  return Unexpected::null();
}

}  // namespace olvex::json
