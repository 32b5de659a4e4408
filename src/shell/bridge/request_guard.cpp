/*
 * Decides from header texts alone whether a request names this bridge, and pulls credentials and
 * the Brotli preference out of them. The Host and Origin checks both end in names_bridge(), so
 * they accept the same names and port spelling. The parsers cut views out of the header they are
 * given and copy nothing, so a returned token or cookie value must not outlive that header's text.
 */
#include "shell/bridge/request_guard.hpp"
#include "utils/blank_text.hpp"

#include <cctype>
#include <charconv>

namespace olvex::shell::bridge {
namespace {

// Optional white space of an HTTP header value.
constexpr std::string_view kHeaderBlanks = " \t";

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because std::tolower is undefined for negative values, which a plain
    // char above 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// "<name>:<port>" with exactly our port written the plain way (no sign, no leading zero).
bool names_bridge(std::string_view authority, std::uint16_t port) noexcept {
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = authority.substr(0, colon);
  const std::string_view digits = authority.substr(colon + 1);
  // Five digits at most keep the number far from overflowing. For port 8080, "localhost:8080"
  // passes and "localhost:08080" is refused here.
  if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits.front() == '0'))
    return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops quietly at the first character that is no digit, so the comparison of `end`
  // is what refuses "80a" for port 80.
  if (ec != std::errc() || end != digits.data() + digits.size() || value != port) return false;
  return name == kLoopbackAddress || iequals(name, "localhost");
}

}  // namespace

std::string bridge_origin(std::uint16_t port) {
  return "http://" + std::string(kLoopbackAddress) + ":" + std::to_string(port);
}

bool host_allowed(std::string_view host_header, std::uint16_t port) noexcept {
  return names_bridge(host_header, port);
}

bool origin_allowed(std::string_view origin_header, std::uint16_t port) noexcept {
  constexpr std::string_view kScheme = "http://";
  if (origin_header.size() <= kScheme.size() || !iequals(origin_header.substr(0, kScheme.size()), kScheme))
    return false;
  return names_bridge(origin_header.substr(kScheme.size()), port);
}

std::optional<std::string_view> bearer_token(std::string_view authorization) noexcept {
  authorization = utils::trim(authorization, kHeaderBlanks);
  constexpr std::string_view kScheme = "Bearer";
  // The size test comes first so that the index after the scheme is in range; the blank asked for
  // there keeps "Bearerx" from passing as a scheme.
  if (authorization.size() <= kScheme.size() || !iequals(authorization.substr(0, kScheme.size()), kScheme) ||
      authorization[kScheme.size()] != ' ')
    return std::nullopt;
  const std::string_view token = utils::trim(authorization.substr(kScheme.size() + 1), kHeaderBlanks);
  if (token.empty()) return std::nullopt;
  return token;
}

void for_each_cookie(std::string_view cookie_header,
                     const std::function<bool(std::string_view name, std::string_view value)>& visit) {
  while (!cookie_header.empty()) {
    const std::size_t semicolon = cookie_header.find(';');
    const std::string_view pair = utils::trim(cookie_header.substr(0, semicolon), kHeaderBlanks);
    // Moves on before the pair is examined, so the `continue` below cannot loop on the same piece
    // for ever.
    cookie_header = semicolon == std::string_view::npos ? std::string_view() : cookie_header.substr(semicolon + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view value = utils::trim(pair.substr(equals + 1), kHeaderBlanks);
    // Two characters at least, so that a lone quote is not taken for both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!visit(utils::trim(pair.substr(0, equals), kHeaderBlanks), value)) return;
  }
}

std::optional<std::string_view> find_cookie(std::string_view cookie_header, std::string_view name) {
  std::optional<std::string_view> found;
  for_each_cookie(cookie_header, [&](std::string_view n, std::string_view value) {
    // Names are compared with case, and answering false ends the walk, so a later cookie of the
    // same name is not seen.
    if (n != name) return true;
    found = value;
    return false;
  });
  return found;
}

bool accepts_brotli(std::string_view accept_encoding) noexcept {
  bool star = false;
  while (!accept_encoding.empty()) {
    const std::size_t comma = accept_encoding.find(',');
    std::string_view item = utils::trim(accept_encoding.substr(0, comma), kHeaderBlanks);
    accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    bool weighted_out = false;
    const std::size_t semicolon = item.find(';');
    if (semicolon != std::string_view::npos) {
      std::string_view params = utils::trim(item.substr(semicolon + 1), kHeaderBlanks);
      item = utils::trim(item.substr(0, semicolon), kHeaderBlanks);
      if (params.size() >= 2 && (params[0] == 'q' || params[0] == 'Q') && params[1] == '=') {
        // A weight of zero ("0", "0.0", "0.000") refuses the coding.
        const std::string_view weight = utils::trim(params.substr(2), kHeaderBlanks);
        weighted_out = !weight.empty() && weight.find_first_not_of("0.") == std::string_view::npos;
      }
    }
    // An explicit "br" settles the answer, whatever "*" says before or after it. In "*, br;q=0"
    // the star is noted first, then the weight "0" sets `weighted_out` and the result is false;
    // "gzip, *;q=0.5" reaches the end with `star` set and gives true.
    if (iequals(item, "br")) return !weighted_out;
    if (item == "*" && !weighted_out) star = true;
  }
  return star;
}

}  // namespace olvex::shell::bridge
