// The loopback servers of the shell, the bridge and the HTTP listener, serve the launcher's own
// user alone: another user's connections are closed unanswered, however many, without pushing
// out a connection of the user's own that waits for its request, and with few log lines.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tcp_peer_owner.hpp"
#include "runtime/runtime.hpp"
#include "shell/bridge/bridge_server.hpp"
#include "shell/bridge/raw_socket.hpp"
#include "shell/http_listener.hpp"
#include "shell/shell_test_app.hpp"
#include "support/another_user.hpp"

namespace olvex::shell {
namespace {

using bridge::test::RawSocket;

// Long enough that the user's own connection, opened before the flood, still waits after it.
constexpr auto kPatient = std::chrono::seconds(60);

struct Running {
  std::uint16_t port = 0;
  // A request the server answers "200 OK" when its own user sends it.
  std::string request;
  // Text the log must never show.
  std::string secret;
  std::shared_ptr<void> server;
};

struct Server {
  const char* name;
  std::function<Running(runtime::Runtime&)> start;
};

Running start_listener(runtime::Runtime& runtime) {
  HttpListenerOptions options;
  options.request_timeout = kPatient;
  auto started = HttpListener::start(
      runtime,
      [](const PlainHttpRequest&) {
        PlainHttpResponse answer;
        answer.body = "served";
        return answer;
      },
      options);
  if (!started) {
    ADD_FAILURE() << started.error();
    return {};
  }
  std::shared_ptr<HttpListener> listener = std::move(*started);
  const std::uint16_t port = listener->port();
  return {port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n", {},
          listener};
}

Running start_bridge(runtime::Runtime& runtime) {
  bridge::BridgeOptions options;
  options.head_timeout = kPatient;
  auto started = bridge::Bridge::start(runtime, bridge::BridgeHost{}, options);
  if (!started) {
    ADD_FAILURE() << started.error();
    return {};
  }
  std::shared_ptr<bridge::Bridge> server = std::move(*started);
  const std::uint16_t port = server->port();
  const std::string secret = server->secret().reveal();
  // Another user who somehow holds the secret is refused all the same.
  return {port,
          "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + secret +
              "\r\nConnection: close\r\n\r\n",
          secret, server};
}

TEST(OwnUserServersTest, AnotherUsersConnectionsAreClosedUnansweredAndTheUsersOwnStillServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  const Server servers[] = {
      {"the HTTP listener", start_listener},
      {"the bridge", start_bridge},
  };
  // More than wait for their request at once (64 by default), so that a refused connection
  // that took a place among them would push out the user's own.
  constexpr std::size_t kFlood = 300;
  for (const Server& server : servers) {
    SCOPED_TRACE(server.name);
    auto runtime = test::make_runtime();
    const Running running = server.start(*runtime);
    ASSERT_NE(running.port, 0);
    RawSocket waiting(running.port);
    ASSERT_TRUE(waiting.connected());

    testing::internal::CaptureStderr();
    const auto closed = olvex::test::closed_unanswered_as_another_user(running.port, running.request, kFlood);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(closed, kFlood);

    // The user's own connection, open since before the flood, and a new one are both served.
    ASSERT_TRUE(waiting.send(running.request));
    EXPECT_TRUE(waiting.read_all().starts_with("HTTP/1.1 200 OK\r\n"));
    RawSocket fresh(running.port);
    ASSERT_TRUE(fresh.send(running.request));
    EXPECT_TRUE(fresh.read_all().starts_with("HTTP/1.1 200 OK\r\n"));

    // One line for each of the first refusals, the last saying that no more are written.
    std::size_t lines = 0;
    for (std::size_t at = log.find("Refused a connection to "); at != std::string::npos;
         at = log.find("Refused a connection to ", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, platform::kMaxLoggedRefusals) << log;
    EXPECT_NE(log.find(" from user 65534"), std::string::npos) << log;
    EXPECT_NE(log.find("later refusals of it are not logged"), std::string::npos) << log;
    if (!running.secret.empty()) {
      EXPECT_EQ(log.find(running.secret), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace olvex::shell
