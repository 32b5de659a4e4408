#include "accelerator/ipv6/tunnel_http.hpp"

#include <utility>

namespace olvex::accelerator::ipv6 {

namespace net = tasks::net;

net::HttpResult<net::HttpClient> tunnel_client(boost::asio::any_io_executor executor, const Ipv6Host& host,
                                               std::chrono::milliseconds connect_timeout) {
  net::ClientOptions options;
  options.connect_timeout = connect_timeout;
  options.routing = host.routing;
  return net::HttpClient::build(std::move(executor), std::move(options));
}

std::string timed_out_text(const std::string& url) { return net::HttpError::timed_out_error(url).to_string(); }

boost::asio::awaitable<net::HttpResult<std::optional<std::string>>> read_body_up_to(net::Response& response,
                                                                                  std::size_t limit) {
  std::string body;
  if (auto declared = response.content_length(); declared && *declared <= limit) {
    body.reserve(static_cast<std::size_t>(*declared));
  }
  while (true) {
    auto chunk = co_await response.next_chunk();
    if (!chunk) co_return utils::fail(std::move(chunk).error());
    if (!*chunk) break;
    if ((*chunk)->size() > limit - body.size()) {
      response.cancel();
      co_return std::optional<std::string>();
    }
    body += **chunk;
  }
  co_return std::optional<std::string>(std::move(body));
}

net::HttpResult<void> require_success(const net::Response& response) {
  if (response.status() >= 200 && response.status() <= 299) return utils::ok;
  return utils::fail(net::HttpError::status_error(response.status(), response.reason(), response.url().text()));
}

}  // namespace olvex::accelerator::ipv6
