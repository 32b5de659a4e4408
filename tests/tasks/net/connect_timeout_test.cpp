#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/http/async_runner.hpp"
#include "tasks/net/client.hpp"

namespace olvex::tasks::net {
namespace {

using namespace std::chrono_literals;

// A loopback listener that never accepts and whose accept queue is full: the kernel drops
// every further SYN, so a new connect hangs as it would towards a silent host.
class FullBacklog {
 public:
  FullBacklog() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 0) != 0) {
      return;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Connects complete (the handshake is done by the kernel) until the queue is full; the
    // first one that does not complete shows that it is.
    for (int i = 0; i < 64 && !full_; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      fillers_.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
      pollfd watch{fd, POLLOUT, 0};
      if (::poll(&watch, 1, 300) == 0) full_ = true;
    }
  }
  ~FullBacklog() {
    for (const int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;

  bool full() const noexcept { return full_; }
  std::uint16_t port() const noexcept { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  bool full_ = false;
  std::vector<int> fillers_;
};

TEST(ConnectTimeout, AConnectThatHangsFailsAfterTheConnectLimit) {
  FullBacklog backlog;
  if (!backlog.full()) GTEST_SKIP() << "the kernel kept accepting handshakes on a full backlog";

  test::http::AsyncRunner runner;
  ClientOptions options;
  options.routing = Routing{};
  options.connect_timeout = 300ms;
  // Far beyond the connect limit, so only the connect limit can end the wait.
  options.read_timeout = 30s;
  HttpClient client = HttpClient::build(runner.executor(), std::move(options)).value();

  const std::string url = "http://127.0.0.1:" + std::to_string(backlog.port()) + "/x";
  const auto started = std::chrono::steady_clock::now();
  const std::optional<HttpError> error =
      runner.run([](HttpClient c, std::string u) -> boost::asio::awaitable<std::optional<HttpError>> {
        Request request = Request::get(utils::url::Url::parse(u).value());
        auto response = co_await c.send(std::move(request));
        if (response) co_return std::nullopt;
        co_return response.error();
      }(client, url));
  const auto elapsed = std::chrono::steady_clock::now() - started;

  ASSERT_TRUE(error) << "the request went through";
  EXPECT_TRUE(error->timed_out) << describe_http_error(*error);
  EXPECT_EQ(error->to_string(), "error sending request for url (" + url + ")");
  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 5s);
}

}  // namespace
}  // namespace olvex::tasks::net
