#pragma once
// The CRC-32 of ZIP, gzip and IEEE 802.3, continued from an earlier value the way zlib's
// crc32() is (start from 0). Large blocks go through carry-less multiplication on processors
// that have it, several times faster than zlib's table code; the result is the same.

#include <cstddef>
#include <cstdint>

namespace olvex::utils::zip {

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size) noexcept;

}  // namespace olvex::utils::zip
