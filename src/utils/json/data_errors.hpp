#pragma once
// The texts of decoding failures, in the words of the data-format conventions every reader of
// the launcher shares: what was found ("integer `5`", "sequence") and what was expected
// ("a string", "struct Font"). They carry no position; the text reader adds the one where it
// stands when the failure leaves the value being read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "utils/json/json_error.hpp"

namespace olvex::json {

// What a reader found where something else was expected.
struct Unexpected {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, Str, Seq, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string_view text;

  static Unexpected null() { return {}; }
  static Unexpected of_bool(bool b) { Unexpected u; u.kind = Kind::Bool; u.boolean = b; return u; }
  static Unexpected of_unsigned(std::uint64_t v) { Unexpected u; u.kind = Kind::Unsigned; u.unsigned_value = v; return u; }
  static Unexpected of_signed(std::int64_t v) { Unexpected u; u.kind = Kind::Signed; u.signed_value = v; return u; }
  static Unexpected of_float(double v) { Unexpected u; u.kind = Kind::Float; u.float_value = v; return u; }
  static Unexpected of_str(std::string_view s) { Unexpected u; u.kind = Kind::Str; u.text = s; return u; }
  static Unexpected seq() { Unexpected u; u.kind = Kind::Seq; return u; }
  static Unexpected map() { Unexpected u; u.kind = Kind::Map; return u; }
};

// "null", "boolean `true`", "integer `5`", "floating point `8.0`", "string \"x\"", "sequence",
// "map".
std::string describe(const Unexpected& found);

JsonError data_error(std::string message);
// "invalid type: <found>, expected <expected>"
JsonError invalid_type(const Unexpected& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
JsonError invalid_value(const Unexpected& found, std::string_view expected);
// "invalid length <n>, expected <expected>"
JsonError invalid_length(std::size_t length, std::string_view expected);
// "missing field `k`"
JsonError missing_field(std::string_view key);
// "duplicate field `k`"
JsonError duplicate_field(std::string_view key);
// "unknown field `k`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, `c`";
// "unknown field `k`, there are no fields" when nothing is declared.
JsonError unknown_field(std::string_view key, std::span<const std::string_view> expected);
// The same phrasing for enumeration spellings ("there are no variants").
JsonError unknown_variant(std::string_view spelling, std::span<const std::string_view> expected);

}  // namespace olvex::json
