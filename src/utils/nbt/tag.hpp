#pragma once
// The tag kinds of NBT, one byte each; a kind above 12 is invalid.

#include <cstdint>

namespace olvex::nbt {

namespace tag {
inline constexpr std::uint8_t End = 0;
inline constexpr std::uint8_t Byte = 1;
inline constexpr std::uint8_t Short = 2;
inline constexpr std::uint8_t Int = 3;
inline constexpr std::uint8_t Long = 4;
inline constexpr std::uint8_t Float = 5;
inline constexpr std::uint8_t Double = 6;
inline constexpr std::uint8_t ByteArray = 7;
inline constexpr std::uint8_t String = 8;
inline constexpr std::uint8_t List = 9;
inline constexpr std::uint8_t Compound = 10;
inline constexpr std::uint8_t IntArray = 11;
inline constexpr std::uint8_t LongArray = 12;
}  // namespace tag

}  // namespace olvex::nbt
