// The shared loopback listener under clients that misbehave while another is being served: a
// client stalling mid-head or mid-body, a malformed request, an oversized head or body, and
// connections beyond the cap.

#include "shell/http_listener.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "shell/bridge/raw_socket.hpp"
#include "shell/shell_test_app.hpp"

namespace olvex::shell {
namespace {

using bridge::test::RawSocket;

// Runs a real listener on a loopback port with a handler that echoes what it was given, so a test
// can tell from the answer's text what the listener parsed.
class HttpListenerTest : public ::testing::Test {
 protected:
  // The fixture's timeout_ replaces any request_timeout in the options, so a test that needs
  // another limit sets timeout_ before calling this.
  void start(HttpListenerOptions options = {}) {
    options.request_timeout = timeout_;
    // The handler runs off the test's thread: it can sit in the /block loop while the test body
    // goes on. What the two share is therefore atomic or guarded by mutex_.
    auto started = HttpListener::start(*runtime_, [this](const PlainHttpRequest& request) {
      ++handled_;
      {
        // The lock ends with this inner scope, so a request held at /block does not keep mutex_
        // from others.
        std::lock_guard lock(mutex_);
        last_host_ = request.host;
      }
      if (request.target == "/block") {
        blocked_ = true;
        while (block_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        blocked_ = false;
      }
      PlainHttpResponse answer;
      answer.status = 200;
      answer.headers = {{"content-type", "text/plain"}};
      // Method, target and the number of body bytes received: a POST to /c with "abc" gives "POST
      // /c 3".
      answer.body = request.method + " " + request.target + " " + std::to_string(request.body.size()) +
                    (request.body_too_large ? " too large" : "");
      // The body stays filled in for HEAD; this flag tells the listener to announce its length
      // without sending it.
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
  // Connection: close makes the listener end the connection after its answer, which lets fetch
  // read to the end without using up its five seconds.
  static std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  }

  std::unique_ptr<runtime::Runtime> runtime_ = test::make_runtime();
  // Short enough that stalled clients are dropped well within the tests' five-second reads. Tests
  // whose idle connections must stay open raise it.
  std::chrono::milliseconds timeout_{500};
  std::atomic<int> handled_{0};
  // A request for /block is held in the handler while block_ is set (blocked_ says it is).
  std::atomic<bool> block_{false};
  std::atomic<bool> blocked_{false};
  std::mutex mutex_;
  std::string last_host_;
  // Declared last and so destroyed first, before the runtime it was started on and the members its
  // handler reaches through this.
  std::unique_ptr<HttpListener> listener_;
};

TEST_F(HttpListenerTest, AnswersKeepAliveRequestsInOrderAndHeadWithoutBody) {
  start();
  RawSocket socket(listener_->port());
  // All three requests go out in one send, so the listener must keep the bytes after each request
  // for the next one. Only the last asks for the connection to close.
  socket.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nHEAD /b HTTP/1.1\r\nHost: x\r\n\r\n"
              "POST /c HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
  const std::string all = socket.read_all(std::chrono::seconds(5));
  EXPECT_TRUE(socket.peer_closed());
  const auto first = all.find("GET /a 0");
  // The withheld body "HEAD /b 0" is nine bytes long, and the next status line must follow the
  // blank line directly. The POST answer is nine bytes too, but no further answer comes after its
  // head.
  const auto head = all.find("Content-Length: 9\r\n\r\nHTTP/1.1");
  const auto third = all.find("POST /c 3");
  EXPECT_NE(first, std::string::npos) << all;
  EXPECT_NE(head, std::string::npos) << "HEAD announces the length and sends no body: " << all;
  EXPECT_NE(third, std::string::npos) << all;
  EXPECT_EQ(all.find("HEAD /b"), std::string::npos);
}

TEST_F(HttpListenerTest, StallsAndMalformedRequestsHarmOnlyTheirOwnConnection) {
  start();
  // The blank line that ends the head never comes.
  RawSocket stalled_head(listener_->port());
  stalled_head.send("GET /slow HTTP/1.1\r\nHost: x\r\n");
  // The head is complete, but only 3 of the 100 announced bytes arrive.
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
  // Only /meanwhile was handled: a request reaches the handler once it is whole, not when its head
  // is.
  EXPECT_EQ(handled_.load(), 1);
}

TEST_F(HttpListenerTest, OversizedHeadsAndBodiesAreAnsweredThenClosed) {
  HttpListenerOptions options;
  options.max_body_bytes = 10;
  start(options);
  // The 17 KiB field alone exceeds the default limit on heads, which these options leave as it is.
  const std::string big_head = "GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(17 * 1024, 'a') + "\r\n\r\n";
  const std::string refused = fetch(big_head);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n")) << refused.substr(0, 80);
  EXPECT_EQ(handled_.load(), 0) << "the handler never sees it";

  // One byte over the limit of 10. Unlike an oversized head, this still reaches the handler, with
  // the body withheld (size 0) and body_too_large set. The connection closes although the client
  // did not ask for it.
  const std::string big_body = fetch("POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n" + std::string(11, 'b'));
  EXPECT_NE(big_body.find("POST /up 0 too large"), std::string::npos) << big_body;
  EXPECT_NE(big_body.find("Connection: close"), std::string::npos) << big_body;
  // Exactly 10 bytes pass, so the limit is inclusive.
  const std::string fits = fetch("POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" +
                                 std::string(10, 'b'));
  EXPECT_NE(fits.find("POST /up 10"), std::string::npos) << fits;
}

TEST_F(HttpListenerTest, TheOldestWaitingConnectionGivesWayAndBusyPlacesAreKept) {
  // Must outlast the five-second reads below; otherwise a silent connection closed by its timeout
  // would look like one that gave way.
  timeout_ = std::chrono::seconds(30);
  HttpListenerOptions options;
  options.max_waiting_connections = 2;
  options.max_busy_connections = 1;
  start(options);
  // Three silent where two may wait: the oldest is closed for the newest, with nothing said.
  RawSocket first(listener_->port());
  RawSocket second(listener_->port());
  RawSocket third(listener_->port());
  EXPECT_EQ(first.read_all(std::chrono::seconds(5)), "");
  EXPECT_TRUE(first.peer_closed());
  third.read_all(std::chrono::milliseconds(50));
  EXPECT_FALSE(third.peer_closed());
  // A client that sends its request at once is answered, and with keep-alive goes back to wait.
  RawSocket client(listener_->port());
  client.send("GET /now HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(client.read_until("GET /now 0", std::chrono::seconds(5)).find("GET /now 0"), std::string::npos);
  EXPECT_FALSE(client.peer_closed());
  // The same socket carries a second request, which shows that the connection was really kept.
  client.send("GET /again HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(client.read_all(std::chrono::seconds(5)).find("GET /again 0"), std::string::npos);

  // The one busy place is taken while its answer is made: the next whole request is told so.
  block_ = true;
  RawSocket busy(listener_->port());
  busy.send(get("/block"));
  // Waits up to five seconds (500 times 10 ms) for the handler to hold the request. Without this,
  // /meanwhile could take the only busy place first and be served.
  for (int i = 0; i < 500 && !blocked_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(blocked_.load());
  const std::string refused = fetch(get("/meanwhile"));
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refused;
  EXPECT_NE(refused.find("Too many connections."), std::string::npos) << refused;
  block_ = false;
  // The held answer is read to its end before /after is sent, so that its place has been given
  // back by then.
  EXPECT_NE(busy.read_all(std::chrono::seconds(5)).find("GET /block 0"), std::string::npos);
  EXPECT_NE(fetch(get("/after")).find("GET /after 0"), std::string::npos) << "a freed place is taken again";
}

// Framings that leave unknown where a request ends get 400 and the end of the connection; a
// request naming more than one host names none.
TEST_F(HttpListenerTest, MalformedFramingsAreAnswered400AndSeveralHostsNameNone) {
  start();
  // In turn: a negative length, two lengths that disagree, a chunk size that is not hexadecimal,
  // and a line that is no request. The third has a sound head and fails only when its body is
  // read.
  const std::string cases[] = {
      "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
      "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
      "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
      "NOT HTTP AT ALL\r\n\r\n",
  };
  for (const std::string& request : cases) {
    RawSocket socket(listener_->port());
    socket.send(request);
    const std::string answer = socket.read_all(std::chrono::seconds(5));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << request << "\n" << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_TRUE(socket.peer_closed()) << request;
  }
  EXPECT_EQ(handled_.load(), 0);

  // Both orders of the two hosts are tried, so neither a first-wins nor a last-wins rule would
  // pass.
  const std::pair<std::string, std::string> hosts[] = {
      {"Host: 127.0.0.1:1\r\n", "127.0.0.1:1"},
      {"Host: 127.0.0.1:1\r\nHost: evil.example\r\n", ""},
      {"Host: evil.example\r\nHost: 127.0.0.1:1\r\n", ""},
      {"", ""},
  };
  for (const auto& [lines, seen] : hosts) {
    fetch("GET /h HTTP/1.1\r\n" + lines + "Connection: close\r\n\r\n");
    std::lock_guard lock(mutex_);
    EXPECT_EQ(last_host_, seen) << lines;
  }
}

TEST_F(HttpListenerTest, StopClosesEveryConnectionAndWaits) {
  // With 30 seconds allowed, the close seen within the two-second read comes from stop() and not
  // from a timeout.
  timeout_ = std::chrono::seconds(30);
  start();
  RawSocket open(listener_->port());
  open.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  // Takes in the answer to /a, leaving the connection idle but open under keep-alive when stop()
  // comes.
  open.read_all(std::chrono::milliseconds(300));
  const std::uint16_t port = listener_->port();
  listener_->stop();
  open.read_all(std::chrono::seconds(2));
  EXPECT_TRUE(open.peer_closed());
  // A failed connection shows that the listening port is closed too, not just the connections it
  // had accepted.
  RawSocket later(port);
  EXPECT_FALSE(later.connected());
}

}  // namespace
}  // namespace olvex::shell
