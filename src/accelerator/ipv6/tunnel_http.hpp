#pragma once
// The one HTTP client shape of the tunnel's requests: no proxy of any kind (the launcher's
// configured one and the environment's both left out), redirects followed, and a time limit
// per request through the host's sleeper.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "accelerator/ipv6/ipv6_service.hpp"
#include "tasks/net/client.hpp"

namespace olvex::accelerator::ipv6 {

tasks::net::HttpResult<tasks::net::HttpClient> tunnel_client(boost::asio::any_io_executor executor, const Ipv6Host& host,
                                                             std::chrono::milliseconds connect_timeout);

// The client's text for a request that ran out of time.
std::string timed_out_text(const std::string& url);

// The whole body, or none when it would pass `limit` bytes (the transfer is ended then). A body
// of declared length is one allocation: growing by doubling would hold up to twice it.
boost::asio::awaitable<tasks::net::HttpResult<std::optional<std::string>>> read_body_up_to(tasks::net::Response& response,
                                                                                          std::size_t limit);

// A status outside 200 to 299, as the client's status error.
tasks::net::HttpResult<void> require_success(const tasks::net::Response& response);

}  // namespace olvex::accelerator::ipv6
