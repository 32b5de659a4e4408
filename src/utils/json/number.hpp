#pragma once
// A JSON number as the reader found it: integers without fraction or exponent stay exact
// (non-negative as u64, negative as i64); everything else, integers beyond those ranges
// included, is a double.

#include <cstdint>

#include "utils/json/data_errors.hpp"

namespace olvex::json {

struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  union {
    std::uint64_t u;
    std::int64_t i;
    double f;
  };

  Number() : u(0) {}
  static Number of_u64(std::uint64_t v) { Number n; n.kind = Kind::U64; n.u = v; return n; }
  static Number of_i64(std::int64_t v) { Number n; n.kind = Kind::I64; n.i = v; return n; }
  static Number of_f64(double v) { Number n; n.kind = Kind::F64; n.f = v; return n; }

  Unexpected unexpected() const {
    switch (kind) {
      case Kind::U64: return Unexpected::of_unsigned(u);
      case Kind::I64: return Unexpected::of_signed(i);
      case Kind::F64: break;
    }
    return Unexpected::of_float(f);
  }
};

}  // namespace olvex::json
