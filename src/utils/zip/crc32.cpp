#include "utils/zip/crc32.hpp"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define OLVEX_CRC32_FOLDING 1
#endif

namespace olvex::utils::zip {

namespace {

std::uint32_t table_crc32(std::uint32_t crc, const unsigned char* data, std::size_t size) noexcept {
  return static_cast<std::uint32_t>(::crc32_z(crc, data, size));
}

#ifdef OLVEX_CRC32_FOLDING

// Below this the set-up of the folding costs more than the table saves.
constexpr std::size_t kFoldingMinimum = 256;

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const unsigned char* at) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One 128-bit lane carried 128 bits further and added to the next one.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold_lane(__m128i lane, __m128i next, __m128i k) noexcept {
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, next), low);
}

// Folds four 128-bit lanes across the data by carry-less multiplication and reduces the rest
// with Barrett's method (Gopal et al., "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction", Intel, 2009). The constants are the bit-reflected powers of x modulo
// the CRC-32 polynomial given there. `size` is a multiple of 16, at least 64; `crc` and the
// answer are the inverted register, as inside zlib.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t folded_crc32(std::uint32_t crc, const unsigned char* data,
                                                                     std::size_t size) noexcept {
  alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};

  __m128i x1 = load(data + 0x00);
  __m128i x2 = load(data + 0x10);
  __m128i x3 = load(data + 0x20);
  __m128i x4 = load(data + 0x30);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  data += 64;
  size -= 64;

  while (size >= 64) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, k, 0x00);
    const __m128i x6 = _mm_clmulepi64_si128(x2, k, 0x00);
    const __m128i x7 = _mm_clmulepi64_si128(x3, k, 0x00);
    const __m128i x8 = _mm_clmulepi64_si128(x4, k, 0x00);
    x1 = _mm_clmulepi64_si128(x1, k, 0x11);
    x2 = _mm_clmulepi64_si128(x2, k, 0x11);
    x3 = _mm_clmulepi64_si128(x3, k, 0x11);
    x4 = _mm_clmulepi64_si128(x4, k, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), load(data + 0x00));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), load(data + 0x10));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), load(data + 0x20));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), load(data + 0x30));
    data += 64;
    size -= 64;
  }

  // Four lanes into one.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = fold_lane(x1, x2, k);
  x1 = fold_lane(x1, x3, k);
  x1 = fold_lane(x1, x4, k);
  while (size >= 16) {
    x1 = fold_lane(x1, load(data), k);
    data += 16;
    size -= 16;
  }

  // 128 bits to 64.
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_clmulepi64_si128(x1, k, 0x00);
  x1 = _mm_xor_si128(x1, x2);

  // Barrett reduction to 32 bits.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_and_si128(x1, mask32);
  x2 = _mm_clmulepi64_si128(x2, k, 0x10);
  x2 = _mm_and_si128(x2, mask32);
  x2 = _mm_clmulepi64_si128(x2, k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// Asked of the processor directly, on first use: __builtin_cpu_supports would link in the
// compiler's processor-model table, whose constructor runs a series of CPUID instructions at every
// start of the program (each one a trip to the hypervisor on a virtual machine) for this one answer.
bool has_folding() noexcept {
  static const bool supported = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
  }();
  return supported;
}

#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(data);
#ifdef OLVEX_CRC32_FOLDING
  if (size >= kFoldingMinimum && has_folding()) {
    const std::size_t folded = size & ~static_cast<std::size_t>(15);
    crc = ~folded_crc32(~crc, bytes, folded);
    bytes += folded;
    size -= folded;
  }
#endif
  return size == 0 ? crc : table_crc32(crc, bytes, size);
}

}  // namespace olvex::utils::zip
