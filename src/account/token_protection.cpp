#include "account/token_protection.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "utils/atomic_file.hpp"
#include "utils/image/base64.hpp"

namespace olvex::account {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_context() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

utils::Result<TokenCipher::Key, utils::IoError> fresh_key() {
  TokenCipher::Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::Other, "the system's random source failed"));
  }
  return key;
}

std::string_view as_text(const TokenCipher::Key& key) {
  return {reinterpret_cast<const char*>(key.data()), key.size()};
}

utils::Result<void, utils::IoError> write_new_key(const std::filesystem::path& path, const TokenCipher::Key& key,
                                                  utils::FileOps& ops) {
  OLVEX_TRY(const int fd, ops.create_new(path, 0600));
  utils::Result<void, utils::IoError> written = ops.set_mode(fd, 0600);
  std::string_view rest = as_text(key);
  while (written && !rest.empty()) {
    auto n = ops.write(fd, rest);
    if (!n) {
      written = utils::fail(std::move(n).error());
    } else if (*n == 0) {
      written = utils::fail(utils::IoError::custom(utils::IoErrorKind::WriteZero, std::string(utils::kWriteZeroMessage)));
    } else {
      rest.remove_prefix(*n);
    }
  }
  if (written) written = ops.sync(fd);
  auto closed = ops.close(fd);
  if (!written || !closed) {
    (void)ops.remove(path);
    return written ? closed : written;
  }
  return utils::ok;
}

std::optional<TokenCipher::Key> read_key(const std::filesystem::path& path) {
  auto bytes = utils::read_file(path);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  TokenCipher::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>((*bytes)[i]);
  return key;
}

}  // namespace

std::string TokenCipher::protect(std::string_view plain) const {
  std::vector<std::uint8_t> out(kNonceSize + plain.size() + kTagSize);
  if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1) return {};
  auto ctx = new_context();
  int length = 0;
  const bool sealed =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), out.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &length,
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + length, &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + kNonceSize + plain.size()) == 1;
  // Never the plain text in place of a failed encryption.
  if (!sealed) return {};
  return std::string(kProtectedPrefix) + utils::image::base64_encode(out);
}

std::optional<std::string> TokenCipher::unprotect(std::string_view stored) const {
  if (!stored.starts_with(kProtectedPrefix)) return std::string(stored);
  auto bytes = utils::image::base64_decode(stored.substr(kProtectedPrefix.size()));
  if (!bytes || bytes->size() < kNonceSize + kTagSize) return std::nullopt;
  const std::size_t cipher_size = bytes->size() - kNonceSize - kTagSize;
  std::string plain(cipher_size, '\0');
  auto ctx = new_context();
  int length = 0;
  std::uint8_t* tag = bytes->data() + kNonceSize + cipher_size;
  const bool opened =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), bytes->data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                        bytes->data() + kNonceSize, static_cast<int>(cipher_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &length) == 1;
  if (!opened) return std::nullopt;
  return plain;
}

utils::Result<TokenCipher, utils::IoError> load_or_create_token_key(const std::filesystem::path& folder,
                                                                     utils::FileOps& ops) {
  const std::filesystem::path path = folder / kTokenKeyFileName;
  if (auto key = read_key(path)) return TokenCipher(*key);
  OLVEX_CHECK(utils::create_dir_all(folder, ops));
  OLVEX_TRY(const TokenCipher::Key key, fresh_key());
  auto created = write_new_key(path, key, ops);
  if (created) return TokenCipher(key);
  if (created.error().kind() != utils::IoErrorKind::AlreadyExists) return utils::fail(std::move(created).error());
  // Another start made it first, or a damaged key is in the way.
  if (auto theirs = read_key(path)) return TokenCipher(*theirs);
  OLVEX_CHECK(utils::write_file_atomically_with_mode(path, as_text(key), 0600, ops));
  return TokenCipher(key);
}

}  // namespace olvex::account
