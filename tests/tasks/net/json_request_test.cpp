#include "tasks/net/json_request.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "support/http/test_server.hpp"
#include "tasks/net/download_param.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::tasks::net {
namespace {

using namespace std::chrono_literals;
using test::http::Reply;
using test::http::TestServer;
using utils::url::Url;

Url url_of(const std::string& text) { return Url::parse(text).value(); }

// A runtime whose sleeps run in virtual time, a client on it, a loopback server and a logger
// of its own whose file the test reads.
class JsonRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/olvex-json-request-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    utils::logging::LoggerConfig config;
    config.log_file = dir_ / "run.log";
    ASSERT_TRUE(logger_.configure(std::move(config)));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  HttpClient client(ClientOptions options = {}) {
    options.routing = Routing{};
    auto built = HttpClient::build(runtime_->executor(), std::move(options));
    EXPECT_TRUE(built);
    return std::move(built).value();
  }

  JsonFetchOptions options() { return {.sleeper = &time_, .logger = &logger_}; }

  template <class T>
  utils::Result<T, std::string> fetch(std::vector<std::string> urls, std::uint64_t limit, JsonFetchOptions opts,
                                      HttpClient c) {
    std::vector<Url> candidates;
    for (const std::string& u : urls) candidates.push_back(url_of(u));
    auto joined = runtime_->block_on(fetch_json_with_fallback<T>(std::move(c), std::move(candidates), limit, opts));
    EXPECT_TRUE(joined);
    return std::move(joined).value();
  }
  template <class T = json::Value>
  utils::Result<T, std::string> fetch(std::vector<std::string> urls, std::uint64_t limit) {
    return fetch<T>(std::move(urls), limit, options(), client());
  }

  std::chrono::seconds waited() const {
    return std::chrono::duration_cast<std::chrono::seconds>(time_.now() - runtime::VirtualTime::start_time());
  }

  std::vector<std::string> warnings() const {
    std::ifstream in(dir_ / "run.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.find("[WARN]") != std::string::npos) lines.push_back(line.substr(line.find("[WARN]") + 7));
    }
    return lines;
  }

  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  runtime::VirtualTime time_{*runtime_};
  std::filesystem::path dir_;
  utils::logging::Logger logger_;
  TestServer server_;
};

TEST_F(JsonRequestTest, FirstGoodAnswerIsTheResult) {
  server_.route("/v.json", test::http::json_reply(R"({"id":"1.20.1","n":[1,2]} )"));
  auto got = fetch({server_.url("/v.json")}, 3);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->find("id")->as_string(), "1.20.1");
  EXPECT_EQ(server_.request_count("/v.json"), 1u);
  EXPECT_EQ(waited(), 0s);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(JsonRequestTest, OneFailingCandidateIsTriedUpToTheLimitWithGrowingPauses) {
  server_.route("/missing.json", test::http::status_reply(404));
  const std::string url = server_.url("/missing.json");
  auto got = fetch({url}, 10);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "HTTP status client error (404 Not Found) for url (" + url + ")");
  EXPECT_EQ(server_.request_count("/missing.json"), 10u);
  // 1 + 2 + 3 + 4 + 5 * 5: no pause after the last attempt.
  EXPECT_EQ(waited(), 35s);
  const auto lines = warnings();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines.front(), "JSON request failed (attempt 1/10 from " + url + "); retrying with another source");
  EXPECT_EQ(lines.back(), "JSON request failed (attempt 9/10 from " + url + "); retrying with another source");
}

TEST_F(JsonRequestTest, CandidatesAlternateAndTheLastFailureIsReported) {
  server_.route("/a.json", test::http::status_reply(503, "Busy Right Now"));
  server_.route("/b.json", test::http::json_reply("{\"x\":"));
  const std::string a = server_.url("/a.json");
  const std::string b = server_.url("/b.json");
  auto got = fetch({a, b}, 4);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "error decoding response body for url (" + b + ")");
  EXPECT_EQ(server_.request_count("/a.json"), 2u);
  EXPECT_EQ(server_.request_count("/b.json"), 2u);
  std::vector<std::string> order;
  for (const auto& r : server_.requests()) order.push_back(r.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/a.json", "/b.json", "/a.json", "/b.json"}));
  EXPECT_EQ(waited(), 6s);

  auto only_a = fetch({a}, 1);
  ASSERT_FALSE(only_a);
  EXPECT_EQ(only_a.error(), "HTTP status server error (503 Busy Right Now) for url (" + a + ")");
}

TEST_F(JsonRequestTest, FallsBackToTheNextSourceAfterOnePause) {
  server_.route("/down.json", test::http::status_reply(500));
  server_.route("/up.json", test::http::json_reply(R"({"ok":true})"));
  auto got = fetch({server_.url("/down.json"), server_.url("/up.json")}, 10);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->find("ok")->as_bool());
  EXPECT_EQ(waited(), 1s);
  EXPECT_EQ(warnings().size(), 1u);
}

TEST_F(JsonRequestTest, BodiesThatAreNotOneJsonTextOfTheTypeFail) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"trailing text", R"({"src":"https://a.example/x","dest":"x"} x)"},
      {"two values", R"({"src":"https://a.example/x","dest":"x"}{})"},
      {"cut short", R"({"src":"https://a.example/x")"},
      {"empty", ""},
      {"another shape", R"(["https://a.example/x"])"},
      {"a required key missing", R"({"dest":"x"})"},
      {"not UTF-8", "{\"src\":\"https://a.example/x\",\"dest\":\"\xff\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/p.json", test::http::json_reply(c.body));
    auto got = fetch<DownloadParam>({server_.url("/p.json")}, 1, options(), client());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().rfind("error decoding response body for url (" + server_.url("/p.json") + ")", 0), 0u)
        << got.error();
  }
  server_.route("/p.json", test::http::json_reply(" {\"src\":\"https://a.example/x\",\"dest\":\"x\"}\r\n\t "));
  auto good = fetch<DownloadParam>({server_.url("/p.json")}, 1, options(), client());
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->src.text(), "https://a.example/x");
}

TEST_F(JsonRequestTest, NoCandidateFailsAtOnceAndLimitZeroMeansOneAttempt) {
  auto none = fetch({}, 10);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no download source available");

  server_.route("/gone.json", test::http::status_reply(410));
  auto once = fetch({server_.url("/gone.json")}, 0);
  ASSERT_FALSE(once);
  EXPECT_EQ(server_.request_count("/gone.json"), 1u);
  EXPECT_EQ(waited(), 0s);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(JsonRequestTest, AStalledFirstSourceGivesWayToTheNext) {
  server_.route("/stalled.json", Reply{.body = "{}", .head_delay = 3s});
  server_.route("/fast.json", test::http::json_reply(R"({"from":"fast"})"));
  ClientOptions slow_limits;
  slow_limits.read_timeout = 200ms;
  auto got = fetch<json::Value>({server_.url("/stalled.json"), server_.url("/fast.json")}, 10, options(),
                                client(std::move(slow_limits)));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->find("from")->as_string(), "fast");
  EXPECT_EQ(waited(), 1s);
}

TEST_F(JsonRequestTest, BodiesOverTheCapAndDeadPortsFailTheAttempt) {
  server_.route("/big.json", test::http::json_reply("[" + std::string(4096, ' ') + "]"));
  JsonFetchOptions capped = options();
  capped.body_limit = 1024;
  auto big = fetch<json::Value>({server_.url("/big.json")}, 1, capped, client());
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().find(server_.url("/big.json")), std::string::npos) << big.error();

  TestServer closed;
  const std::string dead = closed.url("/x.json");
  closed.stop();
  auto refused = fetch({dead}, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "error sending request for url (" + dead + ")");
}

TEST_F(JsonRequestTest, CredentialsInACandidateNeverReachTheLog) {
  server_.route("/private.json", test::http::status_reply(401));
  const std::string secret_url = "http://reader:s3cret@127.0.0.1:" + std::to_string(server_.port()) + "/private.json";
  auto got = fetch({secret_url}, 2);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().find("s3cret"), std::string::npos) << got.error();
  const auto lines = warnings();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("s3cret"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(server_.url("/private.json")), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace olvex::tasks::net
