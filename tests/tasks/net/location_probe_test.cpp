#include "tasks/net/location_probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/http/async_runner.hpp"
#include "support/http/test_server.hpp"

namespace olvex::tasks::net {
namespace {

using namespace std::chrono_literals;
using test::http::AsyncRunner;
using test::http::Reply;
using test::http::TestServer;
using utils::url::Url;

TEST(LocationProbe, ReadsTheFirstLocLineOfATracePage) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"fl=1f\nh=example.com\nip=203.0.113.5\nloc=CN\ntls=TLSv1.3\n", "CN"},
      {"fl=1f\r\nloc=  US \r\nloc=CN\r\n", "US"},
      {"loc=", ""},
      {"loc=DE", "DE"},
      {"colo=HKG\nsliver=none\n", std::nullopt},
      {"", std::nullopt},
      {" loc=CN\nLOC=CN\nxloc=CN", std::nullopt},
      {"a=b\n\nloc=JP=x\n", "JP"},
      {"loc=CN=extra", "CN"},
      {"loc=\xC2\xA0" "CN" "\xE3\x80\x80\n", "CN"},
  };
  for (const auto& [page, expected] : cases) {
    SCOPED_TRACE(page);
    EXPECT_EQ(location_from_trace(page), expected);
  }
}

TEST(LocationProbe, BothProbesRunAtOnceAndAnswerInRequestOrder) {
  // Each trace page answers only once both requests have arrived, so probes that ran one after
  // the other would see "alone".
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  const auto together = [&](const std::string& loc) {
    return [&, loc](const test::http::RecordedRequest&) {
      std::unique_lock lock(mutex);
      ++waiting;
      arrived.notify_all();
      const bool both = arrived.wait_for(lock, 5s, [&] { return waiting >= 2; });
      return Reply{.body = "h=x\nloc=" + (both ? loc : std::string("alone")) + "\n"};
    };
  };
  TestServer server;
  server.route("/one/cdn-cgi/trace", together("CN"));
  server.route("/two/cdn-cgi/trace", together("US"));

  AsyncRunner runner;
  ClientOptions options;
  options.routing = Routing{};
  HttpClient client = HttpClient::build(runner.executor(), std::move(options)).value();
  auto [first, second] = runner.run(join_requests(client, Request::get(Url::parse(server.url("/one/cdn-cgi/trace")).value()),
                                                  Request::get(Url::parse(server.url("/two/cdn-cgi/trace")).value())));
  EXPECT_EQ(first, "CN");
  EXPECT_EQ(second, "US");
}

TEST(LocationProbe, FailuresGiveNothingAndTheStatusIsNotChecked) {
  TestServer server;
  server.route("/error", test::http::status_reply(500, {}, "loc=SG\n"));
  server.route("/plain", Reply{.body = "no location here"});
  TestServer closed;
  const std::string dead = closed.url("/trace");
  closed.stop();

  AsyncRunner runner;
  ClientOptions options;
  options.routing = Routing{};
  HttpClient client = HttpClient::build(runner.executor(), std::move(options)).value();
  auto [error_page, plain] = runner.run(join_requests(client, Request::get(Url::parse(server.url("/error")).value()),
                                                      Request::get(Url::parse(server.url("/plain")).value())));
  EXPECT_EQ(error_page, "SG");
  EXPECT_EQ(plain, std::nullopt);

  auto [refused, missing] = runner.run(join_requests(client, Request::get(Url::parse(dead).value()),
                                                     Request::get(Url::parse(server.url("/nowhere")).value())));
  EXPECT_EQ(refused, std::nullopt);
  EXPECT_EQ(missing, std::nullopt);
}

}  // namespace
}  // namespace olvex::tasks::net
