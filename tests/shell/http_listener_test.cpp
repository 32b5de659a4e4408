// The shared loopback listener under clients that misbehave while another is being served: a
// client stalling mid-head or mid-body, a malformed request, an oversized head or body, and
// connections beyond the cap.

#include "shell/http_listener.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bridge/raw_socket.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell_test_app.hpp"

namespace olvex::shell {
namespace {

using bridge::test::RawSocket;

class HttpListenerTest : public ::testing::Test {
 protected:
  void start(HttpListenerOptions options = {}) {
    options.request_timeout = timeout_;
    auto started = HttpListener::start(*runtime_, [this](const PlainHttpRequest& request) {
      ++handled_;
      PlainHttpResponse answer;
      answer.status = 200;
      answer.headers = {{"content-type", "text/plain"}};
      answer.body = request.method + " " + request.target + " " + std::to_string(request.body.size()) +
                    (request.body_too_large ? " too large" : "");
      answer.head = request.method == "HEAD";
      return answer;
    }, options);
    ASSERT_TRUE(started) << started.error();
    listener_ = std::move(*started);
  }
  // A well-behaved client's whole exchange on a fresh connection.
  std::string fetch(const std::string& request) {
    RawSocket socket(listener_->port());
    EXPECT_TRUE(socket.connected());
    socket.send(request);
    return socket.read_all(std::chrono::seconds(5));
  }
  static std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  }

  std::unique_ptr<runtime::Runtime> runtime_ = test::make_runtime();
  std::chrono::milliseconds timeout_{500};
  std::atomic<int> handled_{0};
  std::unique_ptr<HttpListener> listener_;
};

TEST_F(HttpListenerTest, AnswersKeepAliveRequestsInOrderAndHeadWithoutBody) {
  start();
  RawSocket socket(listener_->port());
  socket.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nHEAD /b HTTP/1.1\r\nHost: x\r\n\r\n"
              "POST /c HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
  const std::string all = socket.read_all(std::chrono::seconds(5));
  EXPECT_TRUE(socket.peer_closed());
  const auto first = all.find("GET /a 0");
  const auto head = all.find("Content-Length: 9\r\n\r\nHTTP/1.1");
  const auto third = all.find("POST /c 3");
  EXPECT_NE(first, std::string::npos) << all;
  EXPECT_NE(head, std::string::npos) << "HEAD announces the length and sends no body: " << all;
  EXPECT_NE(third, std::string::npos) << all;
  EXPECT_EQ(all.find("HEAD /b"), std::string::npos);
}

TEST_F(HttpListenerTest, StallsAndMalformedRequestsHarmOnlyTheirOwnConnection) {
  start();
  RawSocket stalled_head(listener_->port());
  stalled_head.send("GET /slow HTTP/1.1\r\nHost: x\r\n");
  RawSocket stalled_body(listener_->port());
  stalled_body.send("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc");
  RawSocket malformed(listener_->port());
  malformed.send("NOT HTTP AT ALL\r\n\r\n");

  EXPECT_NE(fetch(get("/meanwhile")).find("GET /meanwhile 0"), std::string::npos);
  malformed.read_all(std::chrono::seconds(5));
  EXPECT_TRUE(malformed.peer_closed());
  // The stalled ones are closed once their time limit has passed.
  stalled_head.read_all(std::chrono::seconds(5));
  EXPECT_TRUE(stalled_head.peer_closed());
  stalled_body.read_all(std::chrono::seconds(5));
  EXPECT_TRUE(stalled_body.peer_closed());
  EXPECT_EQ(handled_.load(), 1);
}

TEST_F(HttpListenerTest, OversizedHeadsAndBodiesAreAnsweredThenClosed) {
  HttpListenerOptions options;
  options.max_body_bytes = 10;
  start(options);
  const std::string big_head = "GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(17 * 1024, 'a') + "\r\n\r\n";
  const std::string refused = fetch(big_head);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n")) << refused.substr(0, 80);
  EXPECT_EQ(handled_.load(), 0) << "the handler never sees it";

  const std::string big_body = fetch("POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n" + std::string(11, 'b'));
  EXPECT_NE(big_body.find("POST /up 0 too large"), std::string::npos) << big_body;
  EXPECT_NE(big_body.find("Connection: close"), std::string::npos) << big_body;
  const std::string fits = fetch("POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" +
                                 std::string(10, 'b'));
  EXPECT_NE(fits.find("POST /up 10"), std::string::npos) << fits;
}

TEST_F(HttpListenerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  timeout_ = std::chrono::seconds(30);
  HttpListenerOptions options;
  options.max_connections = 4;
  start(options);
  std::vector<RawSocket> idle;
  for (int i = 0; i < 4; ++i) {
    idle.emplace_back(listener_->port());
    // Each is served once, so it is surely admitted before the next one comes.
    idle.back().send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  for (RawSocket& socket : idle) socket.read_all(std::chrono::milliseconds(300));
  RawSocket extra(listener_->port());
  const auto before = std::chrono::steady_clock::now();
  extra.send(get("/extra"));
  EXPECT_EQ(extra.read_all(std::chrono::seconds(5)), "");
  EXPECT_TRUE(extra.peer_closed());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  idle.pop_back();
  std::string served;
  for (int attempt = 0; attempt < 50 && served.empty(); ++attempt) {
    served = fetch(get("/after"));
    if (served.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(served.find("GET /after 0"), std::string::npos) << "a freed place is taken again";
}

TEST_F(HttpListenerTest, StopClosesEveryConnectionAndWaits) {
  timeout_ = std::chrono::seconds(30);
  start();
  RawSocket open(listener_->port());
  open.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  open.read_all(std::chrono::milliseconds(300));
  const std::uint16_t port = listener_->port();
  listener_->stop();
  open.read_all(std::chrono::seconds(2));
  EXPECT_TRUE(open.peer_closed());
  RawSocket later(port);
  EXPECT_FALSE(later.connected());
}

}  // namespace
}  // namespace olvex::shell
