#include "account/helpers/vkelm/vkelm_textures.hpp"
#include "account/helpers/vkelm/vkelm_wardrobe.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "account/account_error.hpp"
#include "account/account_services.hpp"
#include "account/account_state.hpp"
#include "account/microsoft_signin.hpp"
#include "account/preset_skin.hpp"
#include "account/texture_fetch.hpp"
#include "runtime/timeout.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/http_error.hpp"
#include "tasks/net/request.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/url.hpp"

namespace olvex::account::helpers::vkelm {

namespace {

using Status = utils::Result<void, utils::OlvexError>;

constexpr std::string_view kMicrosoftLogTarget = "app_lib::account::helpers::microsoft::oauth";

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

utils::Result<PlayerInfo, utils::OlvexError> copy_of_player(const shell::AppHandle& app, std::string_view id) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  const PlayerInfo* player = accounts->find_player(id);
  if (player == nullptr) return utils::fail(code(AccountError::NotFound));
  return *player;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// One skin request to Minecraft services under the platform's limits: 10 s to connect, 10 s
// for each read, 30 s in all. The answer's body is not read.
boost::asio::awaitable<Status> send_skin_request(const shell::AppHandle& app, tasks::net::Request request,
                                                 std::string_view refusal_line) {
  request.connect_timeout(kConnectLimit);
  request.read_timeout(kReadLimit);
  const VkelmTime time = vkelm_time(app);
  auto sending = runtime::with_timeout(app.state<tasks::net::HttpClient>().send(std::move(request)), kWholeLimit,
                                       *time.sleeper);
  auto sent = co_await std::move(sending);
  if (!sent || !*sent) co_return utils::fail(code(AccountError::NetworkError));
  tasks::net::Response response = std::move(*sent).value();
  const std::uint16_t status = response.status();
  response.cancel();
  if (status < 200 || status > 299) {
    OLVEX_LOG_ERROR(kMicrosoftLogTarget, "{}: status={}", refusal_line, tasks::net::status_with_reason(status));
    co_return utils::fail(code(AccountError::TextureError));
  }
  co_return utils::ok;
}

boost::asio::awaitable<Status> update_microsoft_skin_by_url(const shell::AppHandle& app, const std::string& token,
                                                            SkinModel model, const std::string& texture_url) {
  auto url = utils::url::Url::parse(
      utils::addresses::endpoint_url(utils::addresses::endpoints().minecraft_services, "/minecraft/profile/skins"));
  if (!url) co_return utils::fail(code(AccountError::NetworkError));
  tasks::net::Request request = tasks::net::Request::post(std::move(*url));
  request.header("Authorization", "Bearer " + token);
  request.header("Content-Type", "application/json");
  json::Value::Object body;
  body["variant"] = json::Value(model == SkinModel::Slim ? "slim" : "classic");
  body["url"] = json::Value(texture_url);
  request.body(json::to_compact_string(json::Value(std::move(body))));
  co_return co_await send_skin_request(app, std::move(request), "Minecraft Services skin update failed");
}

boost::asio::awaitable<Status> upload_microsoft_skin(const shell::AppHandle& app, const std::string& token,
                                                     SkinModel model, std::string png) {
  auto form = microsoft::skin_upload_form(std::move(png), model);
  if (!form) co_return utils::fail(code(form.error()));
  auto request = microsoft::skin_upload_request(token, *form);
  if (!request) co_return utils::fail(code(request.error()));
  co_return co_await send_skin_request(app, std::move(request).value(), "Minecraft Services local skin upload failed");
}

}  // namespace

void drop_replaced_textures(std::vector<Texture>& textures, const json::Value& body) {
  const bool skin = body.find("skin_hash") != nullptr;
  const bool cape = body.find("cape_hash") != nullptr;
  std::erase_if(textures, [&](const Texture& texture) {
    return (skin && texture.texture_type == TextureType::Skin) || (cape && texture.texture_type == TextureType::Cape);
  });
}

VkelmTask<void> apply_vkelm_texture_to_player(shell::AppHandle app, std::string player_id, VkelmTexture texture) {
  auto found = copy_of_player(app, player_id);
  if (!found) co_return utils::fail(std::move(found).error());
  const PlayerInfo player = std::move(found).value();
  const bool cape = equals_ignoring_ascii_case(texture.type, "cape");
  const TextureType type = cape ? TextureType::Cape : TextureType::Skin;
  // Refusals first: nothing is read, kept or sent for a player this texture cannot go on.
  if (player.player_type == PlayerType::ThirdParty && !is_vkelm_player(player)) {
    co_return utils::fail(code(AccountError::Invalid));
  }
  if (player.player_type == PlayerType::Microsoft && cape) co_return utils::fail(code(AccountError::Invalid));

  const SkinBackups backups = skin_backups_of(app);
  std::optional<Texture> restored;
  if (texture.local_backup_id) {
    auto backup = backups.restore_backup_texture(*texture.local_backup_id);
    if (!backup) co_return utils::fail(code(backup.error()));
    restored = std::move(backup).value();
  }
  const SkinModel model =
      restored ? restored->model : (texture.model == "slim" ? SkinModel::Slim : SkinModel::Default);

  PlatformService& platform = platform_service(app);
  if (!cape && player.player_type != PlayerType::ThirdParty) {
    std::vector<std::string> hashes;
    // No session, or any other failure, is an empty wardrobe here.
    if (auto wardrobe = co_await platform.fetch_vkelm_wardrobe(app, "skin")) {
      for (const VkelmTexture& entry : *wardrobe) hashes.push_back(entry.hash);
    }
    if (auto kept = backups.backup_player_textures(player, hashes); !kept) co_return utils::fail(code(kept.error()));
  }

  Texture stored;
  if (restored) {
    stored = std::move(*restored);
    stored.texture_type = type;
    stored.model = model;
    stored.preset.reset();
    stored.source_hash.reset();
    if (!texture.local_backup) stored.source_hash = texture.hash;
  } else {
    auto fetched = co_await fetch_platform_texture(app, texture, type);
    if (!fetched) co_return utils::fail(code(fetched.error()));
    stored = std::move(fetched).value();
    stored.model = model;
  }

  switch (player.player_type) {
    case PlayerType::Offline: break;
    case PlayerType::ThirdParty: {
      auto set = co_await platform.vkelm_texture_request(app, player.uuid.simple(), texture.type, texture.hash);
      if (!set) co_return utils::fail(std::move(set).error());
      break;
    }
    case PlayerType::Microsoft: {
      std::optional<std::string> png;
      if (texture.local_backup_id) {
        auto bytes = backups.read_backup_texture_bytes(*texture.local_backup_id);
        if (!bytes) co_return utils::fail(code(bytes.error()));
        png = std::move(bytes).value();
      }
      auto token = co_await app.state<AccountServices>().sign_in->ensure_microsoft_access_token(app, player);
      if (!token) co_return utils::fail(std::move(token).error());
      Status sent = utils::ok;
      if (png) {
        sent = co_await upload_microsoft_skin(app, *token, model, std::move(*png));
      } else {
        sent = co_await update_microsoft_skin_by_url(app, *token, model, texture.url);
      }
      if (!sent) co_return sent;
      break;
    }
  }
  co_return set_player_texture(app, player_id, type, std::move(stored));
}

VkelmTask<void> apply_vkelm_outfit(shell::AppHandle app, std::string player_id, std::vector<VkelmTexture> textures,
                                   bool clear_skin, bool clear_cape) {
  auto found = copy_of_player(app, player_id);
  if (!found) co_return utils::fail(std::move(found).error());
  const PlayerInfo player = std::move(found).value();
  if (!is_vkelm_player(player)) co_return utils::fail(code(AccountError::Invalid));

  std::optional<json::Value> skin_hash;
  std::optional<json::Value> cape_hash;
  std::vector<Texture> added;
  if (clear_skin) {
    skin_hash = json::Value();
    auto steve = load_preset_skin(app, PresetRole::Steve);
    if (!steve) co_return utils::fail(code(AccountError::TextureError));
    added.push_back(std::move(steve).value());
  }
  if (clear_cape) cape_hash = json::Value();
  // Every texture is judged before any picture is fetched, and every picture is in hand
  // before the platform is asked.
  for (const VkelmTexture& texture : textures) {
    if (texture.local_backup || texture.local_backup_id || (texture.type != "skin" && texture.type != "cape")) {
      co_return utils::fail(code(AccountError::Invalid));
    }
    std::optional<json::Value>& member = texture.type == "skin" ? skin_hash : cape_hash;
    if (member) co_return utils::fail(code(AccountError::Invalid));
    member = json::Value(texture.hash);
  }
  for (const VkelmTexture& texture : textures) {
    auto fetched =
        co_await fetch_platform_texture(app, texture, texture.type == "skin" ? TextureType::Skin : TextureType::Cape);
    if (!fetched) co_return utils::fail(code(fetched.error()));
    added.push_back(std::move(fetched).value());
  }

  json::Value::Object members;
  if (cape_hash) members["cape_hash"] = std::move(*cape_hash);
  if (skin_hash) members["skin_hash"] = std::move(*skin_hash);
  const json::Value body(std::move(members));
  auto answer = co_await vkelm_patch_json(app, std::string(kProfileTexturesPath) + player.uuid.simple(), body);
  if (!answer) co_return utils::fail(std::move(answer).error());

  auto accounts = app.state<ManagedAccountInfo>().lock();
  if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
  PlayerInfo* stored = (*accounts)->find_player(player_id);
  if (stored == nullptr) co_return utils::fail(code(AccountError::NotFound));
  drop_replaced_textures(stored->textures, body);
  for (Texture& texture : added) stored->textures.push_back(std::move(texture));
  co_return save_account_store(app, **accounts);
}

}  // namespace olvex::account::helpers::vkelm
