// The CRC-32 against zlib's on the lengths where the folded and the table paths meet, at every
// alignment, and continued over pieces as the readers feed it.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "utils/zip/crc32.hpp"

namespace olvex::utils::zip {
namespace {

// Compares crc32_update with zlib on reproducible pseudo-random bytes: over whole buffers, from
// shifted starts, and with the checksum of one piece passed into the next call. The bytes come
// from a xorshift generator with a fixed nonzero seed, so a failing offset and size can be rerun
// on the same data; a zero state would produce nothing but zeros.
std::vector<unsigned char> noise(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  std::uint32_t x = 0x2545F491;
  for (unsigned char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x);
  }
  return bytes;
}

std::uint32_t zlib_crc(const unsigned char* data, std::size_t size, std::uint32_t crc = 0) {
  return static_cast<std::uint32_t>(::crc32_z(crc, data, size));
}

TEST(Crc32Test, KnownValues) {
  EXPECT_EQ(crc32_update(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_update(0, nullptr, 0), 0u);
  // With no bytes to add, the running value must come back unchanged. zlib answers a null buffer
  // with 0, so this expects a literal.
  EXPECT_EQ(crc32_update(0x12345678u, nullptr, 0), 0x12345678u);
  const std::vector<unsigned char> zeros(4096, 0);
  EXPECT_EQ(crc32_update(0, zeros.data(), zeros.size()), zlib_crc(zeros.data(), zeros.size()));
}

TEST(Crc32Test, MatchesZlibAtEveryLengthAndAlignment) {
  const std::vector<unsigned char> bytes = noise(70'000);
  // Sixteen consecutive starts reach each address modulo 16, wherever the vector was allocated.
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t size = 0; size <= 1'100; ++size) {
      ASSERT_EQ(crc32_update(0, bytes.data() + offset, size), zlib_crc(bytes.data() + offset, size))
          << "offset " << offset << " size " << size;
    }
  }
  // Starting at offset 1, the longest run ends at byte 69,984, inside the 70,000.
  for (const std::size_t size : {4'095u, 4'096u, 65'536u, 65'537u, 69'983u}) {
    EXPECT_EQ(crc32_update(0, bytes.data() + 1, size), zlib_crc(bytes.data() + 1, size)) << size;
  }
}

TEST(Crc32Test, ContinuesOverPiecesLikeOneCall) {
  const std::vector<unsigned char> bytes = noise(300'000);
  const std::uint32_t whole = zlib_crc(bytes.data(), bytes.size());
  for (const std::size_t piece : {1u, 15u, 255u, 256u, 4'097u, 65'536u, 262'144u}) {
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      // The last piece is usually short: pieces of 262,144 leave 37,856 bytes for the second call.
      const std::size_t size = std::min(piece, bytes.size() - at);
      crc = crc32_update(crc, bytes.data() + at, size);
    }
    EXPECT_EQ(crc, whole) << "pieces of " << piece;
  }
  // A running value from zlib is continued the same way.
  const std::uint32_t head = zlib_crc(bytes.data(), 1'000);
  EXPECT_EQ(crc32_update(head, bytes.data() + 1'000, bytes.size() - 1'000), whole);
}

}  // namespace
}  // namespace olvex::utils::zip
