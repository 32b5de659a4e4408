#pragma once
// The account store as the process keeps it: one AccountInfo behind a PoisonMutex in the
// managed state (ManagedAccountInfo), the file it is saved to with the key that protects its
// tokens (AccountSite), and the locked operations the commands and later subsystems share.
//
//   auto guard = app.state<ManagedAccountInfo>().lock();  // the poison text on failure
//   guard->players...;
//   OLVEX_CHECK(save_account_store(app, **guard));         // while still holding the lock
//
// Lock order: the account store before the launcher configuration; never across a request.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_file.hpp"
#include "account/account_info.hpp"
#include "account/skin_backup.hpp"
#include "account/token_protection.hpp"
#include "runtime/poison_mutex.hpp"
#include "shell/app_handle.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account {

using ManagedAccountInfo = runtime::PoisonMutex<AccountInfo>;

struct AccountSite {
  std::filesystem::path app_data_dir;
  std::filesystem::path store_path;
  TokenCipher cipher;
  // False when the file on disk could not be read nor kept aside: it is never written over.
  bool writable = true;
  // The token key is in a keyring this run cannot reach: the stored tokens are kept as they are,
  // so the store is not written during this run.
  bool key_unreachable = false;
  utils::FileOps* ops = &utils::system_file_ops();
};

// The store's part of set-up: the token key of `config_dir` (in `keyring` where it answers;
// none, as in tests, for the file alone), the store loaded from `app_data_dir` (kept aside when unusable),
// registered with its site, then saved once. Fails with the text of the key's or the first
// save's failure. The set-up row (lib/setup.cpp) registers the services of this build beside it.
utils::Result<void, std::string> open_account_store(const shell::AppHandle& app,
                                                    const std::filesystem::path& app_data_dir,
                                                    const std::filesystem::path& config_dir,
                                                    std::int64_t now_unix_seconds,
                                                    platform::SecretStore* keyring = nullptr);

// Saves the (locked) store to this run's file.
utils::Result<void, utils::OlvexError> save_account_store(const shell::AppHandle& app, const AccountInfo& info);

// The store as its file holds it now (the default store when it does not load).
AccountInfo read_account_file(const shell::AppHandle& app);

// A copy of the selected player (store, then configuration, locked); NOT_FOUND when none is
// selected or the id is not stored.
utils::Result<PlayerInfo, utils::OlvexError> get_selected_player(const shell::AppHandle& app);

// Puts the record in the place of the stored player with that id and saves; an id that is
// not stored changes nothing and succeeds.
utils::Result<void, utils::OlvexError> replace_player(const shell::AppHandle& app, std::string_view id,
                                                      PlayerInfo player);

// Removes every texture of the type from the player, then appends `texture`, or for a SKIN
// with none the "steve" preset (TEXTURE_ERROR, nothing saved, when it cannot be loaded), and
// saves. NOT_FOUND when no player has the id.
utils::Result<void, utils::OlvexError> set_player_texture(const shell::AppHandle& app, std::string_view id,
                                                          TextureType type, std::optional<Texture> texture);

// A copy of the first stored server whose normalised authUrl equals the normalised URL;
// NOT_FOUND when none. The caller must not hold the store's lock.
utils::Result<AuthServerInfo, utils::OlvexError> get_auth_server_by_url(const shell::AppHandle& app,
                                                                        std::string_view url);

// The platform session's tokens; without a session, those of the player the platform account
// links to. NOT_FOUND without a platform account, EXPIRED when the access token is empty.
utils::Result<SessionTokens, utils::OlvexError> load_vkelm_session_tokens(const shell::AppHandle& app);

// Stores the tokens as the platform session, copies them onto every player of the built-in
// server (addresses compared without trailing "/") and saves.
utils::Result<void, utils::OlvexError> store_vkelm_session_and_save(const shell::AppHandle& app,
                                                                    const SessionTokens& tokens);

// The local skin backups of this run's data folder (none known before the store's set-up).
SkinBackups skin_backups_of(const shell::AppHandle& app);

// Clears the waiting-sign-in flag without saving; a poisoned lock does nothing.
void clear_oauth_processing(const shell::AppHandle& app);

}  // namespace olvex::account
