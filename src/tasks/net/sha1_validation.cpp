#include "tasks/net/sha1_validation.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace olvex::tasks::net {

namespace {
// Large reads keep the digest, not the system calls, the bottleneck.
constexpr std::size_t kReadSize = 1 << 20;

struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
};
}  // namespace

utils::Result<std::string, utils::IoError> sha1_hex_of(utils::ChunkedFile& file, std::span<unsigned char> buffer) {
  OLVEX_TRY(Sha1Digest digest, sha1_digest_of(file, buffer));
  return std::move(digest.hex);
}

utils::Result<Sha1Digest, utils::IoError> sha1_digest_of(utils::ChunkedFile& file, std::span<unsigned char> buffer) {
  DigestContext digest;
  EVP_DigestInit_ex(digest.ctx, EVP_sha1(), nullptr);
  std::uint64_t size = 0;
  OLVEX_CHECK(file.for_each_chunk(buffer, [&](std::span<unsigned char> chunk) {
    EVP_DigestUpdate(digest.ctx, chunk.data(), chunk.size());
    size += chunk.size();
  }));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.ctx, md, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned i = 0; i < length; ++i) {
    hex.push_back(kHex[md[i] >> 4]);
    hex.push_back(kHex[md[i] & 0x0F]);
  }
  return Sha1Digest{std::move(hex), size};
}

utils::Result<std::string, std::string> file_sha1_hex(const std::filesystem::path& path) {
  auto file = utils::ChunkedFile::open(path);
  if (!file) return utils::fail("Failed to open file " + path.string() + ": " + file.error().to_string());
  std::vector<unsigned char> buffer(kReadSize);
  auto hex = sha1_hex_of(*file, buffer);
  if (!hex) return utils::fail("Failed to copy data for SHA1 validation: " + hex.error().to_string());
  return std::move(hex).value();
}

utils::Result<void, std::string> validate_file_sha1(const std::filesystem::path& path, std::string_view expected) {
  OLVEX_TRY(std::string actual, file_sha1_hex(path));
  if (actual != expected) {
    return utils::fail("SHA1 mismatch for " + path.string() + ": expected " + std::string(expected) + ", got " + actual);
  }
  return utils::ok;
}

}  // namespace olvex::tasks::net
