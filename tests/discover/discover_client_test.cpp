// The retry layer of the discover client in virtual time against a loopback server: what is
// retried, how long, the waits drawn and the warning records.
#include "discover/discover_client.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::discover {
namespace {

using namespace std::chrono_literals;
using test::http::Reply;
using test::http::TestServer;

// The client waits on time_ and logs through logger_, so a test reads the total wait from the
// virtual clock and the number of retries from the log file, without real waiting.
class DiscoverClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utils::logging::LoggerConfig config;
    config.log_file = dir_.path() / "run.log";
    ASSERT_TRUE(logger_.configure(std::move(config)));
  }

  // The factor scales every wait and stands where a random draw would be, which makes the waits
  // exact. The client keeps pointers to time_ and logger_, so it must not outlive the fixture.
  DiscoverClient client(double factor = 0.5) {
    tasks::net::ClientOptions options;
    options.routing = tasks::net::Routing{};
    options.connect_timeout = 2s;
    auto built = tasks::net::HttpClient::build(runtime_->executor(), std::move(options));
    EXPECT_TRUE(built);
    return DiscoverClient(std::move(built).value(),
                          RetryTimekeeping{&time_, &time_, [factor] { return factor; }, &logger_});
  }

  // The final status, or 0 for a transport failure.
  int get(const DiscoverClient& c, const std::string& url) {
    // Client and URL are taken by value so that the coroutine frame owns them across the co_await.
    auto body = [](DiscoverClient c, std::string url) -> boost::asio::awaitable<int> {
      auto response = co_await c.get(url);
      co_return response ? response->status() : 0;
    };
    return runtime_->block_on(body(c, url)).value();
  }

  std::vector<std::string> warnings() const {
    std::ifstream in(dir_.path() / "run.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.find("[WARN]") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  // Counts from the start of virtual time, so it sums the waits of all requests made so far in the
  // test.
  runtime::Duration waited() const { return time_.now() - runtime::VirtualTime::start_time(); }

  test::TempDir dir_;
  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  // Refers to *runtime_, so it has to stay declared after it.
  runtime::VirtualTime time_{*runtime_};
  utils::logging::Logger logger_;
  TestServer server_;
};

TEST_F(DiscoverClientTest, FiveTransientAnswersThenSuccess) {
  server_.route("/feed", test::http::sequence({test::http::status_reply(503), test::http::status_reply(503),
                                               test::http::status_reply(503), test::http::status_reply(503),
                                               test::http::status_reply(503), test::http::status_reply(200)}));
  EXPECT_EQ(get(client(), server_.url("/feed")), 200);
  const auto lines = warnings();
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Retries are numbered from 0: the first warning says #0 and the fifth #4.
    EXPECT_NE(lines[i].find("Retry attempt #" + std::to_string(i) + ". Sleeping "), std::string::npos) << lines[i];
  }
  // Half of 1, 2, 4, 8 and 16 seconds.
  EXPECT_EQ(waited(), std::chrono::duration_cast<runtime::Duration>(15.5s));
}

TEST_F(DiscoverClientTest, WhatIsNotRetried) {
  server_.route("/missing", test::http::status_reply(404));
  server_.route("/teapot", test::http::status_reply(418));
  EXPECT_EQ(get(client(), server_.url("/missing")), 404);
  EXPECT_EQ(get(client(), server_.url("/teapot")), 418);
  // A malformed URL also ends as 0, like a transport failure, but it is given up at once: there is
  // no warning and no wait.
  EXPECT_EQ(get(client(), "not a url"), 0);
  EXPECT_EQ(server_.request_count("/missing"), 1u);
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(waited(), runtime::Duration::zero());
}

// A 403 is retried, unlike the 404 and 418 above, and when the time is used up the caller still
// gets the last 403 instead of an error.
TEST_F(DiscoverClientTest, AForbiddenSourceIsRetriedForTheHour) {
  server_.route("/forbidden", test::http::status_reply(403));
  EXPECT_EQ(get(client(0.999), server_.url("/forbidden")), 403);
  // No new wait begins after the hour; the last may end after it.
  EXPECT_GE(waited(), runtime::Duration(1h));
  EXPECT_LT(waited(), runtime::Duration(1h + 30min));
  const std::size_t attempts = server_.request_count("/forbidden");
  // Every attempt but the last is followed by one warning, so the attempts outnumber the warnings
  // by one.
  EXPECT_EQ(warnings().size() + 1, attempts);
  // 1 + 2 + ... + 1024 s, then 30-minute intervals: 13 or so attempts, never hundreds.
  EXPECT_GT(attempts, 10u);
  EXPECT_LT(attempts, 20u);
}

TEST_F(DiscoverClientTest, AnUnreachableHostIsRetriedToo) {
  std::uint16_t closed = 0;
  {
    // The inner server only supplies a port number. Once it is destroyed nothing of this test
    // listens there, so connecting fails.
    TestServer gone;
    closed = gone.port();
  }
  EXPECT_EQ(get(client(0.999), "http://127.0.0.1:" + std::to_string(closed) + "/x"), 0);
  EXPECT_GE(waited(), runtime::Duration(1h));
  // The eleven doubling waits from 1 to 1024 s come to 2047 s times 0.999, about 2045 s, still
  // inside the hour. The twelfth, about 1800 s, passes 3600 s, and no further one begins.
  EXPECT_EQ(warnings().size(), 12u);
}

// The wait is 2^n seconds, at most 30 minutes, scaled by the factor. Retry 11 would be 2048 s and
// is held at 1800 s; UINT32_MAX checks that a huge exponent reaches the cap too instead of
// overflowing.
TEST(RetryWait, IntervalsAndCaps) {
  EXPECT_EQ(retry_wait(0, 0.5), std::chrono::duration_cast<runtime::Duration>(500ms));
  EXPECT_EQ(retry_wait(3, 1.0), runtime::Duration(8s));
  EXPECT_EQ(retry_wait(11, 1.0), runtime::Duration(30min));
  EXPECT_EQ(retry_wait(UINT32_MAX, 1.0), runtime::Duration(30min));
  EXPECT_EQ(retry_wait(40, 0.0), runtime::Duration::zero());
}

// A bare "?" gets no "&" after it, and a fragment stays at the end, because anything behind "#" is
// not sent to the server.
TEST(WithQuery, AppendsToWhateverQueryThereIs) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://a.example/news", "https://a.example/news?pageSize=0"},
      {"https://a.example/news?lang=zh", "https://a.example/news?lang=zh&pageSize=0"},
      {"https://a.example/news?", "https://a.example/news?pageSize=0"},
      {"https://a.example/news#top", "https://a.example/news?pageSize=0#top"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(with_query(url, {{"pageSize", "0"}}), expected);
}

}  // namespace
}  // namespace olvex::discover
