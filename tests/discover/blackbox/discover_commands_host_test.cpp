// The discover commands through `olvex host`: sources set with update_launcher_config in the
// same session (every start resets them to the default), then described, paged and merged from
// a loopback TLS server standing in for the community web service and a news source; and the
// community server list with its failure sentences.
#include <gtest/gtest.h>

#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::discover {
namespace {

using namespace test::http;

// A 200 answer with this body.
Reply body_reply(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  return reply;
}

constexpr const char* kCommunityHost = "community.kelm.example";
constexpr const char* kNewsHost = "news.example.org";

// Hours come from i % 24, so times do not follow item numbers all the way: n1 to n23 run from
// 01:00 to 23:00, n24 falls back to hour 0 and n30 to hour 6. The page tests rely on n1 to n12
// rising by one hour each.
std::string thirty_items() {
  std::string doc = "<rss><channel><title>Thirty</title>";
  for (int i = 1; i <= 30; ++i) {
    doc += "<item><title>n" + std::to_string(i) + "</title><link>https://news.example.org/" + std::to_string(i) +
           "</link><pubDate>Wed, 01 May 2024 " + (i < 10 ? "0" : "") + std::to_string(i % 24) + ":00:00 +0000</pubDate></item>";
  }
  return doc + "</channel></rss>";
}

// Runs the host against one TLS server that answers for both names. The members are built in
// declaration order: the server takes a pointer to ca_, and the host needs the server's port and
// the certificate file, so it is created last.
class DiscoverHostTest : public ::testing::Test {
 protected:
  DiscoverHostTest() : server_(TestServer::Options{"127.0.0.1", 0, &ca_, {kCommunityHost, kNewsHost}}) {
    const std::string port = std::to_string(server_.port());
    test::HostDriver::Options options;
    // Each entry maps host:443 to the loopback port, so the tests can use ordinary https URLs
    // without a port. The port is known only once server_ has been constructed.
    options.env = {{"OLVEX_CONNECT_TO", std::string(kCommunityHost) + ":443:127.0.0.1:" + port + "," + kNewsHost +
                                            ":443:127.0.0.1:" + port},
                   {"OLVEX_CA_FILE", ca_.write_certificate(dir_.path() / "ca.pem").string()}};
    host_ = std::make_unique<test::HostDriver>(options);
  }

  // The endpoint list travels as a string that itself holds JSON, an array of [url, flag] pairs,
  // not as a nested array. A failed ASSERT here leaves only this helper; the calling test goes on.
  void set_sources(const std::string& list_json) {
    auto set = host_->call("update_launcher_config",
                           json::Value::object({{"keyPath", json::Value("discoverSourceEndpoints")}, {"value", json::Value(list_json)}}));
    ASSERT_TRUE(set.ok) << json::to_compact_string(set.value);
  }

  test::TempDir dir_;
  TestCertificateAuthority ca_;
  TestServer server_;
  // Declared last so that it is destroyed first, while the server and the directory with the CA
  // file still exist.
  std::unique_ptr<test::HostDriver> host_;
};

TEST_F(DiscoverHostTest, SourcesAndAPagedMergedFeed) {
  server_.route("/api/articles/rss", body_reply(thirty_items()));
  server_.route("/launcher-news", [](const RecordedRequest& r) {
    // One route serves both commands: pageSize=0 asks the source to describe itself, and any other
    // request gets a page of posts.
    if (r.target.find("pageSize=0") != std::string::npos) {
      return json_reply(R"({"sourceInfo":{"name":"LN","fullName":"Launcher News","iconSrc":""}})");
    }
    return json_reply(R"({"posts":[{"title":"json","abstract":"","keywords":"","imageSrc":["",0,0],)"
                      R"("source":{"name":"LN","fullName":"Launcher News","endpointUrl":"x","iconSrc":""},)"
                      R"("createAt":"2024-05-01T05:30:00+00:00","link":"l"}],"next":77})");
  });
  const std::string feed = std::string("https://") + kCommunityHost + "/api/articles/rss";
  const std::string news = std::string("https://") + kNewsHost + "/launcher-news";
  set_sources("[[\"" + feed + "\",true],[\"" + news + "\",false]]");

  auto infos = host_->call("fetch_news_sources_info");
  ASSERT_TRUE(infos.ok) << json::to_compact_string(infos.value);
  ASSERT_TRUE(infos.value.is_array());
  ASSERT_EQ(infos.value.as_array().size(), 2u);
  // The icon is a fixed one for the community feed; nothing in the RSS document supplies it.
  EXPECT_EQ(infos.value.as_array()[0].find("iconSrc")->as_string(), "/images/icons/KELMCommunity_128x128.png");
  // The source's answer has no endpointUrl, so it is filled in with the URL that was asked.
  // Comparing the whole text also fixes the key order.
  EXPECT_EQ(json::to_compact_string(infos.value.as_array()[1]),
            R"({"name":"LN","fullName":"Launcher News","endpointUrl":")" + news + R"(","iconSrc":""})");

  // The cursor is spliced in as raw JSON, so "null" and "3" both work. The two requests use the
  // two accepted shapes on purpose: an object with url and cursor, and a [url, cursor] pair.
  auto requests = [&](const std::string& cursor) {
    return json::parse(R"({"requests":[{"url":")" + feed + R"(","cursor":)" + cursor + R"(},[")" + news + R"(",3]]})").value();
  };
  auto first = host_->call("fetch_news_post_summaries", requests("null"));
  ASSERT_TRUE(first.ok) << json::to_compact_string(first.value);
  const auto& posts = first.value.find("posts")->as_array();
  // Twelve RSS items from the first page plus the one JSON post.
  ASSERT_EQ(posts.size(), 13u);
  EXPECT_EQ(posts[0].find("title")->as_string(), "n12");
  // 05:30 sorts between the items of 05:00 and 06:00.
  EXPECT_EQ(posts[7].find("title")->as_string(), "json");
  EXPECT_EQ(posts[7].find("source")->find("endpointUrl")->as_string(), news);
  EXPECT_TRUE(first.value.find("next")->is_null());
  // Each source keeps its own cursor: the RSS feed goes on at page 2, and the JSON source's 77 is
  // handed through as it came.
  EXPECT_EQ(json::to_compact_string(*first.value.find("cursors")), "{\"" + feed + "\":2,\"" + news + "\":77}");
  bool paged = false;
  for (const auto& r : server_.requests()) {
    if (r.path == "/launcher-news" && r.target == "/launcher-news?pageSize=12&cursor=3") paged = true;
  }
  EXPECT_TRUE(paged);

  auto last = host_->call("fetch_news_post_summaries", requests("3"));
  ASSERT_TRUE(last.ok);
  // Page 3 of the feed holds items 25 to 30, six posts, plus the JSON post. It is the last page,
  // so the feed has no cursor any more.
  EXPECT_EQ(last.value.find("posts")->as_array().size(), 7u);
  EXPECT_EQ(json::to_compact_string(*last.value.find("cursors")), "{\"" + news + "\":77}");

  // A request without a url fails the whole call; it is not skipped like a source that cannot be
  // read.
  auto bad = host_->call("fetch_news_post_summaries", json::parse(R"({"requests":[{"cursor":1}]})").value());
  EXPECT_FALSE(bad.ok);
}

TEST_F(DiscoverHostTest, TheCommunityServerList) {
  // The answers are used up in order, one per call, so the three calls below must stay in this
  // order and each must send exactly one request.
  server_.route("/api/mc-servers/statuses",
                sequence({json_reply(R"([{"id":1,"name":"Lobby","players_online":3}])"), status_reply(404), json_reply("[1]")}));
  auto listed = host_->call("fetch_vkelm_server_statuses");
  ASSERT_TRUE(listed.ok) << json::to_compact_string(listed.value);
  // The service writes players_online; the command hands it on as playersOnline.
  EXPECT_EQ(listed.value.as_array()[0].find("playersOnline")->as_u64(), 3u);
  auto missing = host_->call("fetch_vkelm_server_statuses");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value.as_string(), "像素Kelm服务器列表返回 HTTP 404 Not Found");
  // "[1]" is valid JSON, but its element is not a server object, so this tests decoding and not
  // parsing.
  auto garbage = host_->call("fetch_vkelm_server_statuses");
  EXPECT_FALSE(garbage.ok);
  EXPECT_EQ(garbage.value.as_string(), "无法解析像素Kelm服务器列表：error decoding response body");
}

}  // namespace
}  // namespace olvex::discover
