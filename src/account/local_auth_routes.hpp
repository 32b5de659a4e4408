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

#include "account/local_auth_state.hpp"
#include "shell/http_listener.hpp"

namespace olvex::account {

// The body limit of the POST routes; a longer body is refused with 413.
inline constexpr std::size_t kLocalAuthMaxBody = 2u << 20;

using LocalAuthRequest = shell::PlainHttpRequest;
using LocalAuthResponse = shell::PlainHttpResponse;

LocalAuthResponse handle_local_auth_request(const LocalYggServerState& state, const LocalAuthRequest& request);

}  // namespace olvex::account
