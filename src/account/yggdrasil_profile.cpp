/*
 * Turns an account on an external authentication server into a PlayerInfo. A MinecraftProfile is
 * fetched and decoded first, and parse_profile_textures then reads its id, unpacks the base64 JSON
 * held in its "textures" property, corrects each image address and downloads the image. Failure to
 * get a profile or read its id ends in an error. Failure to read or download a texture costs only
 * that image, and a preset skin takes the place of a missing skin. The two coroutines share
 * nothing but the profile that the caller passes from one to the other.
 */
#include "account/yggdrasil_profile.hpp"

#include <map>

#include "account/account_error.hpp"
#include "account/base64_forms.hpp"
#include "account/platform_settings.hpp"
#include "account/preset_skin.hpp"
#include "account/texture_fetch.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/request.hpp"
#include "utils/blank_text.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/path_segment.hpp"
#include "utils/url/url.hpp"

namespace olvex::account::authlib_injector {

OLVEX_RECORD_DEFINE(MinecraftProfileProperty, "MinecraftProfileProperty", Lenient,
                    field("name", &MinecraftProfileProperty::name, Required),
                    field("value", &MinecraftProfileProperty::value, Required));

OLVEX_RECORD_DEFINE(MinecraftProfile, "MinecraftProfile", Lenient,
                    field("id", &MinecraftProfile::id, Required, also("uuid")),
                    field("name", &MinecraftProfile::name, Required, also("username")),
                    field("properties", &MinecraftProfile::properties, Defaulted),
                    field("selected", &MinecraftProfile::selected, Defaulted));

OLVEX_RECORD_DEFINE(YggdrasilProfile, "YggdrasilProfile", Lenient,
                    field("id", &YggdrasilProfile::id, Required), field("name", &YggdrasilProfile::name, Required));

namespace {

constexpr std::string_view kLogTarget = "app_lib::account::helpers::authlib_injector::common";
constexpr std::string_view kLegacyPath = "/skinapi/static/textures/";
// 1 << 20 is 1,048,576 bytes, the limit handed to read_all for a profile body.
constexpr std::size_t kProfileLimit = std::size_t{1} << 20;

struct Textures {
  std::string url;
  // Only the "model" key is ever read from this map, and it may be missing altogether.
  std::optional<std::map<std::string, std::string>> metadata;
};
struct TextureInfo {
  // Keyed by texture kind. Just "SKIN" and "CAPE" are looked up, so other kinds are decoded and
  // then ignored.
  std::map<std::string, Textures> textures;
};

OLVEX_RECORD_DEFINE(Textures, "Textures", Lenient, field("url", &Textures::url, Required),
                    field("metadata", &Textures::metadata, Optional));
OLVEX_RECORD_DEFINE(TextureInfo, "TextureInfo", Lenient, field("textures", &TextureInfo::textures, Required));

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

// Two outcomes must stay apart here: an empty TextureInfo means the profile has no "textures"
// property, while nullopt means it has one that cannot be decoded. The caller logs a warning for
// the second and then carries on as for the first.
std::optional<TextureInfo> textures_payload(const MinecraftProfile& profile) {
  if (!profile.properties) return TextureInfo{};
  const MinecraftProfileProperty* found = nullptr;
  for (const auto& p : *profile.properties) {
    // The first property with this name wins, and later duplicates are not looked at even if the
    // first one turns out to be undecodable.
    if (p.name == "textures") {
      found = &p;
      break;
    }
  }
  if (found == nullptr) return TextureInfo{};
  std::optional<std::string> bytes;
  // Tries up to four readings in a fixed order: standard with padding, standard without, URL-safe
  // with padding, URL-safe without. The first success is kept because the test on bytes skips the
  // remaining ones. A value containing '-' or '_' belongs to the URL-safe alphabet and so is meant
  // for the last two.
  for (auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
    for (auto padding : {Base64Padding::Canonical, Base64Padding::None}) {
      if (!bytes) bytes = decode_base64(found->value, alphabet, padding);
    }
  }
  if (!bytes) return std::nullopt;
  // The JSON reader refuses text that is not UTF-8.
  TextureInfo info;
  if (!codec::decode_text(*bytes, info)) return std::nullopt;
  return info;
}

}  // namespace

boost::asio::awaitable<utils::Result<MinecraftProfile, utils::OlvexError>> fetch_yggdrasil_profile(
    shell::AppHandle app, std::string server_url, std::string profile_id) {
  while (!server_url.empty() && server_url.back() == '/') server_url.pop_back();
  // The profile id goes into the path as one segment, whatever the server wrote.
  auto url = utils::url::Url::parse(server_url + "/sessionserver/session/minecraft/profile/" +
                                    utils::url::encode_unreserved(profile_id));
  // An address that cannot be parsed is reported just like a server that cannot be reached.
  if (!url) co_return utils::fail(code(AccountError::NetworkError));
  auto response = co_await app.state<tasks::net::HttpClient>().send(tasks::net::Request::get(std::move(*url)));
  if (!response || response->status() < 200 || response->status() > 299) {
    co_return utils::fail(code(AccountError::NetworkError));
  }
  auto body = co_await response->read_all(kProfileLimit);
  // The 2xx status has already arrived by now, so a body that cannot be read in full counts as a
  // parse error and not as a network error.
  if (!body) co_return utils::fail(code(AccountError::ParseError));
  MinecraftProfile profile;
  if (!codec::decode_text(*body, profile)) co_return utils::fail(code(AccountError::ParseError));
  co_return profile;
}

std::optional<utils::Uuid> profile_uuid(std::string_view id) {
  // The text is tried as it stands first; trimming and re-hyphenating are only for what this parse
  // refuses.
  if (auto parsed = utils::Uuid::parse(id)) return parsed;
  id = utils::trim(id);
  if (id.size() != 32) return std::nullopt;
  // Cuts the 32 characters into groups of 8, 4, 4, 4 and 12, so "0123456789abcdef0123456789abcdef"
  // becomes "01234567-89ab-cdef-0123-456789abcdef". Only the length has been checked so far;
  // characters that are not hexadecimal are left for the final parse to refuse.
  const std::string hyphenated = std::string(id.substr(0, 8)) + "-" + std::string(id.substr(8, 4)) + "-" +
                                 std::string(id.substr(12, 4)) + "-" + std::string(id.substr(16, 4)) + "-" +
                                 std::string(id.substr(20));
  return utils::Uuid::parse(hyphenated);
}

// Images the platform once served under its skin API root now live under "/static/textures/".
std::string corrected_texture_url(const std::optional<std::string>& auth_server_url, const std::string& url) {
  if (!auth_server_url) return url;
  auto server = utils::url::Url::parse(*auth_server_url);
  auto image = utils::url::Url::parse(url);
  // If either address does not parse, the image address is handed back untouched, and the fetch
  // decides what becomes of it.
  if (!server || !image) return url;
  const std::string& host = platform_host();
  const std::string& path = image->path();
  // Both the authentication server and the image must be on the platform's host, so addresses on
  // other hosts keep their path even when it looks the same.
  if (server->host() == host && image->host() == host && path.size() >= kLegacyPath.size() &&
      path.starts_with(kLegacyPath)) {
    std::string fixed;
    // Replaces each occurrence of the legacy path, not just the leading one. For
    // "/skinapi/static/textures/ab.png" the first find gives 0, the new prefix is appended and at
    // moves to 25; the second find fails and "ab.png" is appended, giving
    // "/static/textures/ab.png".
    for (std::size_t at = 0; at < path.size();) {
      const std::size_t next = path.find(kLegacyPath, at);
      if (next == std::string::npos) {
        fixed += path.substr(at);
        break;
      }
      fixed += path.substr(at, next - at);
      fixed += "/static/textures/";
      at = next + kLegacyPath.size();
    }
    std::string text = image->scheme() + "://" + image->host();
    // Port, query and fragment are optional, and each brings its separator only when present, so
    // the rebuilt address gains no stray ':', '?' or '#'.
    if (image->port()) text += ":" + std::to_string(*image->port());
    text += fixed;
    if (image->query()) text += "?" + *image->query();
    if (image->fragment()) text += "#" + *image->fragment();
    // Should the rebuilt text fail to parse, control falls through to the uncorrected address
    // below.
    if (auto rebuilt = utils::url::Url::parse(text)) {
      OLVEX_LOG_WARN(kLogTarget, "Corrected legacy vKelm texture URL path");
      return rebuilt->text();
    }
  }
  return image->text();
}

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> parse_profile_textures(
    shell::AppHandle app, std::string access_token, std::optional<std::string> refresh_token,
    std::optional<std::string> auth_server_url, std::string auth_account, MinecraftProfile profile) {
  // The id is checked before any download, so a profile with an unusable id fails without network
  // traffic for its images.
  const auto uuid = profile_uuid(profile.id);
  if (!uuid) co_return utils::fail(code(AccountError::ParseError));
  std::optional<TextureInfo> payload = textures_payload(profile);
  if (!payload) {
    OLVEX_LOG_WARN(kLogTarget, "OAuth profile texture property is invalid; profile_id={}; using preset skin",
                   profile.id);
    payload = TextureInfo{};
  }
  std::vector<Texture> textures;
  // Skin has to come before Cape: the check after the loop looks only at the front element to
  // learn whether a skin was loaded.
  for (const TextureType type : {TextureType::Skin, TextureType::Cape}) {
    const char* key = type == TextureType::Skin ? "SKIN" : "CAPE";
    const auto entry = payload->textures.find(key);
    if (entry == payload->textures.end()) continue;
    auto image = co_await fetch_texture_image(app, corrected_texture_url(auth_server_url, entry->second.url));
    if (!image) {
      OLVEX_LOG_WARN(kLogTarget,
                     "Failed to load OAuth profile texture; profile_id={}, type={}, error={}; using preset skin "
                     "when needed",
                     profile.id, key, account_error_string(image.error()));
      // A failed download drops this texture only; the other kind is still tried.
      continue;
    }
    Texture texture;
    texture.texture_type = type;
    texture.image = std::move(image).value();
    const auto& meta = entry->second.metadata;
    // Only the exact value "slim" selects the slim model. Missing metadata, a missing "model" or
    // another value gives Default. The contains test must precede at, which throws for an absent
    // key.
    const bool slim = meta && meta->contains("model") && meta->at("model") == "slim";
    texture.model = slim ? SkinModel::Slim : SkinModel::Default;
    textures.push_back(std::move(texture));
  }
  // With only a cape loaded, the list is [Cape] and becomes [preset, Cape], so the player's list
  // starts with a skin in either case.
  if (textures.empty() || textures.front().texture_type != TextureType::Skin) {
    OLVEX_LOG_WARN(kLogTarget, "OAuth profile has no available skin; profile_id={}; using preset skin", profile.id);
    auto preset = load_preset_skin(app, PresetRole::Steve);
    // This is the one texture problem that fails the whole call, as there is nothing left to fall
    // back on.
    if (!preset) co_return utils::fail(code(preset.error()));
    textures.insert(textures.begin(), std::move(preset).value());
  }
  PlayerInfo player;
  player.name = profile.name;
  player.uuid = *uuid;
  player.player_type = PlayerType::ThirdParty;
  player.auth_account = std::move(auth_account);
  player.access_token = std::move(access_token);
  player.refresh_token = std::move(refresh_token);
  player.textures = std::move(textures);
  player.auth_server_url = std::move(auth_server_url);
  // Called last, once the name, uuid, server address and the other fields above are in place.
  player.gen_id();
  co_return player;
}

}  // namespace olvex::account::authlib_injector
