#include "account/local_auth_routes.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include <boost/url/parse.hpp>

#include "shell/bridge/request_guard.hpp"
#include "utils/codec/api.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::account {

namespace {

constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kSessionPrefix = "/sessionserver/session/minecraft";

LocalAuthResponse empty(int status) { return LocalAuthResponse{status, {}, {}, false}; }

LocalAuthResponse plain(int status, std::string text) {
  return LocalAuthResponse{status, {{"content-type", std::string(kPlainText)}}, std::move(text), false};
}

LocalAuthResponse json_answer(const json::Value& document) {
  return LocalAuthResponse{200, {{"content-type", "application/json"}}, json::to_compact_string(document), false};
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// application/json or application/<anything>+json, parameters allowed.
bool is_json_media_type(std::string_view content_type) {
  std::string media = lower(content_type.substr(0, content_type.find(';')));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.pop_back();
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.erase(media.begin());
  if (!media.starts_with("application/")) return false;
  const std::string subtype = media.substr(12);
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

// The request's JSON body, or the refusal the HTTP layer answers before any handler runs.
std::variant<json::Value, LocalAuthResponse> read_json_body(const LocalAuthRequest& request) {
  if (!request.content_type || !is_json_media_type(*request.content_type)) {
    return plain(415, "Expected request with `Content-Type: application/json`");
  }
  if (request.body_too_large || request.body.size() > kLocalAuthMaxBody) {
    return plain(413, "Failed to buffer the request body: length limit exceeded");
  }
  auto parsed = json::parse(request.body);
  if (!parsed) return plain(400, "Failed to parse the request body as JSON: " + parsed.error().to_string());
  return std::move(parsed).value();
}

LocalAuthResponse handle_metadata(const LocalYggServerState&) {
  OLVEX_LOG_INFO(kLocalAuthLogTarget, "Local Yggdrasil server received: GET /");
  ServerKeyPair& key = ServerKeyPair::instance();
  if (!key.wait()) return empty(500);
  return json_answer(key.metadata());
}

LocalAuthResponse handle_status(const LocalYggServerState& state) {
  return state.profiles->with_count([](std::size_t count) {
    OLVEX_LOG_INFO(kLocalAuthLogTarget, "Local Yggdrasil server received: GET /status - Status endpoint (players: {})",
                   count);
    return json_answer(json::Value::object({{"pendingAuthentication.count", json::Value(0)},
                                            {"token.count", json::Value(0)},
                                            {"user.count", json::Value(count)}}));
  });
}

LocalAuthResponse handle_profiles_by_names(const LocalYggServerState& state, const LocalAuthRequest& request) {
  auto body = read_json_body(request);
  if (auto* refusal = std::get_if<LocalAuthResponse>(&body)) return std::move(*refusal);
  std::vector<std::string> names;
  if (auto decoded = codec::decode_value(std::get<json::Value>(body), names); !decoded) {
    return plain(422, "Failed to deserialize the JSON body into the target type: " + decoded.error().to_string());
  }
  json::Value::Array found;
  for (const std::string& name : names) {
    if (auto player = state.profiles->find_by_name(name)) {
      found.push_back(json::Value::object({{"id", json::Value(player->uuid.simple())}, {"name", json::Value(player->name)}}));
    }
  }
  OLVEX_LOG_INFO(kLocalAuthLogTarget,
                 "Local Yggdrasil server received: POST /api/profiles/minecraft - Profiles: {} requested, {} found",
                 names.size(), found.size());
  return json_answer(json::Value(std::move(found)));
}

LocalAuthResponse handle_join(const LocalAuthRequest& request) {
  auto body = read_json_body(request);
  if (auto* refusal = std::get_if<LocalAuthResponse>(&body)) return std::move(*refusal);
  OLVEX_LOG_INFO(kLocalAuthLogTarget, "Local Yggdrasil server received: POST /sessionserver/session/minecraft/join");
  return empty(204);
}

LocalAuthResponse handle_has_joined(const LocalYggServerState& state, const boost::urls::url_view& url) {
  // Form decoding ("+" is a blank); the last of a repeated key counts.
  std::optional<std::string> username;
  for (auto param : url.params()) {
    if (param.key == "username") username = utils::utf8_lossy(param.has_value ? param.value : std::string());
  }
  if (!username) {
    OLVEX_LOG_WARN(kLocalAuthLogTarget, "Missing username parameter");
    return empty(400);
  }
  OLVEX_LOG_INFO(kLocalAuthLogTarget,
                 "Local Yggdrasil server received: GET /sessionserver/session/minecraft/hasJoined - username: {}", *username);
  auto player = state.profiles->find_by_name(*username);
  if (!player) {
    OLVEX_LOG_WARN(kLocalAuthLogTarget, "Player not found: {}", *username);
    return empty(204);
  }
  return json_answer(build_signed_profile(*player, state.base_url));
}

LocalAuthResponse handle_profile(const LocalYggServerState& state, const std::string& parameter) {
  OLVEX_LOG_INFO(kLocalAuthLogTarget, "Local Yggdrasil server received: GET /sessionserver/session/minecraft/profile/{}",
                 parameter);
  std::optional<PlayerInfo> player;
  if (auto uuid = utils::Uuid::parse(parameter)) player = state.profiles->find_by_uuid(*uuid);
  if (!player) {
    OLVEX_LOG_WARN(kLocalAuthLogTarget, "Profile not found: {}", parameter);
    return empty(204);
  }
  return json_answer(build_signed_profile(*player, state.base_url));
}

LocalAuthResponse handle_texture(const LocalYggServerState& state, const std::string& hash) {
  OLVEX_LOG_INFO(kLocalAuthLogTarget, "Local Yggdrasil server received: GET /textures/{}", hash);
  auto png = state.profiles->find_texture_png(hash);
  if (!png) {
    OLVEX_LOG_WARN(kLocalAuthLogTarget, "Texture not found: {}", hash);
    return empty(404);
  }
  return LocalAuthResponse{200,
                           {{"Content-Type", "image/png"},
                            {"Etag", "\"" + hash + "\""},
                            {"Cache-Control", "max-age=2592000, public"}},
                           std::move(*png),
                           false};
}

enum class Verb { Get, Post };

struct Route {
  Verb verb;
  std::string_view prefix;  // the literal path, or the part before the captured segment
  std::string_view capture;  // the captured parameter's name, or empty for an exact path
};

constexpr Route kRoutes[] = {
    {Verb::Get, "/", ""},
    {Verb::Get, "/status", ""},
    {Verb::Post, "/api/profiles/minecraft", ""},
    {Verb::Get, "/sessionserver/session/minecraft/hasJoined", ""},
    {Verb::Post, "/sessionserver/session/minecraft/join", ""},
    {Verb::Get, "/sessionserver/session/minecraft/profile/", "uuid"},
    {Verb::Get, "/textures/", "hash"},
};

// The route whose path the encoded path matches, and the raw captured segment.
std::optional<std::pair<const Route*, std::string_view>> match(std::string_view path) {
  for (const Route& route : kRoutes) {
    if (route.capture.empty()) {
      if (path == route.prefix) return std::pair{&route, std::string_view()};
      continue;
    }
    if (!path.starts_with(route.prefix)) continue;
    const std::string_view segment = path.substr(route.prefix.size());
    if (segment.empty() || segment.find('/') != std::string_view::npos) continue;
    return std::pair{&route, segment};
  }
  return std::nullopt;
}

void add_cors(LocalAuthResponse& response) {
  response.headers.emplace_back("access-control-allow-origin", "*");
  response.headers.emplace_back("vary", std::string(kVary));
  response.headers.emplace_back("access-control-expose-headers", "*");
}

LocalAuthResponse route(const LocalYggServerState& state, const LocalAuthRequest& request) {
  auto url = boost::urls::parse_origin_form(request.target);
  if (!url) return plain(400, "Invalid URL: " + url.error().message());
  const std::string_view path = url->encoded_path().empty() ? std::string_view("/") : std::string_view(url->encoded_path());
  auto found = match(path);
  if (!found) return empty(404);
  const Route& matched = *found->first;
  const bool get_like = request.method == "GET" || request.method == "HEAD";
  const bool allowed = matched.verb == Verb::Get ? get_like : request.method == "POST";
  if (!allowed) {
    LocalAuthResponse refused = empty(405);
    refused.headers.emplace_back("allow", matched.verb == Verb::Get ? "GET,HEAD" : "POST");
    return refused;
  }
  std::string parameter;
  if (!matched.capture.empty()) {
    parameter = boost::urls::pct_string_view(boost::urls::string_view(found->second.data(), found->second.size()))
                    .decode();
    if (!utils::is_valid_utf8(parameter)) {
      return plain(400, "Invalid URL: Invalid UTF-8 in `" + std::string(matched.capture) + "`");
    }
  }
  if (matched.prefix == "/") return handle_metadata(state);
  if (matched.prefix == "/status") return handle_status(state);
  if (matched.prefix == "/api/profiles/minecraft") return handle_profiles_by_names(state, request);
  if (matched.prefix.starts_with(kSessionPrefix)) {
    if (matched.prefix.ends_with("/hasJoined")) return handle_has_joined(state, *url);
    if (matched.prefix.ends_with("/join")) return handle_join(request);
    return handle_profile(state, parameter);
  }
  return handle_texture(state, parameter);
}

}  // namespace

LocalAuthResponse handle_local_auth_request(const LocalYggServerState& state, const LocalAuthRequest& request) {
  // Another site's name pointed at 127.0.0.1 (DNS rebinding) names itself here.
  if (!shell::bridge::host_allowed(request.host, state.port)) return empty(403);
  if (request.method == "OPTIONS") {
    LocalAuthResponse preflight = empty(200);
    preflight.headers = {{"access-control-allow-origin", "*"},
                         {"vary", std::string(kVary)},
                         {"access-control-allow-methods", "*"},
                         {"access-control-allow-headers", "*"}};
    return preflight;
  }
  LocalAuthResponse response = route(state, request);
  add_cors(response);
  response.head = request.method == "HEAD";
  return response;
}

}  // namespace olvex::account
