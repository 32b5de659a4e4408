#pragma once
// The account store file "olvex.account.json" in the application data folder.
//
// Loading never fails: no file gives the default store; a file that exists but does not load
// (not a regular file, unreadable, not the store's JSON, a texture that does not decode) is
// kept aside as "olvex.account.json.corrupt-<unix seconds>" (a counter added when that name
// is taken), and when it cannot be kept the load says so, and the file must not be written
// over. Saving writes the whole store, two-space indented, tokens protected, atomically with
// mode 0600.

#include <cstdint>
#include <filesystem>
#include <string>

#include "account/account_info.hpp"
#include "account/token_protection.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::account {

inline constexpr std::string_view kAccountFileName = "olvex.account.json";

std::filesystem::path account_file_path(const std::filesystem::path& app_data_dir);

enum class AccountLoadOrigin : std::uint8_t {
  Stored,      // read and decoded
  Missing,     // no file: the default store
  KeptAside,   // unusable: kept aside, the default store
  Unkeepable,  // unusable and could not be kept aside: the default store, never save over it
};

struct LoadedAccountInfo {
  AccountInfo info;
  AccountLoadOrigin origin = AccountLoadOrigin::Missing;
  std::filesystem::path backup_path;  // set for KeptAside
  // Stored only: a save of `info` would write the file's bytes again but for fresh nonces
  // (every token already protected under the key, the record in its saved form, mode 0600),
  // so there is nothing to write.
  bool holds_its_own_save = false;
};

LoadedAccountInfo load_account_info(const std::filesystem::path& path, const TokenCipher& cipher,
                                    std::int64_t now_unix_seconds, utils::FileOps& ops = utils::system_file_ops());

// The store as the file holds it, or the default store for any failure; reads only.
AccountInfo read_account_info(const std::filesystem::path& path, const TokenCipher& cipher);

// The store's file text, tokens in their protected form.
utils::Result<std::string, utils::IoError> account_info_file_text(const AccountInfo& info, const TokenCipher& cipher);

utils::Result<void, utils::IoError> save_account_info(const AccountInfo& info, const std::filesystem::path& path,
                                                      const TokenCipher& cipher,
                                                      utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::account
