#include "accelerator/proxy_request.hpp"

#include <charconv>
#include <vector>

#include "utils/ascii_case.hpp"
#include "utils/url/url.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::accelerator {

namespace {

utils::IoError invalid() { return utils::IoError::custom(utils::IoErrorKind::InvalidInput, std::string(kInvalidProxyRequest)); }

// Lines split at line feeds, a carriage return before each feed dropped.
std::vector<std::string_view> head_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= head.size()) {
    const std::size_t end = head.find('\n', start);
    std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The parts of a line between runs of Unicode white space.
std::vector<std::string_view> white_space_parts(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < line.size()) {
    const std::size_t at = pos;
    const auto c = utils::next_utf8(line, pos);
    const bool blank = c && utils::is_unicode_white_space(*c);
    if (blank && start != std::string_view::npos) {
      parts.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) parts.push_back(line.substr(start));
  return parts;
}

bool is_method(std::string_view method) {
  for (char c : method) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && c != '-') return false;
  }
  return true;
}

// A decimal port as the original reads it: an optional "+", then digits, 0 to 65535.
std::optional<std::uint16_t> read_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

bool is_complete_head(std::string_view head) noexcept {
  return head.ends_with("\r\n\r\n") || head.ends_with("\n\n");
}

utils::Result<ProxyRequest, utils::IoError> parse_proxy_request(std::string_view head) {
  if (!utils::is_valid_utf8(head)) return utils::fail(invalid());
  const std::vector<std::string_view> lines = head_lines(head);
  const std::vector<std::string_view> parts = white_space_parts(lines.front());
  if (parts.size() != 3) return utils::fail(invalid());
  ProxyRequest request;
  request.method = std::string(parts[0]);
  const std::string_view target = parts[1];
  request.version = std::string(parts[2]);
  if (request.version != "HTTP/1.0" && request.version != "HTTP/1.1") return utils::fail(invalid());
  if (!is_method(request.method)) return utils::fail(invalid());
  request.tunnel = utils::ascii_iequals(request.method, "CONNECT");

  const std::string url_text = request.tunnel ? "http://" + std::string(target) : std::string(target);
  auto url = utils::url::Url::parse(url_text);
  if (!url || url->scheme() != "http" || url->has_credentials() || url->fragment() || !url->has_host() ||
      url->host().empty()) {
    return utils::fail(invalid());
  }
  if (request.tunnel) {
    const std::size_t colon = target.rfind(':');
    if (colon == std::string_view::npos) return utils::fail(invalid());
    const auto port = read_port(target.substr(colon + 1));
    if (!port) return utils::fail(invalid());
    request.port = *port;
  } else {
    request.port = url->port().value_or(80);
  }
  if (request.port == 0) return utils::fail(invalid());
  if (request.tunnel && (url->path() != "/" || url->query())) return utils::fail(invalid());
  request.host = url->host();
  request.authority = request.host + ":" + std::to_string(request.port);
  request.path_and_query = url->path();
  if (url->query()) request.path_and_query += "?" + *url->query();
  return request;
}

utils::Result<std::string, utils::IoError> forwarded_head(const ProxyRequest& request, std::string_view head) {
  std::string out = request.method + " " + request.path_and_query + " " + request.version + "\r\nHost: " +
                    request.authority + "\r\nConnection: close\r\n";
  const std::vector<std::string_view> lines = head_lines(head);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return utils::fail(invalid());
    const std::string_view name = line.substr(0, colon);
    if (utils::ascii_iequals(name, "host") || utils::ascii_iequals(name, "connection") ||
        utils::ascii_iequals(name, "proxy-connection") || utils::ascii_iequals(name, "proxy-authorization")) {
      continue;
    }
    out.append(line);
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

std::string_view failure_answer(const utils::IoError& error) noexcept {
  return error.kind() == utils::IoErrorKind::InvalidInput ? kBadRequestAnswer : kBadGatewayAnswer;
}

}  // namespace olvex::accelerator
