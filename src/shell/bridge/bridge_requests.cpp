// The bridge's answers to requests: pages for pages and native clients, tickets redeemed for
// session cookies, and the checks a WebSocket must pass before it is accepted.
#include <utility>

#include <boost/url/parse.hpp>

#include "shell/bridge/bridge_server_impl.hpp"
#include "shell/bridge/request_guard.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::shell::bridge {
namespace {

constexpr std::string_view kCookiePrefix = "olvex_s_";

// Takes only the origin form, a path with an optional query. The first of repeated parameters wins
// and one without "=" is skipped: "/a?window=main&window=x&ticket" gives path "/a", window "main"
// and no ticket.
std::optional<Target> parse_target(std::string_view target) {
  auto url = boost::urls::parse_origin_form(target);
  if (!url) return std::nullopt;
  Target out;
  out.path = url->path();
  if (out.path.empty()) out.path = "/";
  for (auto param : url->params()) {
    if (!param.has_value) continue;
    if (param.key == "window" && !out.window) out.window = param.value;
    if (param.key == "ticket" && !out.ticket) out.ticket = param.value;
  }
  return out;
}

Response base_response(const Request& req, http::status status) {
  Response res{status, req.version()};
  res.set(http::field::server, "Olvex");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.keep_alive(req.keep_alive());
  return res;
}

// HEAD gets the length that GET would have, but no body. The headers must be set by the caller;
// only the length is settled here.
void set_body(Response& res, const Request& req, std::string body) {
  if (req.method() == http::verb::head) {
    res.content_length(body.size());
    return;
  }
  res.body() = std::move(body);
  res.prepare_payload();
}

// 303 makes the browser fetch the new address with GET.
Response redirect(const Request& req, const std::string& location) {
  Response res = base_response(req, http::status::see_other);
  res.set(http::field::location, location);
  set_body(res, req, std::string());
  return res;
}

}  // namespace

std::string page_address(std::string_view path, std::string_view label) {
  return std::string(path) + "?window=" + utils::url::encode_unreserved(label);
}

Response plain_response(const Request& req, http::status status, std::string_view text) {
  Response res = base_response(req, status);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  set_body(res, req, std::string(text));
  return res;
}

// A bearer token decides alone: a wrong one is not rescued by a valid session cookie, just as
// respond refuses it. serve uses the result only to choose the connection's room.
bool Bridge::Impl::shows_credentials(const Request& req) const {
  if (const auto bearer = bearer_token(req[http::field::authorization])) return secret.matches(*bearer);
  return any_session(req);
}

// Returns the refusal, or nothing when the request may go on. Both respond and bind_socket call it
// before anything else.
std::optional<Response> Bridge::Impl::refuse_origin(const Request& req) const {
  // Only the first of several Host lines would be judged, while a proxy in between may go by
  // another: HTTP/1.1 makes such a request a bad one.
  if (req.count(http::field::host) > 1)
    return plain_response(req, http::status::bad_request, "The request has more than one Host header.\n");
  if (!host_allowed(req[http::field::host], port))
    return plain_response(req, http::status::forbidden, "The Host header does not name this bridge.\n");
  const std::string_view origin = req[http::field::origin];
  // A missing Origin passes, as browsers leave it out of plain page loads and native clients need
  // not send it. bind_socket demands one from pages.
  if (!origin.empty() && !origin_allowed(origin, port))
    return plain_response(req, http::status::forbidden, "Requests from other origins are refused.\n");
  return std::nullopt;
}

std::optional<PageSession> Bridge::Impl::session_for(const Request& req, std::string_view label) const {
  const auto value = find_cookie(req[http::field::cookie], session_cookie_name(label));
  if (!value) return std::nullopt;
  auto session = sessions.find(*value);
  // The cookie's name comes from the client, so the session's own label has the last word: a
  // session made for "main" but sent under the cookie name of "settings" is not accepted.
  if (!session || session->window_label != label) return std::nullopt;
  return session;
}

// Accepts a session of whichever window, because requests for a page's scripts and styles need not
// name one. The callback returns false after the first hit, as one is enough.
bool Bridge::Impl::any_session(const Request& req) const {
  bool found = false;
  for_each_cookie(req[http::field::cookie], [&](std::string_view name, std::string_view value) {
    if (name.starts_with(kCookiePrefix) && sessions.find(value)) found = true;
    return !found;
  });
  return found;
}

// The order of the checks matters. Host and origin come first, then the credentials, and the page
// lookup last, so a caller without credentials gets 401 whether or not the page exists.
Response Bridge::Impl::respond(const Request& req) {
  if (auto refusal = refuse_origin(req)) return std::move(*refusal);
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    Response res = plain_response(req, http::status::method_not_allowed, "Only GET and HEAD are served.\n");
    res.set(http::field::allow, "GET, HEAD");
    return res;
  }
  const auto target = parse_target(req.target());
  if (!target) return plain_response(req, http::status::bad_request, "The request target is not valid.\n");

  bool secret_client = false;
  if (const auto bearer = bearer_token(req[http::field::authorization])) {
    if (!secret.matches(*bearer))
      return plain_response(req, http::status::unauthorized, "The credentials are not this bridge's.\n");
    secret_client = true;
  }
  // With the bearer secret a ticket in the address is ignored and stays unused; the page is served
  // directly.
  if (target->ticket && !secret_client) return redeem(req, *target);
  if (!secret_client && !any_session(req))
    return plain_response(req, http::status::unauthorized, "This bridge serves only the launcher's own pages.\n");
  if (target->path == kBridgeSocketPath)
    return plain_response(req, http::status::upgrade_required, "This address takes WebSocket connections.\n");

  const PageAsset* asset = options.pages.find(target->path);
  if (asset == nullptr) return plain_response(req, http::status::not_found, "No such page.\n");
  auto body = PageTable::body_for(*asset, accepts_brotli(req[http::field::accept_encoding]));
  if (!body) return plain_response(req, http::status::internal_server_error, "The page could not be unpacked.\n");

  Response res = base_response(req, http::status::ok);
  res.set(http::field::content_type, asset->mime);
  // Set on uncompressed answers too, since the choice between the two forms depends on the
  // request's header.
  res.set(http::field::vary, "Accept-Encoding");
  if (body->brotli) res.set(http::field::content_encoding, "br");
  if (asset->is_html()) {
    const std::string sockets_allowed =
        "ws://" + std::string(kLoopbackAddress) + ":" + std::to_string(port) + " ws://localhost:" + std::to_string(port);
    res.set("Content-Security-Policy",
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "connect-src 'self' " + sockets_allowed +
                "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
    res.set("X-Frame-Options", "DENY");
  }
  set_body(res, req, std::move(body->bytes));
  return res;
}

// Trades a one-time ticket for a session cookie. The redirect leads to the same page without the
// ticket, so "/index.html?window=main&ticket=t" becomes "/index.html?window=main" and the used
// ticket does not stay in the address bar.
Response Bridge::Impl::redeem(const Request& req, const Target& target) {
  if (!target.window) return plain_response(req, http::status::bad_request, "The page address names no window.\n");
  const std::string clean = page_address(target.path, *target.window);
  // Window and path are handed over with the ticket, as page_url minted it for that pair.
  if (auto id = sessions.redeem(*target.ticket, *target.window, target.path)) {
    Response res = redirect(req, clean);
    // HttpOnly keeps the id from the page's scripts and SameSite=Strict keeps it off requests that
    // other sites start. Without a lifetime the browser treats it as a session cookie.
    res.set(http::field::set_cookie,
            session_cookie_name(*target.window) + "=" + *id + "; Path=/; HttpOnly; SameSite=Strict");
    return res;
  }
  // A reload of an address whose ticket was used already: the page has its session.
  if (session_for(req, *target.window)) return redirect(req, clean);
  return plain_response(req, http::status::unauthorized, "This page address has expired or was used already.\n");
}

// Gives serve either the window and caller to bind the socket to, or the answer that refuses it.
// The window is looked up after the credentials, so a caller without them cannot find out which
// labels exist.
std::variant<SocketBinding, Response> Bridge::Impl::bind_socket(const Request& req) {
  if (auto refusal = refuse_origin(req)) return std::move(*refusal);
  const auto target = parse_target(req.target());
  if (!target) return plain_response(req, http::status::bad_request, "The request target is not valid.\n");
  if (target->path != kBridgeSocketPath) return plain_response(req, http::status::not_found, "No such address.\n");

  if (const auto bearer = bearer_token(req[http::field::authorization])) {
    if (!secret.matches(*bearer))
      return plain_response(req, http::status::unauthorized, "The credentials are not this bridge's.\n");
    // A native client proves itself with the secret alone, so it needs no Origin and no session.
    const std::string label = target->window.value_or("main");
    if (!host.window_page || !host.window_page(label))
      return plain_response(req, http::status::not_found, "No such window.\n");
    return SocketBinding{label, AccessData{CallerKind::CommandLine, ""}};
  }

  // Browsers always send the origin of a WebSocket's page; without one this is no page.
  if (req[http::field::origin].empty())
    return plain_response(req, http::status::forbidden, "A page's connection must carry its origin.\n");
  if (!target->window) return plain_response(req, http::status::bad_request, "The connection names no window.\n");
  auto session = session_for(req, *target->window);
  if (!session) return plain_response(req, http::status::unauthorized, "This bridge serves only the launcher's own pages.\n");
  if (!host.window_page || !host.window_page(*target->window))
    return plain_response(req, http::status::not_found, "No such window.\n");
  // The path is the one the session was made for, not what window_page returns now; that call only
  // shows that the window still exists.
  return SocketBinding{session->window_label, AccessData{CallerKind::AppPage, session->page_path}};
}

}  // namespace olvex::shell::bridge
