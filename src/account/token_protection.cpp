/*
 * Keeps the token key and seals tokens with it. load_token_key runs find_token_key inside one
 * keyring session; the search looks at the key file first, then at the marker and the keyring, and
 * makes a new key when these give none. A key found in or written to the file goes through
 * move_to_keyring, which leaves the file in place if a step before its removal fails. The
 * resulting TokenCipher does the sealing and opening, while TokenKeyPlace tells the caller whether
 * stored tokens may be touched. The order of these looks matters, since a key made too early would
 * orphan the tokens sealed under the old one.
 */
#include "account/token_protection.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "utils/atomic_file.hpp"
#include "utils/hex.hpp"
#include "utils/image/base64.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::account {
namespace {

constexpr std::string_view kLogTarget = "app_lib::account::token_key";
constexpr std::string_view kKeyringLabel = "Olvex token key";
constexpr std::string_view kMarkerText = "The token key of this folder is kept in the desktop's keyring.\n";

// Twelve bytes is the nonce length AES-GCM uses by default in OpenSSL, so neither direction sets a
// length on the context. Changing it needs that extra call and makes stored texts unreadable.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The context is null when OpenSSL cannot allocate one; both users test it before the first cipher
// call.
CipherContext new_context() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

// RAND_bytes reports success with exactly 1, so any other answer is a failure and no partly filled
// key gets out.
utils::Result<TokenCipher::Key, utils::IoError> fresh_key() {
  TokenCipher::Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::Other, "the system's random source failed"));
  }
  return key;
}

// A view of the key's own bytes, not a copy: it is valid only while the key it was given lives.
std::string_view as_text(const TokenCipher::Key& key) {
  return {reinterpret_cast<const char*>(key.data()), key.size()};
}

// Fails with AlreadyExists when the file is there, which load_or_create_token_key relies on to
// notice another start's key.
utils::Result<void, utils::IoError> write_new_key(const std::filesystem::path& path, const TokenCipher::Key& key,
                                                  utils::FileOps& ops) {
  OLVEX_TRY(const int fd, ops.create_new(path, 0600));
  // The mode given at creation is subject to the umask; setting it again makes it exactly 0600
  // before a key byte is written.
  utils::Result<void, utils::IoError> written = ops.set_mode(fd, 0600);
  if (written) written = utils::write_all(ops, fd, as_text(key));
  if (written) written = ops.sync(fd);
  // Closed whatever happened before, so the descriptor does not leak. A failed close counts as a
  // failed write, and the file is removed rather than left with a doubtful key.
  auto closed = ops.close(fd);
  if (!written || !closed) {
    (void)ops.remove(path);
    // The earliest failure is the one reported: the close error only when writing went well.
    return written ? closed : written;
  }
  return utils::ok;
}

// A file that cannot be read and one of another length, say 31 bytes, both give nothing; callers
// cannot tell them apart here.
std::optional<TokenCipher::Key> read_key(const std::filesystem::path& path) {
  auto bytes = utils::read_file(path);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  TokenCipher::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>((*bytes)[i]);
  return key;
}

// The keyring holds the key as 64 lowercase hexadecimal digits.
std::optional<TokenCipher::Key> key_from_hex(std::string_view text) {
  TokenCipher::Key key{};
  if (text.size() != key.size() * 2) return std::nullopt;
  // Upper-case digits are refused, matching the hex_lower text that move_to_keyring stores.
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits make one byte, the high one first: "a7" gives 10 * 16 + 7 = 167.
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return key;
}

// Stored, read back and compared, the marker written, and only then the file removed; any
// failure leaves the file the store. The reason is logged: it never holds the key.
bool move_to_keyring(platform::SecretStore& keyring, const platform::SecretStore::Attributes& attributes,
                     const std::filesystem::path& folder, const TokenCipher::Key& key, utils::FileOps& ops) {
  const std::string text = utils::hex_lower(as_text(key));
  // Logs why the move stopped and returns false, so each early exit below can return it directly.
  auto stays = [](std::string_view why) {
    OLVEX_LOG_INFO(kLogTarget, "The token key stays in {}: {}", kTokenKeyFileName, why);
    return false;
  };
  auto held = keyring.lookup(attributes);
  if (!held) return stays(held.error());
  // An absent entry compares unequal too, so it is stored. A different key held there is replaced
  // by the file's; an equal one, left by an earlier move, skips straight to the marker.
  if (*held != text) {
    if (auto stored = keyring.store(attributes, std::string(kKeyringLabel), text); !stored) return stays(stored.error());
    auto back = keyring.lookup(attributes);
    if (!back) return stays(back.error());
    if (*back != text) return stays("the keyring gave back another key");
  }
  // The marker comes before the removal. Were the file gone first and the run cut short, a later
  // start without the keyring would see neither and make a new key.
  if (auto marked = utils::write_file_atomically_with_mode(folder / kTokenKeyringMarkerName, kMarkerText, 0600, ops);
      !marked) {
    return stays(marked.error().to_string());
  }
  // A file that will not go is read again next time, and found in the keyring already.
  if (auto removed = ops.remove(folder / kTokenKeyFileName); !removed) {
    OLVEX_LOG_WARN(kLogTarget, "The token key is in the keyring, but {} could not be removed: {}", kTokenKeyFileName,
                   removed.error().to_string());
  }
  OLVEX_LOG_INFO(kLogTarget, "The token key was moved to the desktop's keyring");
  return true;
}

// Nothing is written to disk, so the key vanishes with the process and the real one in the keyring
// is not replaced.
utils::Result<TokenKey, utils::IoError> key_of_this_run_alone() {
  OLVEX_TRY(const TokenCipher::Key key, fresh_key());
  return TokenKey{TokenCipher(key), TokenKeyPlace::unreachable};
}

}  // namespace

std::string TokenCipher::protect(std::string_view plain) const {
  // The layout is nonce, ciphertext, tag. GCM ciphertext is as long as the plain text, so a 5-byte
  // token takes 12 + 5 + 16 = 33 bytes, which become 44 base64 characters after the prefix.
  std::vector<std::uint8_t> out(kNonceSize + plain.size() + kTagSize);
  if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1) return {};
  auto ctx = new_context();
  int length = 0;
  // The tag exists only after the final step, so it is fetched last and put right behind the
  // ciphertext. One failed call stops the chain.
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
  // Exactly 28 bytes is still valid: a nonce and a tag around an empty token.
  if (!bytes || bytes->size() < kNonceSize + kTagSize) return std::nullopt;
  // Undoes the layout of protect: 33 bytes leave 33 - 12 - 16 = 5 of ciphertext.
  const std::size_t cipher_size = bytes->size() - kNonceSize - kTagSize;
  std::string plain(cipher_size, '\0');
  auto ctx = new_context();
  int length = 0;
  std::uint8_t* tag = bytes->data() + kNonceSize + cipher_size;
  // DecryptUpdate writes plain bytes before anything is verified; the final step compares the tag,
  // which must be set by then. That is why the buffer is returned only when the whole chain
  // succeeds.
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
  // Other errors, such as a folder that cannot be written, go to the caller; only an existing file
  // is worth a second look.
  if (created.error().kind() != utils::IoErrorKind::AlreadyExists) return utils::fail(std::move(created).error());
  // Another start made it first, or a damaged key is in the way.
  if (auto theirs = read_key(path)) return TokenCipher(*theirs);
  // Here the file exists but still gives no 32-byte key, so it is replaced whole.
  OLVEX_CHECK(utils::write_file_atomically_with_mode(path, as_text(key), 0600, ops));
  return TokenCipher(key);
}

// The folder's path is part of the lookup, so two data folders have separate keys. It is used as
// spelled: another spelling of the same folder finds no entry.
platform::SecretStore::Attributes token_key_attributes(const std::filesystem::path& data_folder) {
  return {{"application", "Olvex"}, {"data-folder", data_folder.string()}};
}

namespace {

utils::Result<TokenKey, utils::IoError> find_token_key(const std::filesystem::path& folder,
                                                       const std::filesystem::path& data_folder,
                                                       platform::SecretStore* keyring, utils::FileOps& ops) {
  const auto attributes = token_key_attributes(data_folder);
  const std::filesystem::path marker = folder / kTokenKeyringMarkerName;
  // A refused move is not an error: the same key is returned, only with the file as its place.
  auto in_file = [&](const TokenCipher::Key& key) {
    if (keyring != nullptr && move_to_keyring(*keyring, attributes, folder, key, ops)) {
      return TokenKey{TokenCipher(key), TokenKeyPlace::keyring};
    }
    return TokenKey{TokenCipher(key), TokenKeyPlace::file};
  };
  // The file wins over the keyring, so a move cut short before the removal is simply taken up
  // again.
  if (auto key = read_key(folder / kTokenKeyFileName)) return in_file(*key);
  std::error_code ignored;
  // A failed check counts as no marker.
  const bool marked = std::filesystem::exists(marker, ignored);
  if (marked && keyring == nullptr) return key_of_this_run_alone();
  if (keyring != nullptr) {
    auto held = keyring->lookup(attributes);
    // Without the marker a failing keyring is no obstacle: the search goes on to the key file.
    if (!held && marked) {
      OLVEX_LOG_WARN(kLogTarget, "The token key is in the desktop's keyring, which cannot be read now ({}): stored "
                     "tokens are left as they are, and sign-in is asked again in this run", held.error());
      return key_of_this_run_alone();
    }
    // A key the keyring holds for this folder is used even when the marker is gone: a key made
    // now would be stored over it, and every token it protects would be lost.
    if (held && *held) {
      // Text that is not 64 lower-case hex digits is treated like a missing entry.
      if (auto key = key_from_hex(**held)) {
        if (!marked) {
          if (auto written = utils::write_file_atomically_with_mode(marker, kMarkerText, 0600, ops); !written) {
            OLVEX_LOG_WARN(kLogTarget, "The token key is in the desktop's keyring, but {} could not be written: {}",
                           kTokenKeyringMarkerName, written.error().to_string());
          }
        }
        return TokenKey{TokenCipher(*key), TokenKeyPlace::keyring};
      }
    }
    // With the marker set, this point is reached only when the lookup succeeded but gave no usable
    // key.
    if (marked) {
      // The keyring answers without the key: it is lost, as a deleted "token.key" would be, and
      // a fresh one takes its place.
      OLVEX_LOG_WARN(kLogTarget, "The desktop's keyring no longer holds the token key: a new one is made");
      // Removed before the new key is made, since that key may have to stay in the file; a
      // successful move writes the marker again.
      OLVEX_CHECK(ops.remove(marker));
    }
  }
  OLVEX_TRY(const TokenCipher made, load_or_create_token_key(folder, ops));
  // The key just written is read back from its file, as any start would read it.
  if (auto key = read_key(folder / kTokenKeyFileName)) return in_file(*key);
  return TokenKey{made, TokenKeyPlace::file};
}

}  // namespace

utils::Result<TokenKey, utils::IoError> load_token_key(const std::filesystem::path& folder,
                                                       const std::filesystem::path& data_folder,
                                                       platform::SecretStore* keyring, utils::FileOps& ops) {
  if (keyring == nullptr) return find_token_key(folder, data_folder, nullptr, ops);
  // Every look at the keyring, the move's store and read-back included, over one session.
  std::optional<utils::Result<TokenKey, utils::IoError>> found;
  // The callback's result is carried out through the optional, as the session call itself does not
  // return it.
  keyring->in_one_session([&](platform::SecretStore& connected) {
    found.emplace(find_token_key(folder, data_folder, &connected, ops));
  });
  // Still empty when the callback was not run; the search then uses the given keyring directly.
  if (!found) return find_token_key(folder, data_folder, keyring, ops);
  return std::move(*found);
}

}  // namespace olvex::account
