#pragma once
// Token values at rest. The account store file keeps every access and refresh token as
// "olvex-protected:v1:" followed by base64 of nonce (12 bytes), ciphertext and tag (16 bytes)
// of AES-256-GCM under a 32-byte key. The key is kept in the desktop's keyring where the
// session has one that answers (platform/secret_store.hpp), else in "token.key" (mode 0600) in
// the configuration folder; "token.keyring" beside it says the key was moved to the keyring,
// so a run that cannot reach the keyring makes no key of its own. A stored value without the prefix is a plain token and reads as it
// stands; a protected value that does not decrypt (a lost or replaced key, a damaged text)
// reads as absent, so losing the key costs sign-ins, never the players.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::account {

inline constexpr std::string_view kTokenKeyFileName = "token.key";
inline constexpr std::string_view kTokenKeyringMarkerName = "token.keyring";
inline constexpr std::string_view kProtectedPrefix = "olvex-protected:v1:";

class TokenCipher {
 public:
  using Key = std::array<std::uint8_t, 32>;
  explicit TokenCipher(const Key& key) : key_(key) {}

  // The protected text of a token; a fresh nonce every time.
  std::string protect(std::string_view plain) const;
  // The plain token: a text without the prefix as it stands; nothing for a protected text
  // that does not decrypt under this key.
  std::optional<std::string> unprotect(std::string_view stored) const;

 private:
  Key key_;
};

// The key of `folder`'s "token.key": read when it holds exactly 32 bytes, else (missing, or
// of another length) made afresh from the system's random source and written with mode 0600;
// a missing file is created exclusively, so two starts at once agree on one key.
utils::Result<TokenCipher, utils::IoError> load_or_create_token_key(const std::filesystem::path& folder,
                                                                     utils::FileOps& ops = utils::system_file_ops());

// The keyring item's attributes: the launcher and the data folder whose tokens the key protects.
platform::SecretStore::Attributes token_key_attributes(const std::filesystem::path& data_folder);

enum class TokenKeyPlace {
  file,     // "token.key"
  keyring,  // the desktop's keyring
  // The key is in a keyring this run cannot reach: the cipher's key is made for this run alone
  // and opens no stored token, and the stored tokens must be left as they are.
  unreachable,
};
struct TokenKey {
  TokenCipher cipher;
  TokenKeyPlace place = TokenKeyPlace::file;
};

// The key of `folder` for the tokens of `data_folder`. A key in "token.key" is moved to the
// keyring when it answers: stored there, read back and compared, and only then the file removed.
// Without a keyring (none given, or it fails) the file stays the store, made as
// load_or_create_token_key does. The keyring is asked over one session with it (the move's
// store and read-back included); each of its operations blocks for at most
// glib::kSessionBusCallLimit.
utils::Result<TokenKey, utils::IoError> load_token_key(const std::filesystem::path& folder,
                                                       const std::filesystem::path& data_folder,
                                                       platform::SecretStore* keyring,
                                                       utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::account
