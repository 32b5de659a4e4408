#include "utils/sha256.hpp"

#include <openssl/evp.h>

#include <array>
#include <span>

#include "utils/hex.hpp"

namespace olvex::utils {

struct Sha256Stream::Context {
  EVP_MD_CTX* ctx = nullptr;
  ~Context() { EVP_MD_CTX_free(ctx); }
};

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
  return hex_lower(std::span<const unsigned char>(digest.data(), length));
}

Result<void, std::string> verify_sha256_hex(std::string_view bytes, std::string_view expected) {
  const std::string actual = sha256_hex(bytes);
  if (actual.empty() || actual != expected) return fail(std::string(kSha256MismatchMessage));
  return ok;
}

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  context_->ctx = EVP_MD_CTX_new();
  sound_ = context_->ctx != nullptr && EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::update(std::string_view bytes) {
  if (sound_ && !bytes.empty()) sound_ = EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) == 1;
}

std::string Sha256Stream::finish_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (!sound_ || EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) != 1) return {};
  sound_ = false;
  return hex_lower(std::span<const unsigned char>(digest.data(), length));
}

}  // namespace olvex::utils
