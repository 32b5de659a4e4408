// The local authentication server over real connections: what another local user's idle or
// half-sent connections, several Host headers and malformed framings get, and that the game's
// own requests are still answered meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "account/local_auth_server.hpp"
#include "account/local_auth_state.hpp"
#include "runtime/runtime.hpp"
#include "shell/bridge/raw_socket.hpp"

namespace olvex::account {
namespace {

using shell::bridge::test::RawSocket;

class LocalAuthServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto state = init_local_yggdrasil_server();
    ASSERT_TRUE(state) << state.error();
    port_ = state->port;
    auto served = serve_local_yggdrasil(*runtime_, std::move(*state));
    ASSERT_TRUE(served) << served.error();
    server_ = std::move(*served);
  }
  void TearDown() override {
    if (server_) server_->stop();
    runtime_->shutdown();
  }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
  std::string exchange(const std::string& request) {
    RawSocket socket(port_);
    EXPECT_TRUE(socket.connected());
    socket.send(request);
    return socket.read_all(std::chrono::seconds(5));
  }

  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create().value();
  std::uint16_t port_ = 0;
  std::unique_ptr<shell::HttpListener> server_;
};

TEST_F(LocalAuthServerTest, IdleAndHalfSentConnectionsLockNobodyOut) {
  std::vector<RawSocket> flood;
  flood.reserve(260);
  for (int i = 0; i < 260; ++i) {
    flood.emplace_back(port_);
    ASSERT_TRUE(flood.back().connected()) << "connection " << i;
    // Every other one starts a request and never finishes its head.
    if (i % 2 == 1) flood.back().send("GET /status HTTP/1.1\r\n" + host() + "X-Slow: ");
  }
  for (int round = 0; round < 3; ++round) {
    const std::string answer = exchange("GET /status HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << "round " << round << ": " << answer;
    EXPECT_NE(answer.find(R"("user.count":0)"), std::string::npos) << answer;
  }
}

TEST_F(LocalAuthServerTest, SeveralHostsAreRefusedAndMalformedFramingsAnswered400) {
  struct Case {
    const char* what;
    std::string request;
    std::string status_line;
  };
  const std::string get = "GET /status HTTP/1.1\r\n";
  const std::string post = "POST /api/profiles/minecraft HTTP/1.1\r\nContent-Type: application/json\r\n";
  const Case cases[] = {
      {"one Host of its own", get + host() + "Connection: close\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
      {"a second Host naming another site", get + host() + "Host: evil.example\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 403 Forbidden\r\n"},
      {"its own Host twice", get + host() + host() + "Connection: close\r\n\r\n", "HTTP/1.1 403 Forbidden\r\n"},
      {"a negative length", post + host() + "Content-Length: -5\r\n\r\n[]", "HTTP/1.1 400 Bad Request\r\n"},
      {"two different lengths", post + host() + "Content-Length: 2\r\nContent-Length: 9\r\n\r\n[]",
       "HTTP/1.1 400 Bad Request\r\n"},
  };
  for (const Case& c : cases) {
    const std::string answer = exchange(c.request);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << c.what << ": " << answer;
  }
}

}  // namespace
}  // namespace olvex::account
