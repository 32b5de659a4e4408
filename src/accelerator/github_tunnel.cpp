#include "accelerator/github_tunnel.hpp"

#include <charconv>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "accelerator/proxy_request.hpp"
#include "runtime/timeout.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/ascii_case.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::accelerator {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLogTarget = "app_lib::accelerator::browser_proxy";
constexpr std::string_view kInvalidAnswer = "GitHub 代理返回了无效响应";

utils::IoError other(std::string message) { return utils::IoError::custom(utils::IoErrorKind::Other, std::move(message)); }

// The status code of the answer's first line, or none when it has none that reads.
std::optional<std::uint16_t> status_code(std::string_view head) {
  if (!utils::is_valid_utf8(head)) return std::nullopt;
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The second part between runs of white space.
  std::size_t pos = 0;
  auto skip = [&](bool blank) {
    while (pos < line.size()) {
      std::size_t next = pos;
      const auto c = utils::next_utf8(line, next);
      if ((c && utils::is_unicode_white_space(*c)) != blank) return;
      pos = next;
    }
  };
  skip(true);
  skip(false);
  skip(true);
  const std::size_t start = pos;
  skip(false);
  std::string_view code = line.substr(start, pos - start);
  if (!code.empty() && code.front() == '+') code.remove_prefix(1);
  if (code.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
  if (ec != std::errc() || end != code.data() + code.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

utils::IoError refusal(std::uint16_t code) {
  switch (code) {
    case 407:
      return other("GitHub 代理认证失败，请确认启动器构建密钥与 vKelm 管理面板的代理密钥一致");
    case 403:
      return other("GitHub 代理未启用、未配置密钥或目标被拒绝，请检查 vKelm 资源加速设置");
    case 502:
      return other("GitHub 代理无法连接目标，请检查日本服务器到 GitHub 的连接");
    default:
      return other("GitHub 代理返回 HTTP " + std::to_string(code));
  }
}

asio::awaitable<utils::Result<BufferedSocket, utils::IoError>> tunnel_steps(std::string proxy_address, std::string target,
                                                                            std::string authorization) {
  auto connected = co_await connect_authority(proxy_address);
  if (!connected) {
    co_return utils::fail(utils::IoError::custom(connected.error().kind(), "无法连接 GitHub 代理 " + proxy_address + ": " +
                                                                               connected.error().to_string()));
  }
  OLVEX_LOG_DEBUG(kLogTarget, "GitHub proxy TCP connection established");
  BufferedSocket stream(std::move(*connected));
  const std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Authorization: " +
                              authorization + "\r\nConnection: keep-alive\r\n\r\n";
  auto [write_error, written] =
      co_await asio::async_write(stream.socket(), asio::buffer(request), asio::as_tuple(asio::use_awaitable));
  if (write_error) co_return utils::fail(io_error_from(write_error));
  OLVEX_LOG_DEBUG(kLogTarget, "GitHub proxy tunnel request sent");
  auto head = co_await read_head(stream, kProxyHeadLimit);
  if (!head) {
    if (head.error().kind == HeadReadError::Kind::Io) co_return utils::fail(head.error().io);
    co_return utils::fail(other(std::string(kInvalidAnswer)));
  }
  const auto code = status_code(*head);
  if (!code) co_return utils::fail(other(std::string(kInvalidAnswer)));
  if (*code != 200) co_return utils::fail(refusal(*code));
  co_return std::move(stream);
}

}  // namespace

bool is_github_host(std::string_view host) {
  const std::string lowered = utils::ascii_lower(host);
  const utils::addresses::Endpoints& table = utils::addresses::endpoints();
  for (const std::string& domain : table.github_domains) {
    if (lowered == domain) return true;
    if (lowered.size() > domain.size() && lowered.ends_with(domain) &&
        lowered[lowered.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  for (const std::string& storage : table.github_storage_hosts) {
    if (lowered == storage) return true;
  }
  return false;
}

asio::awaitable<utils::Result<BufferedSocket, utils::IoError>> open_github_tunnel(std::string proxy_address,
                                                                                  std::string target,
                                                                                  std::string authorization,
                                                                                  runtime::Sleeper& sleeper) {
  // The connection to the proxy lives in the steps' frame: a time-out ends them, and it closes.
  auto outcome = co_await runtime::with_timeout(tunnel_steps(proxy_address, std::move(target), std::move(authorization)),
                                                kTunnelTimeLimit, sleeper);
  if (!outcome) {
    co_return utils::fail(utils::IoError::custom(
        utils::IoErrorKind::TimedOut,
        "GitHub 代理 " + proxy_address + " 连接超时，请检查公网地址、TCP 端口放行与转发"));
  }
  co_return std::move(*outcome);
}

}  // namespace olvex::accelerator
