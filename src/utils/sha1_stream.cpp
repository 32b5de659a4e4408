#include "utils/sha1_stream.hpp"

#include <openssl/evp.h>

#include "utils/hex.hpp"

namespace olvex::utils {

struct Sha1Stream::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  State() { EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr); }
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha1Stream::Sha1Stream() : state_(std::make_unique<State>()) {}
Sha1Stream::~Sha1Stream() = default;
Sha1Stream::Sha1Stream(Sha1Stream&&) noexcept = default;
Sha1Stream& Sha1Stream::operator=(Sha1Stream&&) noexcept = default;

void Sha1Stream::update(std::string_view bytes) { EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()); }
void Sha1Stream::update(std::span<const unsigned char> bytes) {
  EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::string Sha1Stream::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, digest, &length);
  EVP_DigestInit_ex(state_->ctx, EVP_sha1(), nullptr);
  return hex_lower(std::span(digest, length));
}

std::string sha1_hex(std::string_view bytes) {
  Sha1Stream sha1;
  sha1.update(bytes);
  return sha1.finish_hex();
}

Result<Sha1Digest, IoError> sha1_digest_of(ChunkedFile& file, std::span<unsigned char> buffer) {
  Sha1Stream sha1;
  std::uint64_t size = 0;
  OLVEX_CHECK(file.for_each_chunk(buffer, [&](std::span<unsigned char> chunk) {
    sha1.update(std::span<const unsigned char>(chunk));
    size += chunk.size();
  }));
  return Sha1Digest{sha1.finish_hex(), size};
}

Result<std::string, IoError> sha1_hex_of(ChunkedFile& file, std::span<unsigned char> buffer) {
  OLVEX_TRY(Sha1Digest digest, sha1_digest_of(file, buffer));
  return std::move(digest.hex);
}

}  // namespace olvex::utils
