#include "account/account_file.hpp"

#include <sys/stat.h>

#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/kept_aside_file.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::account {
namespace {

constexpr std::string_view kLogTarget = "app_lib::account::models::account_info";

void protect(std::optional<std::string>& token, const TokenCipher& cipher) {
  if (token) token = cipher.protect(*token);
}

// A value that does not decrypt is absent; a session's required token becomes empty, which
// the platform client treats as an expired session.
void unprotect(std::optional<std::string>& token, const TokenCipher& cipher) {
  if (token) token = cipher.unprotect(*token);
}

AccountInfo with_protected_tokens(AccountInfo info, const TokenCipher& cipher) {
  for (PlayerInfo& player : info.players) {
    protect(player.access_token, cipher);
    protect(player.refresh_token, cipher);
  }
  if (info.vkelm_session) {
    info.vkelm_session->access_token = cipher.protect(info.vkelm_session->access_token);
    protect(info.vkelm_session->refresh_token, cipher);
  }
  return info;
}

void with_plain_tokens(AccountInfo& info, const TokenCipher& cipher) {
  for (PlayerInfo& player : info.players) {
    unprotect(player.access_token, cipher);
    unprotect(player.refresh_token, cipher);
  }
  if (info.vkelm_session) {
    info.vkelm_session->access_token = cipher.unprotect(info.vkelm_session->access_token).value_or("");
    unprotect(info.vkelm_session->refresh_token, cipher);
  }
}

std::optional<AccountInfo> decode(std::string_view text, const TokenCipher& cipher) {
  AccountInfo info;
  if (!codec::decode_text(text, info)) return std::nullopt;
  with_plain_tokens(info, cipher);
  return info;
}

// A stored token that a save would write again as it is, up to the nonce: protected, and
// opening under this key. A plain one must be protected; one that does not open is dropped.
bool kept_protected(const std::string& stored, const TokenCipher& cipher) {
  return stored.starts_with(kProtectedPrefix) && cipher.unprotect(stored).has_value();
}

bool kept_protected(const std::optional<std::string>& stored, const TokenCipher& cipher) {
  return !stored || kept_protected(*stored, cipher);
}

// Whether saving the decoded store would only give the file fresh nonces: every token already
// protected under this key, the stored record re-encoding to the file's very bytes (so nothing
// was dropped, reordered or re-indented), and the file a regular one of mode 0600 as a save
// leaves it. The nonce is the only part of a save that is not a function of the record, so
// comparing the stored (protected) form is comparing what a save writes.
bool holds_its_own_save(const std::filesystem::path& path, std::string_view text, const AccountInfo& stored,
                        const TokenCipher& cipher) {
  for (const PlayerInfo& player : stored.players) {
    if (!kept_protected(player.access_token, cipher) || !kept_protected(player.refresh_token, cipher)) return false;
  }
  if (stored.vkelm_session && (!kept_protected(stored.vkelm_session->access_token, cipher) ||
                               !kept_protected(stored.vkelm_session->refresh_token, cipher))) {
    return false;
  }
  auto again = codec::encode_pretty(stored);
  if (!again || *again != text) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0600;
}

}  // namespace

std::filesystem::path account_file_path(const std::filesystem::path& app_data_dir) {
  return app_data_dir / kAccountFileName;
}

LoadedAccountInfo load_account_info(const std::filesystem::path& path, const TokenCipher& cipher,
                                    std::int64_t now_unix_seconds, utils::FileOps& ops) {
  if (!utils::exists_by_metadata(path)) return {AccountInfo::default_store(), AccountLoadOrigin::Missing, {}};
  auto text = utils::read_regular_text_file(path);
  if (text) {
    AccountInfo stored;
    if (codec::decode_text(*text, stored)) {
      const bool unchanged = holds_its_own_save(path, *text, stored, cipher);
      with_plain_tokens(stored, cipher);
      LoadedAccountInfo loaded{std::move(stored), AccountLoadOrigin::Stored, {}};
      loaded.holds_its_own_save = unchanged;
      return loaded;
    }
  }
  auto kept = utils::keep_aside(path, now_unix_seconds, ops);
  if (!kept) {
    OLVEX_LOG_WARN(kLogTarget, "Account store could not be read and could not be kept aside; it is left as it is: {}",
                   kept.error().to_string());
    return {AccountInfo::default_store(), AccountLoadOrigin::Unkeepable, {}};
  }
  OLVEX_LOG_WARN(kLogTarget, "Account store could not be read; kept it as {} and started empty", *kept);
  return {AccountInfo::default_store(), AccountLoadOrigin::KeptAside, *kept};
}

AccountInfo read_account_info(const std::filesystem::path& path, const TokenCipher& cipher) {
  auto text = utils::read_regular_text_file(path);
  if (!text) return AccountInfo::default_store();
  if (auto info = decode(*text, cipher)) return std::move(*info);
  return AccountInfo::default_store();
}

utils::Result<std::string, utils::IoError> account_info_file_text(const AccountInfo& info, const TokenCipher& cipher) {
  auto text = codec::encode_pretty(with_protected_tokens(info, cipher));
  if (!text) return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, text.error().message));
  return std::move(text).value();
}

utils::Result<void, utils::IoError> save_account_info(const AccountInfo& info, const std::filesystem::path& path,
                                                      const TokenCipher& cipher, utils::FileOps& ops) {
  storage::SaveOptions options;
  options.mode = 0600;
  auto saved = storage::save_json_file(with_protected_tokens(info, cipher), path, ops, options);
  if (!saved) return utils::fail(std::move(saved).error().error);
  return utils::ok;
}

}  // namespace olvex::account
