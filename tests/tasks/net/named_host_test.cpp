// Requests to a loopback server reached by a host name, so that every new client's first
// connection comes right after curl's resolver thread has answered and closed its own
// descriptors: the connection's socket then often gets the number one of those had.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/http/async_runner.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_name.hpp"
#include "tasks/net/client.hpp"

namespace olvex::tasks::net {
namespace {

using namespace std::chrono_literals;
using test::http::AsyncRunner;
using test::http::Reply;
using test::http::TestServer;

boost::asio::awaitable<std::string> fetch(HttpClient client, utils::url::Url url) {
  auto response = co_await client.send(Request::get(url));
  if (!response) co_return "error: " + describe_http_error(response.error());
  auto body = co_await response->read_all(1 << 20);
  if (!body) co_return "error: " + describe_http_error(body.error());
  co_return std::move(body).value();
}

TEST(NamedHostTest, TheFirstConnectionAfterALookupIsServed) {
  const olvex::test::LoopbackName loopback = olvex::test::loopback_host_name();
  if (!loopback.name) GTEST_SKIP() << loopback.why;
  TestServer server;
  Reply hello;
  hello.body = "hello";
  server.route("/hello", hello);
  AsyncRunner runner;
  const auto url = utils::url::Url::parse("http://" + *loopback.name + ":" + std::to_string(server.port()) + "/hello");
  ASSERT_TRUE(url);
  // A client of its own for each round: a fresh multi handle has no name cached, so each
  // round's first request goes through a lookup. A watch left on a closed descriptor made
  // such a connection wait for its time-out.
  for (int round = 0; round < 8; ++round) {
    ClientOptions options;
    options.routing = Routing{};
    options.connect_timeout = 5s;
    options.read_timeout = 5s;
    auto client = HttpClient::build(runner.executor(), std::move(options));
    ASSERT_TRUE(client);
    for (int request = 0; request < 2; ++request) {
      EXPECT_EQ(runner.run(fetch(*client, *url)), "hello") << "round " << round << ", request " << request;
    }
  }
}

}  // namespace
}  // namespace olvex::tasks::net
