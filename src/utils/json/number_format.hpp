#pragma once
// Decimal forms of numbers as the JSON writers print them. Floats use the shortest digits that
// read back to the same double, laid out the way ryu's formatter does: integral values keep a
// ".0" (1.0), plain decimal notation from 1e-5 up to 1e16, an exponent without '+' or leading
// zeros otherwise (1e16, 1.5e-7, -1.2e300).

#include <cstdint>
#include <string>

namespace olvex::json {

// Room for every form below, sign included.
inline constexpr int kNumberBufferSize = 48;

// Writes the float into buf (which holds kNumberBufferSize bytes) and returns the end.
// The value must be finite.
char* format_f64(double value, char* buf) noexcept;
char* format_u64(std::uint64_t value, char* buf) noexcept;
char* format_i64(std::int64_t value, char* buf) noexcept;
char* format_u128(unsigned __int128 value, char* buf) noexcept;
char* format_i128(__int128 value, char* buf) noexcept;

void append_f64(std::string& out, double value);
std::string f64_text(double value);

}  // namespace olvex::json
