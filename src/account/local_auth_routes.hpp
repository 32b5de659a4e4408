#pragma once
// What the local authentication server answers, as a function of one parsed request, so the
// routes, refusals and documents can be exercised without a socket. The listener turns the
// answer into HTTP/1.1 (a HEAD answer keeps its Content-Length and drops the body).
//
//   GET  /                                               metadata
//   GET  /status                                         registry counters
//   POST /api/profiles/minecraft                         names -> profile summaries
//   GET  /sessionserver/session/minecraft/hasJoined      ?username= -> signed profile / 204 / 400
//   POST /sessionserver/session/minecraft/join           204
//   GET  /sessionserver/session/minecraft/profile/{uuid} signed profile / 204
//   GET  /textures/{hash}                                PNG / 404
//
// Every GET route answers HEAD. Other methods on a known path get 405 with "allow"; unknown
// paths 404; OPTIONS anywhere the permissive preflight answer. A Host that is not this server's
// own loopback name gets 403 with nothing else, before anything is routed or logged. Documents
// carry only names, UUIDs and texture addresses: no token is ever served.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/local_auth_state.hpp"

namespace olvex::account {

inline constexpr std::size_t kLocalAuthMaxBody = 2u << 20;

struct LocalAuthRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // origin-form, e.g. "/status?x=1"
  std::string host;    // the Host header
  std::optional<std::string> content_type;
  std::string body;
  // The body was longer than kLocalAuthMaxBody and was not read whole.
  bool body_too_large = false;
};

struct LocalAuthResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A HEAD answer: the body's length is announced, the body is not sent.
  bool head = false;

  const std::string* header(std::string_view name) const;
};

LocalAuthResponse handle_local_auth_request(const LocalYggServerState& state, const LocalAuthRequest& request);

}  // namespace olvex::account
