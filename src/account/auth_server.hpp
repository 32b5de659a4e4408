#pragma once
// External authentication servers (of the authlib-injector kind):
// - AuthServerInfo, a server as the account store keeps it: "authUrl", "clientId",
//   "metadata", "timestamp", every key always written and no other key accepted;
// - AuthServer, its view for the pages and the login flows, made by auth_server_from_info:
//   "name", "authUrl", "homepageUrl", "registerUrl", "features" {"nonEmailLogin",
//   "openidConfigurationUrl"}, "clientId", "redirectUri", "clientSecret" (absent ones as null).
// and the comparison form of server addresses (normalize_url).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/json/value.hpp"

namespace olvex::account {

// A JSON document kept whole; written with the members of every object in ascending byte
// order of their keys, so a saved store does not depend on the order a server answered in.
struct SortedDocument {
  json::Value value;
  friend bool operator==(const SortedDocument&, const SortedDocument&) = default;
};
OLVEX_JSON_DECLARE(SortedDocument)

struct AuthServerInfo {
  std::string auth_url;
  std::optional<std::string> client_id;
  SortedDocument metadata;
  // When the metadata was fetched, milliseconds since the Unix epoch; 0 when never.
  std::uint64_t timestamp = 0;

  friend bool operator==(const AuthServerInfo&, const AuthServerInfo&) = default;
};
OLVEX_RECORD_DECLARE(AuthServerInfo)

struct Features {
  bool non_email_login = false;
  std::string openid_configuration_url;
  friend bool operator==(const Features&, const Features&) = default;
};
OLVEX_RECORD_DECLARE(Features)

struct AuthServer {
  std::string name;
  std::string auth_url;
  std::string homepage_url;
  std::string register_url;
  Features features;
  std::optional<std::string> client_id;
  std::optional<std::string> redirect_uri;
  std::optional<std::string> client_secret;

  // The view of a stored entry; never fails (see auth_server_from_info).
  static AuthServer from_info(const AuthServerInfo& info);

  friend bool operator==(const AuthServer&, const AuthServer&) = default;
};
OLVEX_RECORD_DECLARE(AuthServer)

// Name, links and features from the metadata's "meta" object ("serverName", "links" with
// "homepage" and "register", "feature.non_email_login", "feature.openid_configuration_url");
// a missing member or one of another type gives empty text or false. The entry whose authUrl
// is the built-in server root exactly gets the built-in display name, redirect URI and client
// secret; every other entry has neither of the two.
AuthServer auth_server_from_info(const AuthServerInfo& info);

// The comparison form of a server address: scheme, host (lower case), a port that is not the
// scheme's default, the path without trailing "/" ("/" itself stays), query and fragment as
// given; user name and password dropped. Text that is not an absolute hierarchical URL with a
// host comes back unchanged. Never fails.
std::string normalize_url(std::string_view text);

// normalize_url of the text equals normalize_url of the built-in server root.
bool is_builtin_auth_server_url(std::string_view text);
// The platform client identifier for the platform host (exact), nothing for any other host.
std::optional<std::string> builtin_client_id_for_host(std::string_view host);
// The built-in server's metadata defaults, added where missing; never fails.
void fill_builtin_server_meta(json::Value& document);

// The store's list without a file: the built-in server with no client, null metadata, time 0.
std::vector<AuthServerInfo> default_auth_servers();

}  // namespace olvex::account
