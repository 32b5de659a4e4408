#include "account/offline_commands.hpp"

#include <algorithm>
#include <random>
#include <span>

#include "account/account_state.hpp"
#include "account/preset_skin.hpp"
#include "account/skin_backup.hpp"
#include "account/texture_fetch.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/managed_config.hpp"
#include "platform/app_paths.hpp"
#include "shell/command_registry.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/atomic_file.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/path_helpers.hpp"
#include "utils/regular_file.hpp"

namespace olvex::account {

OLVEX_COMMAND_ARG_TYPE(VkelmTexture, "VkelmTexture")

}  // namespace olvex::account

namespace olvex::utils::image {

OLVEX_COMMAND_ARG_TYPE(TextureType, "TextureType")
OLVEX_COMMAND_ARG_TYPE(SkinModel, "SkinModel")
OLVEX_COMMAND_ARG_TYPE(PresetRole, "PresetRole")

}  // namespace olvex::utils::image

namespace olvex::account {
namespace {

using Status = utils::Result<void, utils::OlvexError>;
using launcher_config::ManagedLauncherConfig;

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

bool fair_coin() {
  thread_local std::mt19937 bits{std::random_device{}()};
  return (bits() & 1u) != 0;
}

SkinBackups backups_of(const shell::AppHandle& app) { return skin_backups_of(app); }

void put_texture(PlayerInfo& player, Texture texture) {
  std::erase_if(player.textures, [&](const Texture& t) { return t.texture_type == texture.texture_type; });
  player.textures.push_back(std::move(texture));
}

// The platform textures in the call's order; nothing is stored yet.
boost::asio::awaitable<utils::Result<std::vector<Texture>, utils::OlvexError>> platform_textures(
    const shell::AppHandle& app, const std::vector<VkelmTexture>& records) {
  std::vector<Texture> out;
  std::vector<std::string_view> seen;
  for (const VkelmTexture& record : records) {
    if (std::find(seen.begin(), seen.end(), record.type) != seen.end() ||
        (record.type != "skin" && record.type != "cape")) {
      co_return utils::fail(code(AccountError::Invalid));
    }
    seen.push_back(record.type);
    const bool is_skin = record.type == "skin";
    if (record.local_backup_id) {
      if (!is_skin) co_return utils::fail(code(AccountError::Invalid));
      auto restored = backups_of(app).restore_backup_texture(*record.local_backup_id);
      if (!restored) co_return utils::fail(code(restored.error()));
      out.push_back(std::move(*restored));
      continue;
    }
    auto texture = co_await fetch_platform_texture(app, record, is_skin ? TextureType::Skin : TextureType::Cape);
    if (!texture) co_return utils::fail(code(texture.error()));
    out.push_back(std::move(texture).value());
  }
  co_return out;
}

utils::Result<PlayerInfo*, utils::OlvexError> offline_player_in(AccountInfo& store, std::string_view id) {
  PlayerInfo* player = store.find_player(id);
  if (player == nullptr) return utils::fail(code(AccountError::NotFound));
  if (player->player_type != PlayerType::Offline) return utils::fail(code(AccountError::Invalid));
  return player;
}

}  // namespace

utils::Uuid offline_player_uuid(std::string_view username) {
  static const utils::Uuid kUrlNamespace = *utils::Uuid::parse("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  return utils::Uuid::v5(kUrlNamespace, "OfflinePlayer:" + std::string(username));
}

boost::asio::awaitable<Status> add_player_offline(shell::AppHandle app, std::string username, std::string uuid,
                                                  std::optional<std::vector<VkelmTexture>> textures,
                                                  PresetCoin coin) {
  PlayerInfo player;
  if (auto given = utils::Uuid::parse(uuid)) {
    player.uuid = *given;
  } else if (uuid.empty()) {
    player.uuid = offline_player_uuid(username);
  } else {
    co_return utils::fail(code(AccountError::Invalid));
  }
  player.name = std::move(username);
  player.player_type = PlayerType::Offline;
  const bool alex = (coin != nullptr ? coin : fair_coin)();
  auto preset = load_preset_skin(app, alex ? PresetRole::Alex : PresetRole::Steve);
  if (!preset) co_return utils::fail(code(AccountError::TextureError));
  player.textures = {std::move(*preset)};
  player.gen_id();

  if (textures) {
    auto steve = load_preset_skin(app, PresetRole::Steve);
    if (!steve) co_return utils::fail(code(AccountError::TextureError));
    player.textures = {std::move(*steve)};
    auto fetched = co_await platform_textures(app, *textures);
    if (!fetched) co_return utils::fail(std::move(fetched).error());
    for (Texture& texture : *fetched) put_texture(player, std::move(texture));
  }

  auto accounts = app.state<ManagedAccountInfo>().lock();
  if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
  auto config = app.state<ManagedLauncherConfig>().lock();
  if (!config) co_return utils::fail(utils::OlvexError(config.error()));
  if ((*accounts)->find_player(player.id) != nullptr) co_return utils::fail(code(AccountError::Duplicate));
  if (auto updated = launcher_config::update_launcher_config_partial(
          **config, app, launcher_config::kSelectedPlayerIdPath, launcher_config::json_string_text(player.id));
      !updated) {
    co_return updated;
  }
  if (auto saved = launcher_config::save_launcher_config(app, **config); !saved) {
    co_return utils::fail(utils::OlvexError(saved.error()));
  }
  (*accounts)->players.push_back(std::move(player));
  co_return save_account_store(app, **accounts);
}

Status update_player_skin_offline_preset(const shell::AppHandle& app, std::string_view player_id, PresetRole role) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  OLVEX_TRY(PlayerInfo * player, offline_player_in(*accounts, player_id));
  if (auto kept = backups_of(app).backup_player_textures(*player, {}); !kept) return utils::fail(code(kept.error()));
  auto preset = load_preset_skin(app, role);
  if (!preset) return utils::fail(code(AccountError::TextureError));
  player->textures = {std::move(*preset)};
  return save_account_store(app, *accounts);
}

utils::Result<utils::image::TextureImage, utils::OlvexError> load_local_skin_image(const std::filesystem::path& path) {
  auto bytes = utils::read_regular_file(path, kSkinFileLimit);
  if (!bytes) return utils::fail(code(AccountError::TextureError));
  auto image = utils::image::decode_image(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!image) return utils::fail(code(AccountError::TextureError));
  return std::move(image).value();
}

namespace {

utils::Result<std::filesystem::path, utils::OlvexError> local_skin_path(const shell::AppHandle& app,
                                                                        const std::string& image_path) {
  if (image_path != "dummy") return std::filesystem::path(image_path);
  auto resolved = utils::resolve_app_data_path(app.paths(), "assets/skins/dummy.png");
  if (!resolved) return utils::fail(code(AccountError::TextureError));
  return std::move(resolved).value();
}

Status store_local_skin(const shell::AppHandle& app, std::string_view player_id, utils::image::TextureImage image,
                        TextureType type, SkinModel model) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  OLVEX_TRY(PlayerInfo * player, offline_player_in(*accounts, player_id));
  if (type == TextureType::Skin) {
    if (auto kept = backups_of(app).backup_player_textures(*player, {}); !kept) return utils::fail(code(kept.error()));
  }
  Texture texture;
  texture.texture_type = type;
  texture.image = std::move(image);
  texture.model = model;
  put_texture(*player, std::move(texture));
  return save_account_store(app, *accounts);
}

}  // namespace

Status update_offline_local_skin(const shell::AppHandle& app, std::string_view player_id,
                                 const std::string& image_path, TextureType type, SkinModel model) {
  OLVEX_TRY(const std::filesystem::path path, local_skin_path(app, image_path));
  OLVEX_TRY(utils::image::TextureImage image, load_local_skin_image(path));
  return store_local_skin(app, player_id, std::move(image), type, model);
}

boost::asio::awaitable<Status> update_player_skin_offline_local(shell::AppHandle app, std::string player_id,
                                                                std::string image_path, TextureType type,
                                                                SkinModel model) {
  auto path = local_skin_path(app, image_path);
  if (!path) co_return utils::fail(std::move(path).error());
  // The picture is read on the blocking pool: whatever the page names, no later request waits
  // for it.
  auto job = [file = std::move(path).value()] { return load_local_skin_image(file); };
  utils::OlvexError lost = code(AccountError::TextureError);
  auto loaded = co_await runtime::run_blocking(std::move(job), std::move(lost));
  if (!loaded) co_return utils::fail(std::move(loaded).error());
  co_return store_local_skin(app, player_id, std::move(loaded).value(), type, model);
}

void register_offline_commands(shell::CommandRegistry& commands) {
  commands.add("add_player_offline",
               [](shell::CommandContext& ctx, std::string username, std::string uuid,
                  std::optional<std::vector<VkelmTexture>> textures) -> boost::asio::awaitable<Status> {
                 return add_player_offline(ctx.app, std::move(username), std::move(uuid), std::move(textures));
               });
  commands.add("update_player_skin_offline_preset",
               [](shell::CommandContext& ctx, std::string player_id, PresetRole role) {
                 return update_player_skin_offline_preset(ctx.app, player_id, role);
               });
  commands.add("update_player_skin_offline_local",
               [](shell::CommandContext& ctx, std::string player_id, std::string image_path, TextureType type,
                  SkinModel model) -> boost::asio::awaitable<Status> {
                 return update_player_skin_offline_local(ctx.app, std::move(player_id), std::move(image_path), type,
                                                         model);
               });
}

}  // namespace olvex::account
