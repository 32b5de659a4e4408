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
class PeerRelay {
 public:
  PeerRelay(const std::string& key, const std::string& map) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const std::string script = (relay_folder() / "relay.mjs").string();
      ::execlp("node", "node", script.c_str(), key.c_str(), map.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    if (auto line = next_line()) {
      auto value = json::parse(*line);
      if (value && value->find("port")) port_ = static_cast<std::uint16_t>(value->find("port")->as_u64());
    }
  }
  ~PeerRelay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  std::uint16_t port() const { return port_; }
  // The next line it printed, within 20 s.
  std::optional<std::string> next_line() {
    for (;;) {
      if (const std::size_t feed = pending_.find('\n'); feed != std::string::npos) {
        std::string line = pending_.substr(0, feed);
        pending_.erase(0, feed + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return std::nullopt;
      char buffer[4096];
      const long n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int pid_ = -1;
  int out_ = -1;
  std::uint16_t port_ = 0;
  std::string pending_;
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
