#include "account/account_state.hpp"

#include "account/platform_settings.hpp"
#include "account/preset_skin.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"

namespace olvex::account {

utils::Result<void, std::string> open_account_store(const shell::AppHandle& app,
                                                    const std::filesystem::path& app_data_dir,
                                                    const std::filesystem::path& config_dir,
                                                    std::int64_t now_unix_seconds, platform::SecretStore* keyring) {
  auto key = load_token_key(config_dir, app_data_dir, keyring);
  if (!key) return utils::fail("Failed to prepare the token key: " + key.error().to_string());
  const TokenCipher& cipher = key->cipher;
  const bool key_unreachable = key->place == TokenKeyPlace::unreachable;
  const std::filesystem::path path = account_file_path(app_data_dir);
  LoadedAccountInfo loaded = load_account_info(path, cipher, now_unix_seconds);
  const bool writable = loaded.origin != AccountLoadOrigin::Unkeepable;
  // A start that changes nothing leaves the file alone: no temporary file, flush nor rename.
  const bool save = writable && !key_unreachable &&
                    !(loaded.origin == AccountLoadOrigin::Stored && loaded.holds_its_own_save);
  app.managed().emplace<AccountSite>(AccountSite{app_data_dir, path, cipher, writable, key_unreachable});
  app.managed().emplace<ManagedAccountInfo>(std::move(loaded.info));
  if (!save) return utils::ok;
  auto guard = app.state<ManagedAccountInfo>().lock();
  if (!guard) return utils::fail(olvex_message(guard.error()));
  if (auto saved = save_account_store(app, **guard); !saved) return utils::fail(saved.error().message);
  return utils::ok;
}

utils::Result<void, utils::OlvexError> save_account_store(const shell::AppHandle& app, const AccountInfo& info) {
  const AccountSite& site = app.state<AccountSite>();
  if (site.key_unreachable) {
    return utils::fail(utils::OlvexError("the token key is in the desktop's keyring, which this run cannot reach; " +
                                         site.store_path.string() + " is left as it is"));
  }
  if (!site.writable) {
    return utils::fail(utils::OlvexError(site.store_path.string() +
                                         " could not be read nor kept aside; it is left as it is"));
  }
  auto saved = save_account_info(info, site.store_path, site.cipher, *site.ops);
  if (!saved) return utils::fail(utils::OlvexError(saved.error()));
  return utils::ok;
}

AccountInfo read_account_file(const shell::AppHandle& app) {
  const AccountSite& site = app.state<AccountSite>();
  return read_account_info(site.store_path, site.cipher);
}

utils::Result<PlayerInfo, utils::OlvexError> get_selected_player(const shell::AppHandle& app) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  OLVEX_TRY(auto config, app.state<launcher_config::ManagedLauncherConfig>().lock());
  const std::string& selected = config->states.shared.selected_player_id;
  if (selected.empty()) return utils::fail(utils::OlvexError(AccountError::NotFound));
  const PlayerInfo* player = accounts->find_player(selected);
  if (player == nullptr) return utils::fail(utils::OlvexError(AccountError::NotFound));
  return *player;
}

utils::Result<void, utils::OlvexError> replace_player(const shell::AppHandle& app, std::string_view id,
                                                      PlayerInfo player) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  PlayerInfo* stored = accounts->find_player(id);
  if (stored == nullptr) return utils::ok;
  *stored = std::move(player);
  return save_account_store(app, *accounts);
}

utils::Result<void, utils::OlvexError> set_player_texture(const shell::AppHandle& app, std::string_view id,
                                                          TextureType type, std::optional<Texture> texture) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  PlayerInfo* player = accounts->find_player(id);
  if (player == nullptr) return utils::fail(utils::OlvexError(AccountError::NotFound));
  std::erase_if(player->textures, [&](const Texture& t) { return t.texture_type == type; });
  if (texture) {
    player->textures.push_back(std::move(*texture));
  } else if (type == TextureType::Skin) {
    auto preset = load_preset_skin(app, PresetRole::Steve);
    if (!preset) return utils::fail(utils::OlvexError(preset.error()));
    player->textures.push_back(std::move(*preset));
  }
  return save_account_store(app, *accounts);
}

utils::Result<AuthServerInfo, utils::OlvexError> get_auth_server_by_url(const shell::AppHandle& app,
                                                                        std::string_view url) {
  const std::string wanted = normalize_url(url);
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  for (const AuthServerInfo& server : accounts->auth_servers) {
    if (normalize_url(server.auth_url) == wanted) return server;
  }
  return utils::fail(utils::OlvexError(AccountError::NotFound));
}

utils::Result<SessionTokens, utils::OlvexError> load_vkelm_session_tokens(const shell::AppHandle& app) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  auto tokens = accounts->vkelm_session_tokens();
  if (!tokens) return utils::fail(utils::OlvexError(tokens.error()));
  return std::move(tokens).value();
}

utils::Result<void, utils::OlvexError> store_vkelm_session_and_save(const shell::AppHandle& app,
                                                                    const SessionTokens& tokens) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  accounts->set_vkelm_session(tokens);
  return save_account_store(app, *accounts);
}

void clear_oauth_processing(const shell::AppHandle& app) {
  auto accounts = app.state<ManagedAccountInfo>().lock();
  if (accounts) (*accounts)->is_oauth_processing = false;
}

SkinBackups skin_backups_of(const shell::AppHandle& app) {
  const AccountSite* site = app.try_state<AccountSite>();
  return SkinBackups(site != nullptr ? std::optional(site->app_data_dir) : std::nullopt);
}

}  // namespace olvex::account
