#include "account/player_commands.hpp"

#include <algorithm>

#include "account/account_services.hpp"
#include "account/account_state.hpp"
#include "account/platform_settings.hpp"
#include "account/region_check.hpp"
#include "account/skin_backup.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/managed_config.hpp"
#include "shell/command_registry.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/request.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/url.hpp"

namespace olvex::account {

OLVEX_COMMAND_ARG_TYPE(Player, "Player")

}  // namespace olvex::account

namespace olvex::utils::image {

OLVEX_COMMAND_ARG_TYPE(TextureType, "TextureType")

}  // namespace olvex::utils::image

namespace olvex::account {
namespace {

using Status = utils::Result<void, utils::OlvexError>;
using launcher_config::ManagedLauncherConfig;

constexpr std::string_view kMicrosoftLogTarget = "app_lib::account::helpers::microsoft::oauth";

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

AccountServices& services(const shell::AppHandle& app) { return app.state<AccountServices>(); }

utils::Result<PlayerInfo, utils::OlvexError> copy_of_player(const shell::AppHandle& app, std::string_view id) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  const PlayerInfo* player = accounts->find_player(id);
  if (player == nullptr) return utils::fail(code(AccountError::NotFound));
  return *player;
}

// Points the selection at `id` (its change event goes out) and saves the configuration.
Status select_and_save(const shell::AppHandle& app, launcher_config::LauncherConfig& config, std::string_view id) {
  OLVEX_CHECK(launcher_config::update_launcher_config_partial(config, app, launcher_config::kSelectedPlayerIdPath,
                                                              launcher_config::json_string_text(id)));
  auto saved = launcher_config::save_launcher_config(app, config);
  if (!saved) return utils::fail(utils::OlvexError(saved.error()));
  return utils::ok;
}

// The refreshed record takes the stored one's place. A record whose id was rebuilt (a
// renamed profile) moves the selection along, unless another stored player has that id.
Status store_refreshed(const shell::AppHandle& app, const std::string& player_id, PlayerInfo refreshed) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  PlayerInfo* stored = accounts->find_player(player_id);
  if (stored == nullptr) return utils::ok;
  const bool renamed = refreshed.id != player_id;
  if (renamed && accounts->find_player(refreshed.id) != nullptr) return utils::fail(code(AccountError::Duplicate));
  const std::string new_id = refreshed.id;
  *stored = std::move(refreshed);
  OLVEX_CHECK(save_account_store(app, *accounts));
  if (!renamed) return utils::ok;
  OLVEX_TRY(auto config, app.state<ManagedLauncherConfig>().lock());
  if (config->states.shared.selected_player_id != player_id) return utils::ok;
  return select_and_save(app, *config, new_id);
}

bool is_platform_server_text(const PlayerInfo& player) {
  return player.player_type == PlayerType::ThirdParty && player.auth_server_url &&
         normalize_url(*player.auth_server_url) == normalize_url(builtin_server_root());
}

boost::asio::awaitable<Status> clear_microsoft_skin(const shell::AppHandle& app, const PlayerInfo& player) {
  auto token = co_await services(app).sign_in->ensure_microsoft_access_token(app, player);
  if (!token) co_return utils::fail(std::move(token).error());
  auto url =
      utils::url::Url::parse(utils::addresses::endpoints().minecraft_services + "/minecraft/profile/skins/active");
  if (!url) co_return utils::fail(code(AccountError::NetworkError));
  tasks::net::Request request("DELETE", std::move(*url));
  request.header("Authorization", "Bearer " + *token);
  auto response = co_await app.state<tasks::net::HttpClient>().send(std::move(request));
  if (!response) co_return utils::fail(code(AccountError::NetworkError));
  if (response->status() < 200 || response->status() > 299) {
    OLVEX_LOG_ERROR(kMicrosoftLogTarget, "Minecraft Services skin clear failed: status={}", response->status());
    co_return utils::fail(code(AccountError::TextureError));
  }
  co_return utils::ok;
}

}  // namespace

utils::Result<std::vector<Player>, utils::OlvexError> retrieve_player_list(const shell::AppHandle& app) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  const AccountInfo on_disk = read_account_file(app);
  auto views = players_to_front_end(accounts->players, on_disk.auth_servers);
  if (!views) return utils::fail(utils::OlvexError(views.error()));
  if (views->empty()) return std::move(views).value();
  OLVEX_TRY(auto config, app.state<ManagedLauncherConfig>().lock());
  const std::string& selected = config->states.shared.selected_player_id;
  const bool listed = std::any_of(views->begin(), views->end(), [&](const Player& p) { return p.id == selected; });
  if (!listed) OLVEX_CHECK(select_and_save(app, *config, views->front().id));
  return std::move(views).value();
}

boost::asio::awaitable<Status> refresh_player(shell::AppHandle app, std::string player_id) {
  auto found = copy_of_player(app, player_id);
  if (!found) co_return utils::fail(std::move(found).error());
  PlayerInfo player = std::move(found).value();
  AccountServices& with = services(app);
  if (is_vkelm_player(player)) {
    // An explicit refresh always renews: no token is named as the refused one.
    auto renewed = co_await with.platform->ensure_vkelm_access_token(app, std::nullopt);
    if (!renewed) co_return utils::fail(std::move(renewed).error());
    co_return utils::ok;
  }
  utils::Result<PlayerInfo, utils::OlvexError> refreshed = utils::fail(code(AccountError::Invalid));
  switch (player.player_type) {
    case PlayerType::Offline: co_return utils::fail(code(AccountError::Invalid));
    case PlayerType::ThirdParty: {
      auto entry = get_auth_server_by_url(app, player.auth_server_url.value_or(""));
      if (!entry) co_return utils::fail(std::move(entry).error());
      const AuthServer server = auth_server_from_info(*entry);
      if (player.refresh_token && !player.refresh_token->empty()) {
        refreshed = co_await with.sign_in->refresh_openid_player(app, player, server);
      } else {
        refreshed = co_await with.sign_in->yggdrasil_token_refresh(app, player, false);
      }
      break;
    }
    case PlayerType::Microsoft: refreshed = co_await with.sign_in->refresh_microsoft_token(app, player); break;
  }
  if (!refreshed) co_return utils::fail(std::move(refreshed).error());
  co_return store_refreshed(app, player_id, std::move(refreshed).value());
}

boost::asio::awaitable<Status> delete_player(shell::AppHandle app, std::string player_id) {
  auto found = copy_of_player(app, player_id);
  if (!found) co_return utils::fail(std::move(found).error());
  const PlayerInfo player = std::move(found).value();
  if (is_vkelm_player(player)) {
    auto tokens = load_vkelm_session_tokens(app);
    if (!tokens) co_return utils::fail(std::move(tokens).error());
    if (auto stored = store_vkelm_session_and_save(app, *tokens); !stored) co_return utils::fail(std::move(stored).error());
    auto answer = co_await services(app).platform->vkelm_authorized_delete(app, "/api/launcher/profiles/" +
                                                                                     player.uuid.simple());
    if (!answer) co_return utils::fail(std::move(answer).error());
    const json::Value* ok = answer->is_object() ? answer->find("ok") : nullptr;
    if (ok == nullptr || !ok->is_bool() || !ok->as_bool()) co_return utils::fail(code(AccountError::ParseError));
  }
  {
    auto accounts = app.state<ManagedAccountInfo>().lock();
    if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
    auto config = app.state<ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(utils::OlvexError(config.error()));
    if (auto removed = (*accounts)->remove_player(player_id); !removed) co_return utils::fail(code(removed.error()));
    if ((*config)->states.shared.selected_player_id == player_id) {
      const std::string next = (*accounts)->players.empty() ? std::string() : (*accounts)->players.front().id;
      if (auto selected = select_and_save(app, **config, next); !selected) co_return selected;
    }
    if (auto saved = save_account_store(app, **accounts); !saved) co_return saved;
  }
  co_return co_await network_region_check(app);
}

boost::asio::awaitable<Status> add_player_from_selection(shell::AppHandle app, Player player) {
  auto refreshed = co_await services(app).sign_in->yggdrasil_token_refresh(app, player.to_player_info(), true);
  if (!refreshed) co_return utils::fail(std::move(refreshed).error());
  {
    auto accounts = app.state<ManagedAccountInfo>().lock();
    if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
    auto config = app.state<ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(utils::OlvexError(config.error()));
    if ((*accounts)->find_player(refreshed->id) != nullptr) co_return utils::fail(code(AccountError::Duplicate));
    if (auto updated = launcher_config::update_launcher_config_partial(
            **config, app, launcher_config::kSelectedPlayerIdPath, launcher_config::json_string_text(refreshed->id));
        !updated) {
      co_return updated;
    }
    (*accounts)->players.push_back(std::move(refreshed).value());
    if (auto saved = save_account_store(app, **accounts); !saved) co_return saved;
    if (auto saved = launcher_config::save_launcher_config(app, **config); !saved) {
      co_return utils::fail(utils::OlvexError(saved.error()));
    }
  }
  co_return co_await network_region_check(app);
}

boost::asio::awaitable<Status> clear_player_texture(shell::AppHandle app, std::string player_id, TextureType type) {
  auto found = copy_of_player(app, player_id);
  if (!found) co_return utils::fail(std::move(found).error());
  const PlayerInfo player = std::move(found).value();
  AccountServices& with = services(app);
  if (type == TextureType::Skin &&
      (player.player_type == PlayerType::Offline || player.player_type == PlayerType::Microsoft)) {
    std::vector<std::string> hashes;
    // No platform session (or any other failure) is an empty wardrobe.
    if (auto wardrobe = co_await with.platform->fetch_vkelm_wardrobe(app, "skin")) {
      for (const VkelmTexture& texture : *wardrobe) hashes.push_back(texture.hash);
    }
    if (auto kept = skin_backups_of(app).backup_player_textures(player, hashes); !kept) co_return utils::fail(code(kept.error()));
  }
  switch (player.player_type) {
    case PlayerType::Offline: break;
    case PlayerType::ThirdParty: {
      if (!is_platform_server_text(player)) co_return utils::fail(code(AccountError::Invalid));
      auto cleared = co_await with.platform->vkelm_texture_request(
          app, player.uuid.simple(), type == TextureType::Skin ? "skin" : "cape", std::nullopt);
      if (!cleared) co_return cleared;
      break;
    }
    case PlayerType::Microsoft: {
      if (type == TextureType::Cape) co_return utils::fail(code(AccountError::Invalid));
      auto cleared = co_await clear_microsoft_skin(app, player);
      if (!cleared) co_return cleared;
      break;
    }
  }
  co_return set_player_texture(app, player_id, type, std::nullopt);
}

void register_player_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_player_list", [](shell::CommandContext& ctx) { return retrieve_player_list(ctx.app); });
  commands.add("refresh_player",
               [](shell::CommandContext& ctx, std::string player_id) -> boost::asio::awaitable<Status> {
                 return refresh_player(ctx.app, std::move(player_id));
               });
  commands.add("delete_player",
               [](shell::CommandContext& ctx, std::string player_id) -> boost::asio::awaitable<Status> {
                 return delete_player(ctx.app, std::move(player_id));
               });
  commands.add("add_player_from_selection",
               [](shell::CommandContext& ctx, Player player) -> boost::asio::awaitable<Status> {
                 return add_player_from_selection(ctx.app, std::move(player));
               });
  commands.add("clear_player_texture",
               [](shell::CommandContext& ctx, std::string player_id, TextureType type) -> boost::asio::awaitable<Status> {
                 return clear_player_texture(ctx.app, std::move(player_id), type);
               });
}

}  // namespace olvex::account
