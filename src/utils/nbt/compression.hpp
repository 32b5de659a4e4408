#pragma once
// The three forms an NBT file comes in: gzip (level.dat, schematics), zlib (region chunks) and
// uncompressed (servers.dat). Each file admits only its own form; the form is told apart by
// its first bytes, and inflating is bounded so that a small file cannot expand without limit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/nbt_error.hpp"
#include "utils/result.hpp"

namespace olvex::nbt {

enum class Compression : std::uint8_t { None, Gzip, Zlib };

// The most an inflated NBT file may hold.
inline constexpr std::size_t kMaxInflatedSize = std::size_t{64} << 20;

// Gzip for 1F 8B, zlib for 78 followed by 01, 5E, 9C or DA, else none.
Compression detect_compression(std::string_view bytes) noexcept;

// The content of `bytes`, which must be in the form `expected`: its own bytes for None, the
// inflated stream for Gzip and Zlib. Another form, corrupt deflate data, a stream cut short or
// content beyond `limit` fails.
utils::Result<std::string, utils::NbtError> decompress(std::string_view bytes, Compression expected,
                                                       std::size_t limit = kMaxInflatedSize);

// The gzip or zlib stream of `bytes` (tests, benchmarks and peers write their inputs with it).
std::string compress(std::string_view bytes, Compression form);

}  // namespace olvex::nbt
