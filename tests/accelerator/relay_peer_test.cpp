// The browser proxy's tunnel against a second implementation of the relay's side: proxy-chain
// (npm, tests/peers/proxy-chain) with Basic authentication, as the community runs its relay.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accelerator/acceleration_service.hpp"
#include "accelerator/browser_proxy.hpp"
#include "accelerator/github_tunnel.hpp"
#include "accelerator/proxy_request.hpp"
#include "raw_socket.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/node_peer.hpp"
#include "utils/json/text_reader.hpp"
#include "utils/json/value.hpp"

namespace olvex::accelerator {
namespace {

constexpr const char* kKey = "abcdefgh12345678";

std::filesystem::path relay_folder() { return olvex::test::peers_folder() / "proxy-chain"; }

// `node relay.mjs` as a child, until the test ends.
class PeerRelay : public olvex::test::NodeServer {
 public:
  PeerRelay(const std::string& key, const std::string& map)
      : NodeServer(relay_folder() / "relay.mjs", std::vector<std::string>{key, map}) {}
};

class RelayPeerTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!std::filesystem::exists(relay_folder() / "node_modules" / "proxy-chain") ||
        std::system("node --version > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "proxy-chain is not installed (npm absent, or scripts/peers.sh not run)";
    }
    runtime_ = runtime::Runtime::create().value();
  }

  std::unique_ptr<runtime::Runtime> runtime_;
};

TEST_F(RelayPeerTest, TunnelThroughTheRelayCarriesBytesBothWays) {
  auto github = olvex::test::RawUpstream::echo();
  PeerRelay relay(kKey, R"({"github.com:443":"127.0.0.1:)" + std::to_string(github.port()) + R"("})");
  ASSERT_NE(relay.port(), 0);
  auto proxy = bind_browser_proxy(*runtime_, "127.0.0.1:" + std::to_string(relay.port()), proxy_authorization(kKey),
                                  runtime::real_sleeper());
  ASSERT_TRUE(proxy) << proxy.error().to_string();
  {
    olvex::test::RawClient client(kBrowserProxyPort);
    client.send("CONNECT github.com:443 HTTP/1.1\r\n\r\nclient hello");
    EXPECT_EQ(client.read_exactly(kTunnelReadyAnswer.size() + 12), std::string(kTunnelReadyAnswer) + "client hello");
    EXPECT_EQ(relay.next_line(), R"({"target":"github.com:443"})");
  }
  ASSERT_TRUE(runtime_->block_on(stop_browser_proxy(std::move(*proxy))));
}

TEST_F(RelayPeerTest, AWrongKeyIsTheAuthenticationMessage) {
  PeerRelay relay(kKey, "{}");
  ASSERT_NE(relay.port(), 0);
  const std::string address = "127.0.0.1:" + std::to_string(relay.port());
  auto tunnel = runtime_->block_on(open_github_tunnel(address, "api.github.com:443",
                                                      proxy_authorization("zzzzzzzzzzzzzzzz"), runtime::real_sleeper()));
  ASSERT_TRUE(tunnel);
  ASSERT_FALSE(*tunnel);
  EXPECT_EQ(tunnel->error().to_string(), "GitHub 代理认证失败，请确认启动器构建密钥与 vKelm 管理面板的代理密钥一致");
  // Through the browser proxy the browser only sees the bad gateway.
  auto proxy = bind_browser_proxy(*runtime_, address, proxy_authorization("zzzzzzzzzzzzzzzz"), runtime::real_sleeper());
  ASSERT_TRUE(proxy);
  olvex::test::RawClient client(kBrowserProxyPort);
  client.send("CONNECT github.com:443 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.read_to_end(), kBadGatewayAnswer);
  ASSERT_TRUE(runtime_->block_on(stop_browser_proxy(std::move(*proxy))));
}

}  // namespace
}  // namespace olvex::accelerator
