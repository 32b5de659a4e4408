#include "tasks/download/download_request.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/http/test_server.hpp"
#include "tasks/download/download_test_support.hpp"

namespace olvex::tasks::download {
namespace {

using namespace std::chrono_literals;
using olvex::test::http::RecordedRequest;
using olvex::test::http::redirect_reply;
using olvex::test::http::Reply;
using olvex::test::http::TestServer;
using test::run;
using utils::url::Url;

Url url_of(const std::string& text) { return Url::parse(text).value(); }

net::DownloadParam param_with_headers(std::vector<std::pair<std::string, std::string>> headers) {
  net::DownloadParam param;
  param.src = url_of("https://files.example/a.jar");
  param.dest = "a.jar";
  net::DownloadHeaders map;
  for (auto& [name, value] : headers) map.insert_or_assign(name, value);
  param.custom_headers = std::move(map);
  return param;
}

std::optional<std::string> header_of(const net::Request& request, std::string_view name) {
  auto value = request.headers().get(name);
  return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

TEST(BuildDownloadRequestTest, RangeCustomHeadersAndReferer) {
  const net::DownloadParam param = param_with_headers(
      {{"Authorization", "Bearer t"}, {"X-Token", "v"}, {"Bad Name", "x"}, {"X-Broken", "a\r\nInjected: 1"}});
  net::Request first = build_download_request(url_of("https://files.example/a.jar"), 4096, param, std::nullopt, false);
  EXPECT_EQ(header_of(first, "Range"), "bytes=4096-");
  EXPECT_EQ(header_of(first, "Authorization"), "Bearer t");
  EXPECT_EQ(header_of(first, "X-Token"), "v");
  EXPECT_FALSE(first.headers().contains("Bad Name"));
  EXPECT_FALSE(first.headers().contains("X-Broken"));
  EXPECT_FALSE(first.headers().contains("Injected"));
  EXPECT_FALSE(first.headers().contains("Referer"));
  EXPECT_FALSE(first.invalid_reason());

  net::Request fresh = build_download_request(url_of("https://files.example/a.jar"), 0, param, std::nullopt, false);
  EXPECT_FALSE(fresh.headers().contains("Range"));

  const Url previous = url_of("https://user:secret@mirror.example/files/a.jar#part");
  net::Request hop = build_download_request(url_of("https://cdn.example/a.jar"), 0, param, previous, true);
  EXPECT_EQ(header_of(hop, "Referer"), "https://mirror.example/files/a.jar");
  EXPECT_FALSE(hop.headers().contains("Authorization"));
  EXPECT_EQ(header_of(hop, "X-Token"), "v");

  net::Request down = build_download_request(url_of("http://cdn.example/a.jar"), 0, param, previous, true);
  EXPECT_FALSE(down.headers().contains("Referer"));
}

TEST(FormatElapsedTest, WritesTheLargestFittingUnit) {
  EXPECT_EQ(format_elapsed(1500ms), "1.5s");
  EXPECT_EQ(format_elapsed(2s), "2s");
  EXPECT_EQ(format_elapsed(12250us), "12.25ms");
  EXPECT_EQ(format_elapsed(3us), "3µs");
  EXPECT_EQ(format_elapsed(999ns), "999ns");
  EXPECT_EQ(format_elapsed(0ns), "0ns");
}

// Every host of the tests reaches the one loopback server, which tells them apart by the
// Host header and the path.
class DownloadHopsTest : public ::testing::Test {
 protected:
  net::HttpClient make_client(bool follow) {
    net::ClientOptions options;
    options.routing = net::Routing{{"::127.0.0.1:" + std::to_string(server_.port())}, std::nullopt};
    options.follow_redirects = follow;
    options.read_timeout = 10s;
    return net::HttpClient::build(test::test_runtime().executor(), std::move(options)).value();
  }
  DownloadClients clients() { return DownloadClients{make_client(true), make_client(false)}; }

  AttemptResult<DownloadResponse> follow(const std::string& source, std::int64_t start = 0,
                                         net::DownloadParam param = param_with_headers({})) {
    return run(follow_download_hops(clients(), url_of(source), start, std::move(param)));
  }
  std::vector<std::string> hosts_and_paths() {
    std::vector<std::string> out;
    for (const RecordedRequest& r : server_.requests()) out.push_back(r.host() + r.path);
    return out;
  }
  static std::size_t free_slots() { return mirror_download_slots()->available_permits(); }

  TestServer server_;
};

TEST_F(DownloadHopsTest, AnOrdinarySourceGoesOutOnceOnThePlainClient) {
  server_.route("/a.jar", redirect_reply(302, "http://mod.mcimirror.top/files/a.jar"));
  server_.route("/files/a.jar", Reply{.body = "jar"});
  auto got = follow("http://files.example/a.jar");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->response.status(), 200);
  EXPECT_FALSE(got->slot);
  EXPECT_EQ(free_slots(), kMirrorDownloadSlots);
  // The plain client followed the redirect to the mirror itself: no slot was taken for it.
  EXPECT_EQ(hosts_and_paths(), (std::vector<std::string>{"files.example/a.jar", "mod.mcimirror.top/files/a.jar"}));
  EXPECT_FALSE(server_.requests()[0].header("Range"));
}

TEST_F(DownloadHopsTest, TheMirrorKeepsItsSlotOnlyWhileItServesTheBody) {
  server_.route("/files/cdn.jar", redirect_reply(302, "http://cdn.example/real/cdn.jar"));
  server_.route("/real/cdn.jar", Reply{.body = "from cdn"});
  server_.route("/files/self.jar", Reply{.body = "from mirror"});

  auto redirected = follow("http://mod.mcimirror.top/files/cdn.jar");
  ASSERT_TRUE(redirected) << redirected.error().message;
  EXPECT_FALSE(redirected->slot);
  EXPECT_EQ(free_slots(), kMirrorDownloadSlots);
  EXPECT_EQ(redirected->response.url().text(), "http://cdn.example/real/cdn.jar");
  EXPECT_EQ(server_.requests()[1].header("Referer"), "http://mod.mcimirror.top/files/cdn.jar");

  auto served = follow("http://mod.mcimirror.top/files/self.jar");
  ASSERT_TRUE(served) << served.error().message;
  EXPECT_TRUE(served->slot);
  EXPECT_EQ(free_slots(), kMirrorDownloadSlots - 1);
  served->slot.reset();
  EXPECT_EQ(free_slots(), kMirrorDownloadSlots);
}

TEST_F(DownloadHopsTest, AFifthMirrorTransferWaitsForASlot) {
  server_.route("*", Reply{.body = "body"});
  std::vector<DownloadResponse> holding;
  for (int i = 0; i < 4; ++i) {
    auto got = follow("http://mod.mcimirror.top/files/" + std::to_string(i));
    ASSERT_TRUE(got);
    holding.push_back(std::move(got).value());
  }
  EXPECT_EQ(free_slots(), 0u);
  auto fifth = test::test_runtime().spawn(
      follow_download_hops(clients(), url_of("http://mod.mcimirror.top/files/4"), 0, param_with_headers({})));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fifth.is_finished());
  EXPECT_EQ(server_.requests().size(), 4u);
  holding.erase(holding.begin());
  auto done = std::move(fifth).wait();
  ASSERT_TRUE(done);
  ASSERT_TRUE(*done);
  EXPECT_TRUE((*done)->slot);
  EXPECT_EQ(server_.requests().size(), 5u);
  holding.clear();
  done->value().slot.reset();
  EXPECT_EQ(free_slots(), kMirrorDownloadSlots);
}

TEST_F(DownloadHopsTest, FollowsTenRedirectsAndRefusesTheEleventh) {
  for (int i = 0; i < 11; ++i) {
    server_.route("/hop" + std::to_string(i), redirect_reply(307, "/hop" + std::to_string(i + 1)));
  }
  server_.route("/hop10", Reply{.body = "end"});
  auto ten = follow("http://mod.mcimirror.top/hop0", 4096);
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->response.status(), 200);
  EXPECT_EQ(server_.requests().size(), 11u);
  for (const RecordedRequest& r : server_.requests()) EXPECT_EQ(r.header("Range"), "bytes=4096-") << r.path;
  ten->slot.reset();

  server_.clear_requests();
  server_.route("/hop10", redirect_reply(302, "/hop11"));
  auto eleven = follow("http://mod.mcimirror.top/hop0");
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error(), (DownloadAttemptError{"too many redirects for url (http://mod.mcimirror.top/hop0)", false,
                                                  RetryAction::Retry}));
  EXPECT_EQ(server_.requests().size(), 11u);
  EXPECT_EQ(free_slots(), kMirrorDownloadSlots);
}

TEST_F(DownloadHopsTest, ARedirectThatCannotBeFollowedIsTheFinalResponse) {
  server_.route("/ftp", redirect_reply(302, "ftp://files.example/a.jar"));
  server_.route("/none", Reply{.status = 302});
  server_.route("/high", redirect_reply(302, "/caf\xC3\xA9"));
  server_.route("/relative", redirect_reply(301, "/files/target.jar"));
  server_.route("/files/target.jar", Reply{.body = "t"});
  for (const char* path : {"/ftp", "/none", "/high"}) {
    auto got = follow(std::string("http://mod.mcimirror.top") + path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(got->response.status(), 302) << path;
  }
  auto relative = follow("http://mod.mcimirror.top/relative");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->response.status(), 200);
  EXPECT_EQ(relative->response.url().text(), "http://mod.mcimirror.top/files/target.jar");
}

TEST_F(DownloadHopsTest, SensitiveHeadersStopOnceTheHopsLeaveTheHost) {
  server_.route("/files/start", redirect_reply(302, "http://mod.mcimirror.top:80/files/same"));
  server_.route("/files/same", redirect_reply(302, "http://cdn.example/elsewhere"));
  server_.route("/elsewhere", redirect_reply(302, "http://mod.mcimirror.top/files/back"));
  server_.route("/files/back", Reply{.body = "b"});
  auto got = follow("http://mod.mcimirror.top/files/start", 0,
                    param_with_headers({{"authorization", "Bearer secret"}, {"Cookie", "c=1"}, {"X-Plain", "p"}}));
  ASSERT_TRUE(got) << got.error().message;
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The same host and effective port keeps them; another host drops them for the rest.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer secret");
  EXPECT_EQ(requests[1].header("Cookie"), "c=1");
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_FALSE(requests[i].header("Authorization")) << i;
    EXPECT_FALSE(requests[i].header("Cookie")) << i;
    EXPECT_EQ(requests[i].header("X-Plain"), "p") << i;
  }
  EXPECT_EQ(requests[2].header("Referer"), "http://mod.mcimirror.top/files/same");
}

TEST_F(DownloadHopsTest, ARedirectLoopOnThePlainPathIsARetry) {
  server_.route("/loop", redirect_reply(302, "/loop"));
  auto got = follow("http://files.example/loop");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().action, RetryAction::Retry);
  EXPECT_EQ(got.error().message, "error following redirect for url (http://files.example/loop): too many redirects");
  EXPECT_EQ(server_.requests().size(), 11u);
}

TEST_F(DownloadHopsTest, ClientErrorsCarryTheirVerdict) {
  TestServer gone;
  const std::string url = gone.url("/a.jar");
  gone.stop();
  net::ClientOptions options;
  options.routing = net::Routing{};
  auto plain = net::HttpClient::build(test::test_runtime().executor(), options).value();
  auto refused = run(send_download_request(plain, net::Request::get(url_of(url))));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().action, RetryAction::Retry);
  EXPECT_EQ(refused.error().message.rfind("error sending request for url (" + url + "): ", 0), 0u)
      << refused.error().message;

  options.https_only = true;
  auto strict = net::HttpClient::build(test::test_runtime().executor(), options).value();
  auto invalid = run(send_download_request(strict, net::Request::get(url_of(url))));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().action, RetryAction::Abort);
  EXPECT_EQ(invalid.error().message, "builder error for url (" + url + "): URL scheme is not allowed");
}

}  // namespace
}  // namespace olvex::tasks::download
