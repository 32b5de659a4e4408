#pragma once
// The checks every request to the page bridge passes before anything else looks at it, as
// plain functions of header texts so that each rule can be tested on its own.
//
// - Host must name the bridge itself, "127.0.0.1:<port>" or "localhost:<port>": a page of some
//   other site whose name was pointed at 127.0.0.1 (DNS rebinding) sends its own name here.
// - Origin, when a browser sends one, must be the bridge's own origin; a WebSocket opened by a
//   page of another site carries that site's origin.
// - Credentials come as "Authorization: Bearer <secret>" (native clients) or as the session
//   cookie that a one-time ticket set (pages).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace olvex::shell::bridge {

inline constexpr std::string_view kLoopbackAddress = "127.0.0.1";

// "http://127.0.0.1:<port>": the origin the bridge hands out in its page addresses.
std::string bridge_origin(std::uint16_t port);

bool host_allowed(std::string_view host_header, std::uint16_t port) noexcept;
bool origin_allowed(std::string_view origin_header, std::uint16_t port) noexcept;

// The token of "Bearer <token>" (scheme case-insensitive), or nothing.
std::optional<std::string_view> bearer_token(std::string_view authorization) noexcept;

// Calls `visit(name, value)` for each cookie of a Cookie header ("a=1; b=2"), in order;
// stops early when it answers false.
void for_each_cookie(std::string_view cookie_header,
                     const std::function<bool(std::string_view name, std::string_view value)>& visit);
// The value of the first cookie of that name, or nothing.
std::optional<std::string_view> find_cookie(std::string_view cookie_header,
                                            std::string_view name);

// Whether an Accept-Encoding header admits Brotli ("br", or "*", with a non-zero weight).
bool accepts_brotli(std::string_view accept_encoding) noexcept;

}  // namespace olvex::shell::bridge
