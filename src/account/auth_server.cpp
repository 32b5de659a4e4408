#include "account/auth_server.hpp"

#include <algorithm>

#include "account/platform_settings.hpp"
#include "utils/codec/record.hpp"
#include "utils/url/url.hpp"

namespace olvex::account {
namespace {

void write_sorted(json::Writer& w, const json::Value& value) {
  if (value.is_object()) {
    std::vector<const std::pair<std::string, json::Value>*> members;
    for (const auto& member : value.as_object()) members.push_back(&member);
    std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    w.begin_object();
    for (const auto* member : members) {
      w.key(member->first);
      write_sorted(w, member->second);
    }
    w.end_object();
  } else if (value.is_array()) {
    w.begin_array();
    for (const auto& element : value.as_array()) write_sorted(w, element);
    w.end_array();
  } else {
    (void)codec::Codec<json::Value>::encode(w, value);
  }
}

const json::Value* meta_member(const json::Value& document, std::string_view key) {
  const json::Value* meta = document.is_object() ? document.find("meta") : nullptr;
  if (meta == nullptr || !meta->is_object()) return nullptr;
  return meta->find(key);
}

std::string text_or_empty(const json::Value* value) {
  return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

std::string strip_trailing_slashes(std::string path) {
  if (path == "/") return path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

template <class R>
static json::Status decode_sorted(R& r, SortedDocument& out) {
  return codec::Codec<json::Value>::decode(r, out.value);
}
json::Status olvex_json_decode(json::TextReader& reader, SortedDocument& out) { return decode_sorted(reader, out); }
json::Status olvex_json_decode(json::ValueReader& reader, SortedDocument& out) { return decode_sorted(reader, out); }
json::Status olvex_json_encode(json::Writer& writer, const SortedDocument& in) {
  write_sorted(writer, in.value);
  return utils::ok;
}
json::Status olvex_json_to_value(const SortedDocument& in, json::Value& out) {
  out = in.value;
  return utils::ok;
}

OLVEX_RECORD_DEFINE(AuthServerInfo, "AuthServerInfo", Refusing,
                    field("authUrl", &AuthServerInfo::auth_url, Required),
                    field("clientId", &AuthServerInfo::client_id, Optional),
                    field("metadata", &AuthServerInfo::metadata, Required),
                    field("timestamp", &AuthServerInfo::timestamp, Required));

OLVEX_RECORD_DEFINE(Features, "Features", Lenient,
                    field("nonEmailLogin", &Features::non_email_login, Required),
                    field("openidConfigurationUrl", &Features::openid_configuration_url, Required));

OLVEX_RECORD_DEFINE(AuthServer, "AuthServer", Lenient,
                    field("name", &AuthServer::name, Required),
                    field("authUrl", &AuthServer::auth_url, Required),
                    field("homepageUrl", &AuthServer::homepage_url, Required),
                    field("registerUrl", &AuthServer::register_url, Required),
                    field("features", &AuthServer::features, Required),
                    field("clientId", &AuthServer::client_id, Optional),
                    field("redirectUri", &AuthServer::redirect_uri, Optional),
                    field("clientSecret", &AuthServer::client_secret, Optional));

AuthServer auth_server_from_info(const AuthServerInfo& info) {
  const json::Value& document = info.metadata.value;
  const bool builtin = info.auth_url == builtin_server_root();
  AuthServer out;
  out.name = builtin ? std::string(kBuiltinServerName) : text_or_empty(meta_member(document, "serverName"));
  out.auth_url = info.auth_url;
  if (const json::Value* links = meta_member(document, "links"); links != nullptr && links->is_object()) {
    out.homepage_url = text_or_empty(links->find("homepage"));
    out.register_url = text_or_empty(links->find("register"));
  }
  const json::Value* non_email = meta_member(document, "feature.non_email_login");
  out.features.non_email_login = non_email != nullptr && non_email->is_bool() && non_email->as_bool();
  out.features.openid_configuration_url = text_or_empty(meta_member(document, "feature.openid_configuration_url"));
  out.client_id = info.client_id;
  if (builtin) {
    out.redirect_uri = platform_redirect_uri();
    out.client_secret = std::string(kPlatformClientSecret);
  }
  return out;
}

AuthServer AuthServer::from_info(const AuthServerInfo& info) { return auth_server_from_info(info); }

std::string normalize_url(std::string_view text) {
  auto parsed = utils::url::Url::parse(text);
  // An empty host (as in "file:///x") is no host.
  if (!parsed || !parsed->has_host() || parsed->host().empty()) return std::string(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 >= text.size() || (text[colon + 1] != '/' && text[colon + 1] != '\\')) {
    return std::string(text);
  }
  std::string rebuilt = parsed->scheme() + "://" + parsed->host();
  if (parsed->port()) rebuilt += ":" + std::to_string(*parsed->port());
  std::string path = strip_trailing_slashes(parsed->path());
  if (path.empty() && utils::url::is_special_scheme(parsed->scheme())) path = "/";
  rebuilt += path;
  if (parsed->query()) rebuilt += "?" + *parsed->query();
  if (parsed->fragment()) rebuilt += "#" + *parsed->fragment();
  auto again = utils::url::Url::parse(rebuilt);
  if (!again) return std::string(text);
  return again->text();
}

bool is_builtin_auth_server_url(std::string_view text) {
  return normalize_url(text) == normalize_url(builtin_server_root());
}

std::optional<std::string> builtin_client_id_for_host(std::string_view host) {
  if (!platform_host().empty() && host == platform_host()) return std::string(kPlatformClientId);
  return std::nullopt;
}

void fill_builtin_server_meta(json::Value& document) {
  if (document.is_null()) document = json::Value::object();
  // Another kind of document is replaced by an object of the defaults.
  if (!document.is_object()) document = json::Value::object();
  json::Value::Object& top = document.as_object();
  json::Value* meta = top.find("meta");
  if (meta == nullptr || !meta->is_object()) meta = &top.insert_or_assign("meta", json::Value::object());
  json::Value::Object& m = meta->as_object();
  if (!m.contains("serverName")) m.insert_or_assign("serverName", json::Value(std::string(kBuiltinServerName)));
  json::Value* links = m.find("links");
  if (links == nullptr || !links->is_object()) links = &m.insert_or_assign("links", json::Value::object());
  json::Value::Object& l = links->as_object();
  if (!l.contains("homepage")) l.insert_or_assign("homepage", json::Value(platform_root_url()));
  if (!l.contains("register")) l.insert_or_assign("register", json::Value(platform_root_url()));
  if (!m.contains("feature.non_email_login")) m.insert_or_assign("feature.non_email_login", json::Value(true));
  if (!m.contains("feature.openid_configuration_url")) {
    m.insert_or_assign("feature.openid_configuration_url", json::Value(platform_openid_configuration_url()));
  }
}

std::vector<AuthServerInfo> default_auth_servers() {
  return {AuthServerInfo{builtin_server_root(), std::nullopt, SortedDocument{json::Value()}, 0}};
}

}  // namespace olvex::account
