/*
 * Hashes the bytes in a single libcrypto call and hex-encodes only the `length` bytes that call
 * reports, since the buffer fits larger digests too.
 */
#include "utils/md5.hpp"

#include <openssl/evp.h>

#include <array>
#include <span>

#include "utils/hex.hpp"

namespace olvex::utils {

std::string md5_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1) return {};
  return hex_lower(std::span<const unsigned char>(digest.data(), length));
}

}  // namespace olvex::utils
