#include "account/openid_signin.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "account/account_error.hpp"
#include "account/base64_forms.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/http_error.hpp"
#include "tasks/net/request.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/path_segment.hpp"
#include "utils/url/url.hpp"

namespace olvex::account::authlib_injector {

OLVEX_RECORD_DEFINE(OpenIDConfig, "OpenIDConfig", Lenient,
                    field("device_authorization_endpoint", &OpenIDConfig::device_authorization_endpoint, Required),
                    field("token_endpoint", &OpenIDConfig::token_endpoint, Required),
                    field("jwks_uri", &OpenIDConfig::jwks_uri, Required));

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kLogTarget = "app_lib::account::helpers::authlib_injector::oauth";
constexpr std::size_t kDocumentLimit = std::size_t{4} << 20;

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

// Addresses taken from a server's documents: http or https only.
std::optional<utils::url::Url> web_url(const std::string& text) {
  auto url = utils::url::Url::parse(text);
  if (!url || (url->scheme() != "https" && url->scheme() != "http")) return std::nullopt;
  return std::move(url).value();
}

boost::asio::awaitable<utils::Result<std::pair<int, std::string>, utils::OlvexError>> send_for_body(
    const shell::AppHandle& app, tasks::net::Request request) {
  auto response = co_await app.state<tasks::net::HttpClient>().send(std::move(request));
  if (!response) co_return utils::fail(code(AccountError::NetworkError));
  const int status = response->status();
  auto body = co_await response->read_all(kDocumentLimit);
  if (!body) co_return utils::fail(utils::OlvexError(body.error()));
  co_return std::pair{status, std::move(body).value()};
}

// A fetched document that does not read: logged with the reader's text, its quoted parts left out.
utils::OlvexError parse_failure(std::string_view what, const std::string& message) {
  OLVEX_LOG_ERROR(kLogTarget, "{} JSON parse failed: {}", what, without_quoted_text(message));
  return code(AccountError::ParseError);
}

// The body of a GET of `url`; a body that cannot be taken in full is a parse failure of `what`.
boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> fetch_document(shell::AppHandle app,
                                                                                    std::string url,
                                                                                    std::string_view what) {
  auto parsed = web_url(url);
  if (!parsed) co_return utils::fail(code(AccountError::NetworkError));
  auto answer = co_await send_for_body(app, tasks::net::Request::get(std::move(*parsed)));
  if (!answer) {
    if (answer.error().message == account_error_string(AccountError::NetworkError)) co_return utils::fail(answer.error());
    co_return utils::fail(parse_failure(what, answer.error().message));
  }
  co_return std::move(answer->second);
}

void add_optional(Form& form, const char* name, const std::optional<std::string>& value) {
  if (value) form.emplace_back(name, *value);
}

std::optional<json::Value> json_part(std::string_view part) {
  auto bytes = decode_base64(part, Base64Alphabet::UrlSafe, Base64Padding::None);
  if (!bytes) return std::nullopt;
  auto value = json::parse(*bytes);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(value).value();
}

const std::string* text_member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.is_object() ? object.find(key) : nullptr;
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> rsa_public_key(const std::string& n_text, const std::string& e_text) {
  const auto n = decode_base64(n_text, Base64Alphabet::UrlSafe, Base64Padding::None);
  const auto e = decode_base64(e_text, Base64Alphabet::UrlSafe, Base64Padding::None);
  if (!n || !e || n->empty() || e->empty()) return nullptr;
  BIGNUM* bn_n = BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()), static_cast<int>(n->size()), nullptr);
  BIGNUM* bn_e = BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()), static_cast<int>(e->size()), nullptr);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* key = nullptr;
  if (bn_n != nullptr && bn_e != nullptr && build != nullptr &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, bn_n) == 1 &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, bn_e) == 1 &&
      (params = OSSL_PARAM_BLD_to_param(build)) != nullptr) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
  }
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(bn_n);
  BN_free(bn_e);
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// Servers keep their keys for months; building one from "n" and "e" costs as much as the
// verify, so the last few built keys are kept (a verify only reads the key).
std::shared_ptr<EVP_PKEY> cached_rsa_public_key(const std::string& n_text, const std::string& e_text) {
  struct Entry {
    std::string n;
    std::string e;
    std::shared_ptr<EVP_PKEY> key;
  };
  static std::mutex mutex;
  static std::vector<Entry> entries;
  constexpr std::size_t kKept = 8;
  {
    std::lock_guard lock(mutex);
    for (const Entry& entry : entries) {
      if (entry.n == n_text && entry.e == e_text) return entry.key;
    }
  }
  auto built = rsa_public_key(n_text, e_text);
  if (!built) return nullptr;
  std::shared_ptr<EVP_PKEY> key(built.release(), PkeyFree{});
  std::lock_guard lock(mutex);
  if (entries.size() >= kKept) entries.erase(entries.begin());
  entries.push_back(Entry{n_text, e_text, key});
  return key;
}

bool rs256_verifies(EVP_PKEY* key, std::string_view signed_part, const std::string& signature) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

std::string without_hyphens_lower(std::string_view id) {
  std::string out;
  for (const char c : id) {
    if (c != '-') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

const MinecraftProfile* default_choice(const std::vector<MinecraftProfile>& list) {
  for (const auto& p : list) {
    if (p.selected) return &p;
  }
  return list.empty() ? nullptr : &list.front();
}

}  // namespace

boost::asio::awaitable<utils::Result<OpenIDConfig, utils::OlvexError>> fetch_openid_config(shell::AppHandle app,
                                                                                           std::string url) {
  constexpr std::string_view kWhat = "OpenID configuration";
  auto fetching = fetch_document(std::move(app), std::move(url), kWhat);
  auto body = co_await std::move(fetching);
  if (!body) co_return utils::fail(std::move(body).error());
  OpenIDConfig config;
  if (auto read = codec::decode_text(*body, config); !read) co_return utils::fail(parse_failure(kWhat, read.error().message));
  co_return config;
}

boost::asio::awaitable<utils::Result<json::Value, utils::OlvexError>> fetch_openid_jwks(shell::AppHandle app,
                                                                                        std::string url) {
  constexpr std::string_view kWhat = "JWKS";
  auto fetching = fetch_document(std::move(app), std::move(url), kWhat);
  auto body = co_await std::move(fetching);
  if (!body) co_return utils::fail(std::move(body).error());
  auto value = json::parse(*body);
  if (!value) co_return utils::fail(parse_failure(kWhat, value.error().message));
  co_return std::move(value).value();
}

boost::asio::awaitable<utils::Result<OAuthTokens, utils::OlvexError>> refresh_oauth_token(shell::AppHandle app,
                                                                                          std::string refresh_token,
                                                                                          ServerOAuth server) {
  auto config = co_await fetch_openid_config(app, server.openid_configuration_url);
  if (!config) co_return utils::fail(std::move(config).error());
  auto url = web_url(config->token_endpoint);
  if (!url) co_return utils::fail(code(AccountError::NetworkError));
  Form form;
  form.emplace_back("client_id", server.client_id.value_or(""));
  form.emplace_back("refresh_token", refresh_token);
  form.emplace_back("grant_type", "refresh_token");
  form.emplace_back("scope", kOpenIdScope);
  add_optional(form, "redirect_uri", server.redirect_uri);
  add_optional(form, "client_secret", server.client_secret);
  auto answer = co_await send_for_body(app, form_post(std::move(*url), form));
  if (!answer) co_return utils::fail(code(AccountError::NetworkError));
  const int status = answer->first;
  if (status >= 200 && status <= 299) {
    OAuthTokens tokens;
    if (!codec::decode_text(answer->second, tokens)) co_return utils::fail(code(AccountError::NetworkError));
    if (!tokens.refresh_token || tokens.refresh_token->empty()) tokens.refresh_token = refresh_token;
    co_return tokens;
  }
  OAuthErrorResponse error;
  const bool readable = static_cast<bool>(codec::decode_text(answer->second, error));
  OLVEX_LOG_DEBUG(kLogTarget, "OAuth token refresh failed: status={}, error={}",
                  tasks::net::status_with_reason(static_cast<std::uint16_t>(status)),
                  readable ? error.error : std::string("unknown"));
  static constexpr std::string_view kGrantGone[] = {"invalid_grant",  "access_denied",       "invalid_scope",
                                                    "invalid_client", "unauthorized_client", "unsupported_grant_type"};
  const bool gone = readable && (status == 400 || status == 401 || status == 403) &&
                    std::find(std::begin(kGrantGone), std::end(kGrantGone), error.error) != std::end(kGrantGone);
  co_return utils::fail(code(gone ? AccountError::Expired : AccountError::NetworkError));
}

std::optional<json::Value> verified_id_token_claims(std::string_view token, const json::Value& key_set,
                                                    const std::optional<std::string>& client_id,
                                                    std::int64_t now_unix_seconds) {
  if (token.size() > kIdTokenLimit) return std::nullopt;
  const json::Value* keys = key_set.is_object() ? key_set.find("keys") : nullptr;
  if (keys == nullptr || !keys->is_array() || keys->as_array().empty()) return std::nullopt;
  const auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const auto second_dot = token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto header = json_part(token.substr(0, first_dot));
  if (!header) return std::nullopt;
  // The algorithm is settled before any key is looked at.
  const std::string* alg = text_member(*header, "alg");
  if (alg == nullptr || *alg != "RS256") return std::nullopt;

  const json::Value* key = &keys->as_array().front();
  if (const std::string* kid = text_member(*header, "kid")) {
    for (const json::Value& candidate : keys->as_array()) {
      const std::string* candidate_kid = text_member(candidate, "kid");
      if (candidate.is_object() && candidate_kid != nullptr && *candidate_kid == *kid) {
        key = &candidate;
        break;
      }
    }
  }
  const std::string* kty = text_member(*key, "kty");
  if (kty == nullptr || *kty != "RSA") return std::nullopt;
  const std::string* n = text_member(*key, "n");
  const std::string* e = text_member(*key, "e");
  auto public_key = cached_rsa_public_key(n != nullptr ? *n : "", e != nullptr ? *e : "");
  if (!public_key) return std::nullopt;
  const auto signature = decode_base64(token.substr(second_dot + 1), Base64Alphabet::UrlSafe, Base64Padding::None);
  if (!signature || !rs256_verifies(public_key.get(), token.substr(0, second_dot), *signature)) return std::nullopt;

  auto claims = json_part(token.substr(first_dot + 1, second_dot - first_dot - 1));
  if (!claims) return std::nullopt;
  const json::Value* exp = claims->find("exp");
  if (exp == nullptr || !exp->is_number()) return std::nullopt;
  const double expires = exp->as_f64();
  if (expires + static_cast<double>(kIdTokenLeewaySeconds) < static_cast<double>(now_unix_seconds)) return std::nullopt;
  if (const json::Value* aud = claims->find("aud")) {
    const std::string wanted = client_id.value_or("");
    bool named = false;
    if (aud->is_string()) {
      named = aud->as_string() == wanted;
    } else if (aud->is_array()) {
      for (const json::Value& a : aud->as_array()) named = named || (a.is_string() && a.as_string() == wanted);
    }
    if (!named) return std::nullopt;
  }
  return claims;
}

utils::Result<std::vector<MinecraftProfile>, std::string> read_profile_list(std::string_view body) {
  auto value = json::parse(body);
  if (!value) return utils::fail(value.error().message);
  std::vector<MinecraftProfile> list;
  if (value->is_object()) {
    for (const char* wrapper : {"profiles", "data"}) {
      if (const json::Value* inner = value->find(wrapper)) {
        if (codec::decode_value(*inner, list)) return list;
        list.clear();
      }
    }
    MinecraftProfile single;
    if (auto read = codec::decode_text(body, single); read) return std::vector<MinecraftProfile>{std::move(single)};
    else return utils::fail(read.error().message);
  }
  if (auto read = codec::decode_text(body, list); !read) return utils::fail(read.error().message);
  return list;
}

boost::asio::awaitable<utils::Result<std::vector<MinecraftProfile>, utils::OlvexError>> fetch_oauth_profiles(
    shell::AppHandle app, std::string server_url, std::string access_token) {
  auto server = utils::url::Url::parse(server_url);
  if (!server) co_return utils::fail(code(AccountError::ParseError));
  std::string origin = server->scheme() + "://" + server->host();
  if (server->port()) origin += ":" + std::to_string(*server->port());
  auto url = utils::url::Url::parse(origin + "/oauth/profiles");
  if (!url) co_return utils::fail(code(AccountError::ParseError));
  auto request = tasks::net::Request::get(std::move(*url));
  request.header("Authorization", "Bearer " + access_token);
  auto response = co_await app.state<tasks::net::HttpClient>().send(std::move(request));
  if (!response) co_return utils::fail(code(AccountError::NetworkError));
  const int status = response->status();
  OLVEX_LOG_DEBUG(kLogTarget, "OAuth profiles response status={}",
                  tasks::net::status_with_reason(static_cast<std::uint16_t>(status)));
  if (status == 401) co_return utils::fail(code(AccountError::Expired));
  if (status < 200 || status > 299) co_return utils::fail(code(AccountError::ParseError));
  auto body = co_await response->read_all(kDocumentLimit);
  if (!body) {
    OLVEX_LOG_ERROR(kLogTarget, "OAuth profiles JSON parse failed: {}", body.error().to_string());
    co_return utils::fail(code(AccountError::ParseError));
  }
  auto list = read_profile_list(*body);
  if (!list) {
    OLVEX_LOG_ERROR(kLogTarget, "OAuth profiles JSON parse failed: {}", without_quoted_text(list.error()));
    co_return utils::fail(code(AccountError::ParseError));
  }
  co_return std::move(list).value();
}

boost::asio::awaitable<utils::Result<OAuthProfileImport, utils::OlvexError>> import_oauth_profiles(
    shell::AppHandle app, std::string server_url, OAuthTokens tokens) {
  auto list = co_await fetch_oauth_profiles(app, server_url, tokens.access_token);
  if (!list) co_return utils::fail(std::move(list).error());
  std::string wanted;
  if (const MinecraftProfile* chosen = default_choice(*list)) {
    for (const char c : chosen->id) {
      if (c != '-') wanted.push_back(c);
    }
  }
  OAuthProfileImport result;
  for (const MinecraftProfile& entry : *list) {
    auto full = co_await fetch_yggdrasil_profile(app, server_url, entry.id);
    if (!full) co_return utils::fail(std::move(full).error());
    const std::string account = full->name;
    auto player = co_await parse_profile_textures(app, tokens.access_token, tokens.refresh_token, server_url, account,
                                                  std::move(full).value());
    if (!player) co_return utils::fail(std::move(player).error());
    result.players.push_back(std::move(player).value());
  }
  for (const PlayerInfo& player : result.players) {
    const std::string simple = player.uuid.simple();
    if (!wanted.empty() && simple.size() == wanted.size() &&
        std::equal(simple.begin(), simple.end(), wanted.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      result.selected_id = player.id;
      break;
    }
  }
  OLVEX_LOG_INFO(kLogTarget, "Imported all OAuth profiles; count={}", result.players.size());
  result.tokens = std::move(tokens);
  co_return result;
}

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> verify_id_token_and_select_profile(
    shell::AppHandle app, std::optional<std::string> server_url, std::optional<std::string> client_id,
    json::Value key_set, OAuthTokens tokens, std::optional<std::string> expected_profile_id) {
  const std::string server = server_url.value_or("");
  std::optional<MinecraftProfile> claimed;
  if (tokens.id_token) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    if (auto claims = verified_id_token_claims(*tokens.id_token, key_set, client_id, now)) {
      const json::Value* claim = claims->find("selectedProfile");
      if (claim == nullptr) claim = claims->find("selected_profile");
      MinecraftProfile profile;
      if (claim != nullptr && codec::decode_value(*claim, profile)) claimed = std::move(profile);
    }
  }
  std::optional<MinecraftProfile> chosen;
  std::optional<std::vector<MinecraftProfile>> list;
  const auto load_list = [&]() -> boost::asio::awaitable<utils::Result<void, utils::OlvexError>> {
    if (list) co_return utils::ok;
    auto fetched = co_await fetch_oauth_profiles(app, server, tokens.access_token);
    if (!fetched) co_return utils::fail(std::move(fetched).error());
    list = std::move(fetched).value();
    co_return utils::ok;
  };
  if (expected_profile_id) {
    const std::string wanted = without_hyphens_lower(*expected_profile_id);
    if (claimed && without_hyphens_lower(claimed->id) == wanted) chosen = claimed;
    if (!chosen) {
      if (auto loaded = co_await load_list(); !loaded) co_return utils::fail(loaded.error());
      for (const auto& p : *list) {
        if (without_hyphens_lower(p.id) == wanted) {
          chosen = p;
          break;
        }
      }
    }
  } else if (claimed) {
    chosen = claimed;
  }
  if (!chosen) {
    if (auto loaded = co_await load_list(); !loaded) co_return utils::fail(loaded.error());
    const MinecraftProfile* fallback = default_choice(*list);
    if (fallback == nullptr) co_return utils::fail(code(AccountError::NoMinecraftProfile));
    chosen = *fallback;
  }
  OLVEX_LOG_DEBUG(kLogTarget, "OAuth selected profile received; id_len={}, name_len={}", chosen->id.size(),
                  chosen->name.size());
  if (!chosen->properties) {
    if (auto full = co_await fetch_yggdrasil_profile(app, server, chosen->id)) {
      chosen->id = full->id;
      chosen->name = full->name;
      chosen->properties = full->properties;
    }
  }
  const std::string account = chosen->name;
  auto player = co_await parse_profile_textures(app, tokens.access_token, tokens.refresh_token, server_url, account,
                                                std::move(*chosen));
  if (!player) {
    OLVEX_LOG_ERROR(kLogTarget, "OAuth profile parsing failed: {}", player.error().message);
    co_return utils::fail(std::move(player).error());
  }
  co_return std::move(player).value();
}

boost::asio::awaitable<utils::Result<DeviceAuthResponseInfo, utils::OlvexError>> request_oauth_device_code(
    shell::AppHandle app, ServerOAuth server) {
  auto config = co_await fetch_openid_config(app, server.openid_configuration_url);
  if (!config) co_return utils::fail(std::move(config).error());
  auto url = web_url(config->device_authorization_endpoint);
  if (!url) co_return utils::fail(code(AccountError::NetworkError));
  Form form;
  form.emplace_back("client_id", server.client_id.value_or(""));
  form.emplace_back("scope", kOpenIdScope);
  add_optional(form, "redirect_uri", server.redirect_uri);
  add_optional(form, "client_secret", server.client_secret);
  auto answer = co_await send_for_body(app, form_post(std::move(*url), form));
  if (!answer) {
    if (answer.error().message == account_error_string(AccountError::NetworkError)) co_return utils::fail(answer.error());
    co_return utils::fail(code(AccountError::ParseError));
  }
  DeviceAuthResponse response;
  if (!codec::decode_text(answer->second, response)) co_return utils::fail(code(AccountError::ParseError));
  std::string uri = response.verification_uri_complete.value_or(response.verification_uri);
  if (server.redirect_uri) {
    uri = *server.redirect_uri + "?user_code=" + utils::url::encode_unreserved(response.user_code);
  }
  copy_user_code(app, response.user_code);
  co_return device_auth_info(response, std::move(uri));
}

boost::asio::awaitable<utils::Result<OAuthTokens, utils::OlvexError>> poll_device_code_tokens(
    shell::AppHandle app, DeviceAuthResponseInfo info, const OpenIDConfig& config, const ServerOAuth& server) {
  auto url = web_url(config.token_endpoint);
  if (!url) co_return utils::fail(code(AccountError::NetworkError));
  Form form;
  form.emplace_back("client_id", server.client_id.value_or(""));
  form.emplace_back("device_code", info.device_code);
  form.emplace_back("grant_type", kDeviceCodeGrant);
  add_optional(form, "redirect_uri", server.redirect_uri);
  add_optional(form, "client_secret", server.client_secret);
  co_return co_await device_code_poll(std::move(info), form_post(std::move(*url), form), app);
}

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> oauth_device_code_login(
    shell::AppHandle app, DeviceAuthResponseInfo info, std::string server_url, ServerOAuth server) {
  auto config = co_await fetch_openid_config(app, server.openid_configuration_url);
  if (!config) co_return utils::fail(std::move(config).error());
  auto key_set = co_await fetch_openid_jwks(app, config->jwks_uri);
  if (!key_set) co_return utils::fail(std::move(key_set).error());
  auto tokens = co_await poll_device_code_tokens(app, std::move(info), *config, server);
  if (!tokens) co_return utils::fail(std::move(tokens).error());
  co_return co_await verify_id_token_and_select_profile(app, server_url, server.client_id, std::move(key_set).value(),
                                                        std::move(tokens).value(), std::nullopt);
}

}  // namespace olvex::account::authlib_injector
