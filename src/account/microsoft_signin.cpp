#include "account/microsoft_signin.hpp"

#include <cmath>
#include <limits>

#include "account/account_state.hpp"
#include "account/preset_skin.hpp"
#include "account/texture_fetch.hpp"
#include "account/yggdrasil_profile.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/multipart.hpp"
#include "tasks/net/request.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/json/value.hpp"
#include "utils/url/url.hpp"
#include "utils/utc_time.hpp"

namespace olvex::account::microsoft {

OLVEX_RECORD_DEFINE(TextureEntry, "TextureEntry", Lenient, field("state", &TextureEntry::state, Required),
                    field("url", &TextureEntry::url, Required), field("variant", &TextureEntry::variant, Optional));
OLVEX_RECORD_DEFINE(MinecraftProfile, "MinecraftProfile", Lenient, field("id", &MinecraftProfile::id, Required),
                    field("name", &MinecraftProfile::name, Required),
                    field("skins", &MinecraftProfile::skins, Optional),
                    field("capes", &MinecraftProfile::capes, Optional));

namespace {

struct Xui {
  std::string uhs;
};
struct DisplayClaims {
  std::vector<Xui> xui;
};
struct XstsResponse {
  std::string token;
  DisplayClaims display_claims;
};
struct XstsErrorResponse {
  std::int64_t xerr = 0;
};
OLVEX_RECORD_DEFINE(Xui, "Xui", Lenient, field("uhs", &Xui::uhs, Required));
OLVEX_RECORD_DEFINE(DisplayClaims, "DisplayClaims", Lenient, field("xui", &DisplayClaims::xui, Required));
OLVEX_RECORD_DEFINE(XstsResponse, "XstsResponse", Lenient, field("Token", &XstsResponse::token, Required),
                    field("DisplayClaims", &XstsResponse::display_claims, Required));
OLVEX_RECORD_DEFINE(XstsErrorResponse, "XstsErrorResponse", Lenient,
                    field("XErr", &XstsErrorResponse::xerr, Required));

constexpr std::size_t kAnswerLimit = std::size_t{1} << 20;
constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
constexpr std::string_view kMinecraftRelyingParty = "rp://api.minecraftservices.com/";

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

std::string host_of(const std::string& origin) {
  auto url = utils::url::Url::parse(origin);
  return url ? url->host() : std::string();
}

utils::Result<utils::url::Url, utils::OlvexError> endpoint(const std::string& origin, std::string_view path) {
  auto url = utils::url::Url::parse(origin + std::string(path));
  if (!url) return utils::fail(code(AccountError::NetworkError));
  return std::move(url).value();
}

// The body of a sent request, or the code for what failed.
boost::asio::awaitable<utils::Result<std::pair<int, std::string>, utils::OlvexError>> exchange(
    const shell::AppHandle& app, tasks::net::Request request) {
  auto response = co_await app.state<tasks::net::HttpClient>().send(std::move(request));
  if (!response) co_return utils::fail(code(AccountError::NetworkError));
  const int status = response->status();
  auto body = co_await response->read_all(kAnswerLimit);
  if (!body) co_return utils::fail(code(AccountError::ParseError));
  co_return std::pair{status, std::move(body).value()};
}

}  // namespace

AccountError xsts_error(std::int64_t xerr) {
  static constexpr AccountError kTable[] = {
      AccountError::XstsBanned,         AccountError::XstsUnknownError,     AccountError::XstsParentalRestriction,
      AccountError::XstsUnknownError,   AccountError::XstsUnknownError,     AccountError::XstsUnknownError,
      AccountError::XstsNoXboxAccount,  AccountError::XstsTermsNotAccepted, AccountError::XstsRegionBanned,
      AccountError::XstsChildAccount,   AccountError::XstsParentalRestriction, AccountError::XstsChildAccount,
      AccountError::XstsChildAccount,
  };
  constexpr std::int64_t kFirst = 2148916227;
  if (xerr < kFirst || xerr >= kFirst + 13) return AccountError::XstsUnknownError;
  return kTable[xerr - kFirst];
}

std::string user_authenticate_body(std::string_view microsoft_access_token) {
  const std::string site = host_of(utils::addresses::endpoints().xbox_user_auth);
  return json::to_compact_string(json::Value::object({
      {"Properties", json::Value::object({{"AuthMethod", json::Value("RPS")},
                                          {"RpsTicket", json::Value("d=" + std::string(microsoft_access_token))},
                                          {"SiteName", json::Value(site)}})},
      {"RelyingParty", json::Value(std::string(kXboxRelyingParty))},
      {"TokenType", json::Value("JWT")},
  }));
}

std::string xsts_authorize_body(std::string_view user_token) {
  json::Value tokens = json::Value::array();
  tokens.as_array().push_back(json::Value(std::string(user_token)));
  return json::to_compact_string(json::Value::object({
      {"Properties", json::Value::object({{"SandboxId", json::Value("RETAIL")}, {"UserTokens", std::move(tokens)}})},
      {"RelyingParty", json::Value(std::string(kMinecraftRelyingParty))},
      {"TokenType", json::Value("JWT")},
  }));
}

std::string minecraft_login_body(std::string_view user_hash, std::string_view xsts_token) {
  return json::to_compact_string(json::Value::object(
      {{"identityToken", json::Value("XBL3.0 x=" + std::string(user_hash) + ";" + std::string(xsts_token))}}));
}

std::int64_t login_lifetime_seconds(const json::Value& answer) {
  const json::Value* value = answer.is_object() ? answer.find("expires_in") : nullptr;
  std::int64_t lifetime = kDefaultLifetimeSeconds;
  if (value != nullptr && value->is_i64()) lifetime = value->as_i64();
  if (value != nullptr && value->is_u64() && value->as_u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    lifetime = static_cast<std::int64_t>(value->as_u64());
  }
  return std::clamp(lifetime, -kLongestLifetimeSeconds, kLongestLifetimeSeconds);
}

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> microsoft_login_chain(shell::AppHandle app,
                                                                                           OAuthTokens tokens) {
  const utils::addresses::Endpoints& hosts = utils::addresses::endpoints();
  // 1. Xbox Live user token.
  auto url = endpoint(hosts.xbox_user_auth, "/user/authenticate");
  if (!url) co_return utils::fail(std::move(url).error());
  auto user_request = tasks::net::Request::post(std::move(*url));
  user_request.body(user_authenticate_body(tokens.access_token));
  auto user = co_await exchange(app, std::move(user_request));
  if (!user) co_return utils::fail(std::move(user).error());
  auto user_json = json::parse(user->second);
  if (!user_json) co_return utils::fail(code(AccountError::ParseError));
  const json::Value* user_token = user_json->is_object() ? user_json->find("Token") : nullptr;
  const std::string token_text = user_token != nullptr && user_token->is_string() ? user_token->as_string() : "";

  // 2. XSTS token and user hash.
  url = endpoint(hosts.xbox_xsts, "/xsts/authorize");
  if (!url) co_return utils::fail(std::move(url).error());
  auto xsts_request = tasks::net::Request::post(std::move(*url));
  xsts_request.body(xsts_authorize_body(token_text));
  auto xsts = co_await exchange(app, std::move(xsts_request));
  if (!xsts) co_return utils::fail(std::move(xsts).error());
  if (xsts->first < 200 || xsts->first > 299) {
    XstsErrorResponse refusal;
    if (!codec::decode_text(xsts->second, refusal)) co_return utils::fail(code(AccountError::ParseError));
    co_return utils::fail(code(xsts_error(refusal.xerr)));
  }
  XstsResponse granted;
  if (!codec::decode_text(xsts->second, granted) || granted.display_claims.xui.empty()) {
    co_return utils::fail(code(AccountError::ParseError));
  }

  // 3. Minecraft services access token.
  url = endpoint(hosts.minecraft_services, "/authentication/login_with_xbox");
  if (!url) co_return utils::fail(std::move(url).error());
  auto login_request = tasks::net::Request::post(std::move(*url));
  login_request.header("Content-Type", "application/json");
  login_request.body(minecraft_login_body(granted.display_claims.xui.front().uhs, granted.token));
  auto login = co_await exchange(app, std::move(login_request));
  if (!login) co_return utils::fail(std::move(login).error());
  auto login_json = json::parse(login->second);
  if (!login_json) co_return utils::fail(code(AccountError::ParseError));
  const json::Value* access = login_json->is_object() ? login_json->find("access_token") : nullptr;
  const std::string access_token = access != nullptr && access->is_string() ? access->as_string() : "";
  utils::UtcTime expires = utils::UtcTime::now();
  expires.seconds += login_lifetime_seconds(*login_json);

  // 4. The game profile.
  url = endpoint(hosts.minecraft_services, "/minecraft/profile");
  if (!url) co_return utils::fail(std::move(url).error());
  auto profile_request = tasks::net::Request::get(std::move(*url));
  profile_request.header("Authorization", "Bearer " + access_token);
  auto profile_answer = co_await exchange(app, std::move(profile_request));
  if (!profile_answer) {
    if (profile_answer.error().message == account_error_string(AccountError::ParseError)) {
      co_return utils::fail(code(AccountError::NoMinecraftProfile));
    }
    co_return utils::fail(std::move(profile_answer).error());
  }
  MinecraftProfile profile;
  if (!codec::decode_text(profile_answer->second, profile)) co_return utils::fail(code(AccountError::NoMinecraftProfile));

  // 5. Active textures.
  std::vector<Texture> textures;
  const auto take = [&](const std::optional<std::vector<TextureEntry>>& entries, TextureType type)
      -> boost::asio::awaitable<utils::Result<void, utils::OlvexError>> {
    if (!entries) co_return utils::ok;
    for (const TextureEntry& entry : *entries) {
      if (entry.state != "ACTIVE") continue;
      auto image = co_await fetch_texture_image(app, entry.url);
      if (!image) co_return utils::fail(code(image.error()));
      Texture texture;
      texture.texture_type = type;
      texture.image = std::move(image).value();
      texture.model = type == TextureType::Skin && entry.variant == SkinModel::Slim ? SkinModel::Slim : SkinModel::Default;
      textures.push_back(std::move(texture));
    }
    co_return utils::ok;
  };
  if (auto skins = co_await take(profile.skins, TextureType::Skin); !skins) co_return utils::fail(skins.error());
  if (auto capes = co_await take(profile.capes, TextureType::Cape); !capes) co_return utils::fail(capes.error());
  if (textures.empty()) {
    auto preset = load_preset_skin(app, PresetRole::Steve);
    if (!preset) co_return utils::fail(code(preset.error()));
    textures.push_back(std::move(preset).value());
  }

  // 6, 7. The player.
  const auto uuid = utils::Uuid::parse(profile.id);
  if (!uuid) co_return utils::fail(code(AccountError::ParseError));
  PlayerInfo player;
  player.name = profile.name;
  player.uuid = *uuid;
  player.player_type = PlayerType::Microsoft;
  player.auth_account = profile.name;
  player.access_token = access_token;
  player.access_token_expires = expires;
  player.refresh_token = std::move(tokens.refresh_token);
  player.textures = std::move(textures);
  player.gen_id();
  co_return player;
}

boost::asio::awaitable<utils::Result<DeviceAuthResponseInfo, utils::OlvexError>> request_microsoft_device_code(
    shell::AppHandle app) {
  auto url = endpoint(utils::addresses::endpoints().microsoft_login, "/consumers/oauth2/v2.0/devicecode");
  if (!url) co_return utils::fail(std::move(url).error());
  std::vector<std::pair<std::string, std::string>> form;
  form.emplace_back("client_id", kMicrosoftClientId);
  form.emplace_back("scope", kMicrosoftScope);
  auto answer = co_await exchange(app, form_post(std::move(*url), form));
  if (!answer) co_return utils::fail(std::move(answer).error());
  DeviceAuthResponse response;
  if (!codec::decode_text(answer->second, response)) co_return utils::fail(code(AccountError::ParseError));
  const std::string uri = response.verification_uri_complete.value_or(response.verification_uri);
  copy_user_code(app, response.user_code);
  co_return device_auth_info(response, uri);
}

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> microsoft_device_code_login(
    shell::AppHandle app, DeviceAuthResponseInfo info) {
  auto url = endpoint(utils::addresses::endpoints().microsoft_login, "/consumers/oauth2/v2.0/token");
  if (!url) co_return utils::fail(std::move(url).error());
  std::vector<std::pair<std::string, std::string>> form;
  form.emplace_back("client_id", kMicrosoftClientId);
  form.emplace_back("device_code", info.device_code);
  form.emplace_back("grant_type", kDeviceCodeGrant);
  auto request = form_post(std::move(*url), form);
  auto tokens = co_await device_code_poll(std::move(info), std::move(request), app);
  if (!tokens) co_return utils::fail(std::move(tokens).error());
  co_return co_await microsoft_login_chain(app, std::move(tokens).value());
}

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> refresh_microsoft_token(shell::AppHandle app,
                                                                                             PlayerInfo player) {
  auto url = endpoint(utils::addresses::endpoints().microsoft_login, "/consumers/oauth2/v2.0/token");
  if (!url) co_return utils::fail(std::move(url).error());
  std::vector<std::pair<std::string, std::string>> form;
  form.emplace_back("client_id", kMicrosoftClientId);
  form.emplace_back("refresh_token", player.refresh_token.value_or(""));
  form.emplace_back("grant_type", "refresh_token");
  auto response = co_await app.state<tasks::net::HttpClient>().send(form_post(std::move(*url), form));
  if (!response) co_return utils::fail(code(AccountError::NetworkError));
  if (response->status() < 200 || response->status() > 299) co_return utils::fail(code(AccountError::Expired));
  auto body = co_await response->read_all(kAnswerLimit);
  if (!body) co_return utils::fail(code(AccountError::ParseError));
  OAuthTokens tokens;
  if (!codec::decode_text(*body, tokens)) co_return utils::fail(code(AccountError::ParseError));
  auto renewed = co_await microsoft_login_chain(app, std::move(tokens));
  if (!renewed) co_return utils::fail(std::move(renewed).error());
  renewed->id = player.id;
  co_return std::move(renewed).value();
}

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> ensure_microsoft_access_token(
    shell::AppHandle app, PlayerInfo player) {
  if (player.player_type != PlayerType::Microsoft) co_return utils::fail(code(AccountError::Invalid));
  if (player.access_token && player.access_token_expires && utils::UtcTime::now() < *player.access_token_expires) {
    co_return *player.access_token;
  }
  auto renewed = co_await refresh_microsoft_token(app, player);
  if (!renewed) co_return utils::fail(std::move(renewed).error());
  const std::string token = renewed->access_token.value_or("");
  if (auto stored = replace_player(app, player.id, std::move(renewed).value()); !stored) {
    co_return utils::fail(stored.error());
  }
  co_return token;
}

boost::asio::awaitable<utils::Result<std::uint16_t, utils::OlvexError>> fetch_minecraft_profile(
    shell::AppHandle app, std::string access_token) {
  auto url = endpoint(utils::addresses::endpoints().minecraft_services, "/minecraft/profile");
  if (!url) co_return utils::fail(std::move(url).error());
  auto request = tasks::net::Request::get(std::move(*url));
  request.header("Authorization", "Bearer " + access_token);
  auto response = co_await app.state<tasks::net::HttpClient>().send(std::move(request));
  if (!response) co_return utils::fail(code(AccountError::NetworkError));
  const std::uint16_t status = response->status();
  response->cancel();
  co_return status;
}

tasks::net::MultipartPart skin_upload_file_part(tasks::net::MultipartPart part) {
  part.file_name("skin.png");
  return part;
}

tasks::net::MultipartForm multipart_variant_field(tasks::net::MultipartForm form, SkinModel model) {
  form.text("variant", model == SkinModel::Slim ? "slim" : "classic");
  return form;
}

tasks::net::MultipartForm multipart_file_field(tasks::net::MultipartForm form, tasks::net::MultipartPart part) {
  form.part("file", std::move(part));
  return form;
}

utils::Result<tasks::net::MultipartForm, AccountError> skin_upload_form(std::string png, SkinModel model) {
  tasks::net::MultipartPart part = skin_upload_file_part(tasks::net::MultipartPart(std::move(png)));
  if (!part.content_type("image/png")) return utils::fail(AccountError::TextureError);
  return multipart_file_field(multipart_variant_field(tasks::net::MultipartForm(), model), std::move(part));
}

utils::Result<tasks::net::Request, AccountError> skin_upload_request(std::string_view access_token,
                                                                     const tasks::net::MultipartForm& form) {
  auto url = utils::url::Url::parse(
      utils::addresses::endpoint_url(utils::addresses::endpoints().minecraft_services, "/minecraft/profile/skins"));
  if (!url) return utils::fail(AccountError::NetworkError);
  auto request = tasks::net::Request::post(std::move(*url));
  request.header("Authorization", "Bearer " + std::string(access_token));
  request.multipart(form);
  return request;
}

}  // namespace olvex::account::microsoft
