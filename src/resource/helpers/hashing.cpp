#include "resource/helpers/hashing.hpp"

#include <bit>
#include <cstring>
#include <vector>

#include "runtime/blocking_pool.hpp"
#include "utils/chunked_file.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::resource::helpers {

using utils::IoError;
using utils::Result;

namespace {

constexpr std::uint32_t kMultiplier = 0x5BD1E995;

// Eight bytes at a time: most words of an archive hold no white space at all.
static_assert(std::endian::native == std::endian::little, "words are read as little-endian");
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

// 0x80 in each byte of x that is zero, 0 in the others (exact, no borrow between bytes).
inline std::uint64_t zero_bytes(std::uint64_t x) {
  const std::uint64_t y = (x & kLow7) + kLow7;
  return ~(y | x | kLow7);
}

// 0x80 in each byte of w that is tab, line feed, carriage return or space.
inline std::uint64_t left_out_bytes(std::uint64_t w) {
  return zero_bytes(w ^ (kOnes * 0x09)) | zero_bytes(w ^ (kOnes * 0x0A)) | zero_bytes(w ^ (kOnes * 0x0D)) |
         zero_bytes(w ^ (kOnes * 0x20));
}

inline std::uint64_t load_word(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline std::uint32_t is_retained(unsigned char byte) {
  return static_cast<std::uint32_t>(byte != 0x09) & (byte != 0x0A) & (byte != 0x0D) & (byte != 0x20);
}

std::uint64_t retained_count(std::span<const unsigned char> piece) {
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= piece.size(); i += 8) {
    // One 0x01 per left-out byte, summed into the top byte.
    count += 8 - ((((left_out_bytes(load_word(piece.data() + i)) >> 7) * kOnes) >> 56));
  }
  for (; i < piece.size(); ++i) count += is_retained(piece[i]);
  return count;
}

// Moves the retained bytes of the piece to its front, in order; answers how many there are.
std::size_t pack_retained(std::span<unsigned char> piece) {
  unsigned char* p = piece.data();
  std::size_t kept = 0;
  std::size_t i = 0;
  for (; i + 8 <= piece.size(); i += 8) {
    const std::uint64_t w = load_word(p + i);
    if (left_out_bytes(w) == 0) {
      std::memcpy(p + kept, &w, sizeof w);  // kept <= i: only bytes already read are overwritten
      kept += 8;
      continue;
    }
    for (int j = 0; j < 8; ++j) {
      const auto byte = static_cast<unsigned char>(w >> (8 * j));
      p[kept] = byte;
      kept += is_retained(byte);
    }
  }
  for (; i < piece.size(); ++i) {
    const unsigned char byte = p[i];
    p[kept] = byte;
    kept += is_retained(byte);
  }
  return kept;
}

inline std::uint32_t load_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// MurmurHash2 fed piece by piece: the retained bytes of each piece are packed to its front in
// place, and up to three of them wait for the next piece to fill a block.
class Fingerprint {
 public:
  explicit Fingerprint(std::uint64_t retained) : h_(1u ^ static_cast<std::uint32_t>(retained)) {}

  void feed(std::span<unsigned char> piece) {
    const std::size_t kept = pack_retained(piece);
    const unsigned char* p = piece.data();
    const unsigned char* end = p + kept;
    while (pending_ > 0 && pending_ < 4 && p < end) held_[pending_++] = *p++;
    if (pending_ == 4) {
      mix(load_le32(held_));
      pending_ = 0;
    }
    for (; end - p >= 4; p += 4) mix(load_le32(p));
    while (p < end) held_[pending_++] = *p++;
  }

  std::uint32_t finish() {
    std::uint32_t h = h_;
    switch (pending_) {
      case 3:
        h ^= static_cast<std::uint32_t>(held_[2]) << 16;
        [[fallthrough]];
      case 2:
        h ^= static_cast<std::uint32_t>(held_[1]) << 8;
        [[fallthrough]];
      case 1:
        h ^= held_[0];
        h *= kMultiplier;
        break;
      default:
        break;
    }
    h ^= h >> 13;
    h *= kMultiplier;
    h ^= h >> 15;
    return h;
  }

 private:
  void mix(std::uint32_t k) {
    k *= kMultiplier;
    k ^= k >> 24;
    k *= kMultiplier;
    h_ = (h_ * kMultiplier) ^ k;
  }

  std::uint32_t h_;
  unsigned char held_[4] = {};
  std::size_t pending_ = 0;
};

// The pool's job answers the text of a file error, so that what crosses threads is a plain text.
template <class T>
Result<T, utils::OlvexError> as_olvex(Result<T, IoError> result) {
  if (!result) return utils::fail(utils::OlvexError(result.error()));
  return std::move(result).value();
}

}  // namespace

Result<std::string, IoError> file_sha1_hex(const std::filesystem::path& path) {
  OLVEX_TRY(auto file, utils::ChunkedFile::open_regular(path));
  std::vector<unsigned char> buffer(kHashChunkSize);
  return utils::sha1_hex_of(file, buffer);
}

Result<std::uint32_t, IoError> curseforge_file_fingerprint(const std::filesystem::path& path) {
  OLVEX_TRY(auto file, utils::ChunkedFile::open_regular(path));
  std::vector<unsigned char> buffer(kHashChunkSize);
  std::uint64_t retained = 0;
  OLVEX_CHECK(file.for_each_chunk(buffer, [&](std::span<unsigned char> piece) { retained += retained_count(piece); }));
  OLVEX_CHECK(file.rewind());
  Fingerprint fingerprint(retained);
  OLVEX_CHECK(file.for_each_chunk(buffer, [&](std::span<unsigned char> piece) { fingerprint.feed(piece); }));
  return fingerprint.finish();
}

boost::asio::awaitable<Result<std::string, utils::OlvexError>> spawn_file_sha1_hex(std::filesystem::path path) {
  auto job = [path = std::move(path)]() -> Result<std::string, utils::OlvexError> {
    return as_olvex(file_sha1_hex(path));
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

boost::asio::awaitable<Result<std::uint32_t, utils::OlvexError>> spawn_curseforge_file_fingerprint(
    std::filesystem::path path) {
  auto job = [path = std::move(path)]() -> Result<std::uint32_t, utils::OlvexError> {
    return as_olvex(curseforge_file_fingerprint(path));
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace olvex::resource::helpers
