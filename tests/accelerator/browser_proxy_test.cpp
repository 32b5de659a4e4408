#include "accelerator/browser_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "accelerator/acceleration_service.hpp"
#include "accelerator/proxy_request.hpp"
#include "raw_socket.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "support/another_user.hpp"
#include "support/eventually.hpp"
#include "support/http/test_proxy.hpp"

namespace olvex::accelerator {
namespace {

using olvex::test::RawClient;
using olvex::test::RawUpstream;

constexpr const char* kAuthorization = "Basic b2x2ZXg6YWJjZGVmZ2gxMjM0NTY3OA==";

class BrowserProxyTest : public ::testing::Test {
 public:
  void SetUp() override { runtime_ = runtime::Runtime::create().value(); }
  void TearDown() override {
    if (proxy_) stop();
    runtime_.reset();
  }

  // The proxy with the community relay at `relay_address`.
  void start(const std::string& relay_address = "127.0.0.1:9", runtime::Sleeper* sleeper = nullptr) {
    auto bound = bind_browser_proxy(*runtime_, relay_address, kAuthorization,
                                    sleeper != nullptr ? *sleeper : runtime::real_sleeper());
    ASSERT_TRUE(bound) << bound.error().to_string();
    proxy_ = std::make_unique<BrowserProxy>(std::move(*bound));
  }
  void stop() {
    auto stopped = runtime_->block_on(stop_browser_proxy(std::move(*proxy_)));
    ASSERT_TRUE(stopped);
    proxy_.reset();
  }
  std::string exchange(const std::string& bytes) {
    RawClient client(kBrowserProxyPort);
    EXPECT_TRUE(client.connected());
    client.send(bytes);
    return client.read_to_end();
  }

  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<BrowserProxy> proxy_;
};

TEST_F(BrowserProxyTest, RefusedRequestsGetTheBadRequestAnswer) {
  start();
  const std::string refused[] = {
      "GET /origin-form HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET https://example.test/ HTTP/1.1\r\n\r\n",
      "GET http://example.test/ HTTP/2.0\r\n\r\n",
      "G3T http://example.test/ HTTP/1.1\r\n\r\n",
      "CONNECT example.test HTTP/1.1\r\n\r\n",
      "CONNECT example.test:443/path HTTP/1.1\r\n\r\n",
      "CONNECT example.test:0 HTTP/1.1\r\n\r\n",
      "GET http://b\xc3\xbc\x63her.test/ HTTP/1.1\r\n\r\n",
  };
  for (const std::string& head : refused) EXPECT_EQ(exchange(head), kBadRequestAnswer) << head;
}

TEST_F(BrowserProxyTest, HeadLimitIsExactly65536Bytes) {
  start();
  RawUpstream upstream = RawUpstream::answering("HTTP/1.1 204 No Content\r\n\r\n");
  const std::string line = "GET http://127.0.0.1:" + std::to_string(upstream.port()) + "/ HTTP/1.1\r\nX-Pad: ";
  auto head_of = [&](std::size_t size) { return line + std::string(size - line.size() - 4, 'a') + "\r\n\r\n"; };
  EXPECT_EQ(exchange(head_of(kProxyHeadLimit)), "HTTP/1.1 204 No Content\r\n\r\n");
  EXPECT_EQ(exchange(head_of(kProxyHeadLimit + 1)), kBadRequestAnswer);
  ASSERT_EQ(upstream.received().size(), 1u);
}

TEST_F(BrowserProxyTest, PlainRequestIsForwardedInOriginForm) {
  start();
  RawUpstream upstream = RawUpstream::answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  const std::string authority = "127.0.0.1:" + std::to_string(upstream.port());
  // LF-only lines, a client that names the proxy's credentials: none of them go on.
  const std::string answer = exchange("GET http://" + authority + "/a/b?c=d HTTP/1.0\nHost: x\nProxy-Authorization: " +
                                      "Basic c2VjcmV0\nProxy-Connection: keep-alive\nAccept: */*\n\n");
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  ASSERT_EQ(upstream.received().size(), 1u);
  EXPECT_EQ(upstream.received()[0],
            "GET /a/b?c=d HTTP/1.0\r\nHost: " + authority + "\r\nConnection: close\r\nAccept: */*\r\n\r\n");
}

TEST_F(BrowserProxyTest, DirectTunnelCarriesTheBytesBehindItsHeadAndHalfCloses) {
  start();
  RawUpstream upstream = RawUpstream::echo();
  RawClient client(kBrowserProxyPort);
  // A lowercase method, and a TLS client hello right behind the head in the same write.
  client.send("connect 127.0.0.1:" + std::to_string(upstream.port()) + " HTTP/1.1\r\n\r\n\x16\x03\x01hello");
  EXPECT_EQ(client.read_exactly(kTunnelReadyAnswer.size()), kTunnelReadyAnswer);
  EXPECT_EQ(client.read_exactly(8), "\x16\x03\x01hello");
  client.send(std::string(100000, 'z'));
  EXPECT_EQ(client.read_exactly(100000), std::string(100000, 'z'));
  client.shutdown_write();
  EXPECT_EQ(client.read_to_end(), "");
  EXPECT_TRUE(upstream.wait_ended(1));
}

TEST_F(BrowserProxyTest, GithubTunnelGoesThroughTheRelayWithTheKey) {
  RawUpstream github = RawUpstream::echo();
  const std::string github_address = "127.0.0.1:" + std::to_string(github.port());
  olvex::test::http::TestProxy relay(olvex::test::http::TestProxy::Kind::Http,
                                     {{"github.com", github_address}, {"x.githubusercontent.com", github_address}});
  relay.require_authorization(kAuthorization);
  start("127.0.0.1:" + std::to_string(relay.port()));
  for (const char* target : {"GitHub.com:443", "x.githubusercontent.com:443"}) {
    RawClient client(kBrowserProxyPort);
    client.send(std::string("CONNECT ") + target + " HTTP/1.1\r\nProxy-Authorization: Basic Y2xpZW50\r\n\r\nping");
    // The relay's own answer head never reaches the client: only the proxy's.
    EXPECT_EQ(client.read_exactly(kTunnelReadyAnswer.size() + 4), std::string(kTunnelReadyAnswer) + "ping");
  }
  EXPECT_EQ(relay.targets(), (std::vector<std::string>{"github.com:443", "x.githubusercontent.com:443"}));
  // The key went to the relay, the client's own Proxy-Authorization did not.
  EXPECT_EQ(relay.authorizations(), (std::vector<std::string>{kAuthorization, kAuthorization}));

  // The same host on another port, and another host on 443, are connected directly.
  RawUpstream direct = RawUpstream::echo();
  RawClient client(kBrowserProxyPort);
  client.send("CONNECT 127.0.0.1:" + std::to_string(direct.port()) + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.read_exactly(kTunnelReadyAnswer.size()), kTunnelReadyAnswer);
  EXPECT_EQ(relay.targets().size(), 2u);
}

TEST_F(BrowserProxyTest, RelayRefusalsGiveTheBadGatewayAnswer) {
  for (int status : {407, 403, 502, 500}) {
    olvex::test::http::TestProxy relay(olvex::test::http::TestProxy::Kind::Http);
    relay.answer_connect_with(status);
    start("127.0.0.1:" + std::to_string(relay.port()));
    EXPECT_EQ(exchange("CONNECT api.github.com:443 HTTP/1.1\r\n\r\n"), kBadGatewayAnswer) << status;
    stop();
  }
}

TEST_F(BrowserProxyTest, FailuresToConnectGiveTheirAnswers) {
  start("127.0.0.1:1");
  // Nothing listens there.
  EXPECT_EQ(exchange("CONNECT 127.0.0.1:1 HTTP/1.1\r\n\r\n"), kBadGatewayAnswer);
  // A client that ends before its head is complete.
  RawClient client(kBrowserProxyPort);
  client.send("GET http://127.0.0.1:1/ HTTP/1.1\r\n");
  client.shutdown_write();
  EXPECT_EQ(client.read_to_end(), kBadGatewayAnswer);
}

TEST_F(BrowserProxyTest, IncompleteHeadTimesOutAfterTenSeconds) {
  runtime::VirtualTime time(*runtime_, runtime::VirtualTime::Mode::manual);
  start("127.0.0.1:9", &time);
  RawClient client(kBrowserProxyPort);
  client.send("GET http://127.0.0.1:1/ HTTP/1.1\r\n");
  for (int i = 0; i < 200 && time.sleepers() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  time.advance(std::chrono::milliseconds(9999));
  client.send("X-More: 1\r\n");
  time.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(client.read_to_end(), kBadGatewayAnswer);
  stop();
}

TEST_F(BrowserProxyTest, StopCutsOpenTunnelsAndFreesThePort) {
  start();
  RawUpstream upstream = RawUpstream::echo();
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<RawClient>(kBrowserProxyPort));
    clients.back()->send("CONNECT 127.0.0.1:" + std::to_string(upstream.port()) + " HTTP/1.1\r\n\r\n");
    ASSERT_EQ(clients.back()->read_exactly(kTunnelReadyAnswer.size()), kTunnelReadyAnswer);
  }
  EXPECT_EQ(proxy_->open_connections(), 5u);
  stop();
  for (auto& client : clients) EXPECT_EQ(client->read_to_end(), "");
  EXPECT_TRUE(upstream.wait_ended(5));
  EXPECT_FALSE(RawClient(kBrowserProxyPort).connected());
  start();
}

TEST_F(BrowserProxyTest, OutOfDescriptorsPausesInsteadOfSpinning) {
  start();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::size_t open = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
  // Each client takes two descriptors of this process (its own and the one the proxy accepts):
  // room for fewer than the 100 clients, so the proxy runs out again and again while they wait.
  rlimit tight = saved;
  tight.rlim_cur = open + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 100; ++i) {
    auto client = std::make_unique<RawClient>(kBrowserProxyPort);
    if (client->connected()) clients.push_back(std::move(client));
  }
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  for (auto& client : clients) client->send("GET /not-absolute HTTP/1.1\r\n\r\n");
  std::size_t answered = 0;
  for (auto& client : clients) answered += client->read_to_end() == kBadRequestAnswer ? 1 : 0;
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_GE(clients.size(), 40u);
  EXPECT_EQ(answered, clients.size());
  auto cpu = [](const rusage& r) {
    return std::chrono::seconds(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           std::chrono::microseconds(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
  };
  // Spinning on the failed accept would take a core for the whole wait (seconds).
  EXPECT_LT(cpu(after) - cpu(before), std::chrono::milliseconds(1500));
  // Still serving.
  EXPECT_EQ(exchange("GET /x HTTP/1.1\r\n\r\n"), kBadRequestAnswer);
}

TEST_F(BrowserProxyTest, AnotherUsersConnectionsAreClosedUnanswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  start();
  RawUpstream upstream = RawUpstream::echo();
  const std::string head = "CONNECT 127.0.0.1:" + std::to_string(upstream.port()) + " HTTP/1.1\r\n\r\nping";
  constexpr std::size_t kFlood = 300;
  EXPECT_EQ(olvex::test::closed_unanswered_as_another_user(kBrowserProxyPort, head, kFlood), kFlood);
  // Not one reached the upstream side, and none is held.
  EXPECT_EQ(upstream.accepted(), 0u);
  EXPECT_EQ(proxy_->open_connections(), 0u);
  // The launcher's own user is still served.
  RawClient own(kBrowserProxyPort);
  own.send(head);
  EXPECT_EQ(own.read_exactly(kTunnelReadyAnswer.size() + 4), std::string(kTunnelReadyAnswer) + "ping");
}

TEST_F(BrowserProxyTest, SilentTunnelsAreCappedAndClosedOnceIdle) {
  runtime::VirtualTime time(*runtime_, runtime::VirtualTime::Mode::manual);
  RawUpstream silent = RawUpstream::silent();
  RawUpstream echo = RawUpstream::echo();
  start("127.0.0.1:9", &time);
  const std::size_t before = olvex::test::open_descriptors(::getpid());
  const std::size_t cap = proxy_->connection_cap();
  ASSERT_GT(cap, 0u);
  ASSERT_LE(cap, kMaxProxyConnections);
  const std::string head = "CONNECT 127.0.0.1:" + std::to_string(silent.port()) + " HTTP/1.1\r\n\r\n";
  std::vector<std::unique_ptr<RawClient>> flood;
  for (std::size_t i = 0; i < cap + 40; ++i) {
    flood.push_back(std::make_unique<RawClient>(kBrowserProxyPort));
    flood.back()->send(head);
    ASSERT_EQ(flood.back()->read_exactly(kTunnelReadyAnswer.size()), kTunnelReadyAnswer) << i;
  }
  // The quietest gave way: the first ones, both of their sides.
  for (std::size_t i = 0; i < 40; ++i) EXPECT_TRUE(flood[i]->ends()) << i;
  EXPECT_TRUE(olvex::test::eventually([&] { return proxy_->open_connections() == cap; }))
      << proxy_->open_connections();
  // A new tunnel that carries bytes is served beside them.
  RawClient own(kBrowserProxyPort);
  own.send("CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\nping");
  EXPECT_EQ(own.read_exactly(kTunnelReadyAnswer.size() + 4), std::string(kTunnelReadyAnswer) + "ping");

  // The flood's clients go; the upstream stays silent and open, so only the idle limit ends the
  // tunnels. Short of it nothing is closed.
  flood.clear();
  const auto look = kTunnelIdleLimit / 4 + std::chrono::seconds(1);
  for (int i = 0; i < 3; ++i) time.advance(look);
  EXPECT_EQ(proxy_->open_connections(), cap);
  // A woken look sleeps again from when the runtime has settled, so the looks may lag the
  // steps a little: within twice the limit every tunnel is closed.
  for (int i = 0; i < 5 && proxy_->open_connections() > 0; ++i) {
    time.advance(look);
    (void)olvex::test::eventually([&] { return proxy_->open_connections() == 0; }, std::chrono::seconds(1));
  }
  EXPECT_EQ(proxy_->open_connections(), 0u);
  EXPECT_TRUE(own.ends());
  // Every descriptor of the proxy's came back: what is left beyond the start is the silent
  // side's own ends and the last client's.
  EXPECT_TRUE(olvex::test::eventually([&] {
    return olvex::test::open_descriptors(::getpid()) == before + silent.accepted() + 1;
  }, std::chrono::seconds(10))) << olvex::test::open_descriptors(::getpid()) << " against " << before << " + " << silent.accepted();
  stop();
}

TEST_F(BrowserProxyTest, TakenPortIsABindError) {
  const int other = olvex::test::listen_like_another_program(kBrowserProxyPort);
  ASSERT_GE(other, 0);
  auto bound = bind_browser_proxy(*runtime_, "127.0.0.1:9", kAuthorization, runtime::real_sleeper());
  ::close(other);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().kind(), utils::IoErrorKind::AddrInUse);
}

}  // namespace
}  // namespace olvex::accelerator
