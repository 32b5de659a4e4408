#pragma once
// Token values at rest. The account store file keeps every access and refresh token as
// "olvex-protected:v1:" followed by base64 of nonce (12 bytes), ciphertext and tag (16 bytes)
// of AES-256-GCM under a 32-byte key that lives in "token.key" (mode 0600) in the
// configuration folder. A stored value without the prefix is a plain token and reads as it
// stands; a protected value that does not decrypt (a lost or replaced key, a damaged text)
// reads as absent, so losing the key costs sign-ins, never the players.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::account {

inline constexpr std::string_view kTokenKeyFileName = "token.key";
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

}  // namespace olvex::account
