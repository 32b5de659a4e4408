#pragma once
// The tunnel through the community's GitHub proxy server: a CONNECT with the launcher's
// Proxy-Authorization, whose answer head is read and dropped, so that what follows it is the
// tunnel's. Also the rule that names GitHub's hosts, which alone take this detour.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "accelerator/proxy_socket.hpp"
#include "runtime/clock.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::accelerator {

inline constexpr auto kTunnelTimeLimit = std::chrono::seconds(10);

// GitHub's three domains and every name below them, or one of its storage hosts exactly;
// ASCII letter case aside.
bool is_github_host(std::string_view host);

// An open tunnel to `target` ("host:port") through the proxy at `proxy_address`, all within
// 10 seconds. The failures carry the texts the pages show (the authorization value never).
boost::asio::awaitable<utils::Result<BufferedSocket, utils::IoError>> open_github_tunnel(std::string proxy_address,
                                                                                         std::string target,
                                                                                         std::string authorization,
                                                                                         runtime::Sleeper& sleeper);

}  // namespace olvex::accelerator
