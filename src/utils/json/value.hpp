#pragma once
// Value: a parsed JSON document. Numbers keep what the text said: non-negative integers as
// u64, negative integers as i64, integers beyond those up to 128 bits of magnitude as a wide
// integer (a play time of 2^128 - 1 keeps its digits), everything else as f64 (so 1 and 1.0
// are different values, and a non-finite double becomes null). An integer is held in the
// narrowest of these kinds, so equal integers compare equal. Objects keep their members in
// document order; a key repeated in the text keeps its first place and takes the last value.
//
//   Value v = Value::object({{"name", "x"}, {"size", 5}});
//   if (const Value* size = v.find("size"); size && size->is_u64()) use(size->as_u64());

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "utils/json/data_errors.hpp"
#include "utils/json/json_error.hpp"
#include "utils/json/ordered_map.hpp"

namespace olvex::json {

// An integer that fits neither u64 nor i64: its magnitude, below 2^128, and its sign. Held as
// two words so that a Value stays as large and as aligned as its string.
struct WideInteger {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  bool negative = false;

  unsigned __int128 magnitude() const noexcept { return (static_cast<unsigned __int128>(high) << 64) | low; }
  double to_f64() const noexcept;

  friend bool operator==(const WideInteger&, const WideInteger&) = default;
};

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object, WideInteger };
  using Array = std::vector<Value>;
  using Object = OrderedMap<Value>;

  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : data_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  Value(I n) noexcept {
    if constexpr (std::is_signed_v<I>) {
      if (n < 0) {
        data_.template emplace<3>(static_cast<std::int64_t>(n));
        return;
      }
    }
    data_.template emplace<2>(static_cast<std::uint64_t>(n));
  }
  // 128-bit integers take the narrowest kind that holds them.
  Value(unsigned __int128 n) noexcept;
  Value(__int128 n) noexcept;
  explicit Value(const WideInteger& n) noexcept;
  Value(double f) noexcept;
  Value(const char* s) : data_(std::in_place_index<5>, s) {}
  Value(std::string_view s) : data_(std::in_place_index<5>, s) {}
  Value(std::string s) noexcept : data_(std::in_place_index<5>, std::move(s)) {}
  Value(Array a) noexcept : data_(std::in_place_index<6>, std::move(a)) {}
  Value(Object o) noexcept : data_(std::in_place_index<7>, std::move(o)) {}

  static Value array(std::initializer_list<Value> items = {}) { return Value(Array(items)); }
  static Value object(std::initializer_list<std::pair<std::string, Value>> members = {});

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_u64() const noexcept { return kind() == Kind::U64; }
  bool is_i64() const noexcept { return kind() == Kind::I64; }
  bool is_f64() const noexcept { return kind() == Kind::F64; }
  bool is_wide_integer() const noexcept { return kind() == Kind::WideInteger; }
  bool is_number() const noexcept { return is_u64() || is_i64() || is_f64() || is_wide_integer(); }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Accessors; the value must be of the kind asked for.
  bool as_bool() const { return std::get<1>(data_); }
  std::uint64_t as_u64() const { return std::get<2>(data_); }
  std::int64_t as_i64() const { return std::get<3>(data_); }
  const WideInteger& as_wide_integer() const { return std::get<8>(data_); }
  // Any number as a double.
  double as_f64() const;
  const std::string& as_string() const { return std::get<5>(data_); }
  std::string& as_string() { return std::get<5>(data_); }
  const Array& as_array() const { return std::get<6>(data_); }
  Array& as_array() { return std::get<6>(data_); }
  const Object& as_object() const { return std::get<7>(data_); }
  Object& as_object() { return std::get<7>(data_); }

  // The member of an object, or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;

  // This value as the reader names it in "invalid type" errors.
  Unexpected unexpected() const noexcept;

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object, WideInteger>
      data_;
};

// The text as one JSON value (white space around it allowed), or the reader's error with its
// position.
JsonResult<Value> parse(std::string_view text);

// Compact text (no white space) and the two-space pretty layout; writing a value cannot fail.
std::string to_compact_string(const Value& value);
std::string to_pretty_string(const Value& value);

}  // namespace olvex::json
