// The community server list: records read by the service's rules and written for the pages,
// and the three failure sentences.
#include "discover/commands/server_statuses.hpp"

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "support/http/test_server.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/codec/api.hpp"

namespace olvex::discover::commands {
namespace {

using test::http::Reply;
using test::http::TestServer;

// Reads server list bodies into records and writes them back as compact JSON, so one string
// comparison covers both directions, with the word "refused" for a list that does not read. The
// record tests work on text alone. The fetch tests point the community endpoint at a local server,
// let retries wait in virtual time, and check the exact sentence, or its fixed beginning, that
// each failure gives.
std::string shown(std::string_view body) {
  auto records = read_server_statuses(body);
  if (!records) return "refused";
  return *codec::encode_compact(*records);
}

TEST(ServerStatusRecords, AMinimalRecordAndItsDefaults) {
  EXPECT_EQ(shown("[]"), "[]");
  // Only the id is sent. Texts that cannot be null default to "", lists to [], exposeIp to false,
  // and the rest to null. Blanks around the array are accepted.
  EXPECT_EQ(shown(R"( [{"id":7}] )"),
            R"([{"id":7,"name":"","address":null,"description":null,"iconUrl":null,"bannerUrls":[],"versionHint":null,)"
            R"("theme":null,"parentId":null,"exposeIp":false,"motdSegments":[],"connectMs":null,"protocol":null,)"
            R"("playersOnline":null,"playersMax":null,"lastUpdate":null,"serverStatus":"","type":null,"version":null,)"
            R"("icon":null}])");
}

TEST(ServerStatusRecords, ValuesAsSentAndKeysRenamed) {
  // Keys arrive in snake case and leave in camel case.
  auto records = read_server_statuses(
      R"([{"id":1,"name":"Lobby","icon_url":null,"banner_urls":["b"],"parent_id":3,"expose_ip":true,"protocol":-1,)"
      R"("players_online":2,"server_status":"online","extra":{"deep":[1]},"iconUrl":"ignored",)"
      R"("motd_segments":[{"text":"Hi","color":"gold","bold":true},{}]}])");
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  const McServerStatus& r = (*records)[0];
  EXPECT_EQ(r.name, "Lobby");
  // "iconUrl" is the outgoing spelling; on the way in it is just an unknown key, so it does not
  // fill the icon_url that was sent as null.
  EXPECT_FALSE(r.icon_url);
  // The protocol may be negative, whereas a negative players_online refuses the whole list.
  EXPECT_EQ(r.protocol, -1);
  EXPECT_EQ(r.parent_id, 3u);
  EXPECT_TRUE(r.expose_ip);
  ASSERT_EQ(r.motd_segments.size(), 2u);
  EXPECT_EQ(*codec::encode_compact(r.motd_segments[0]),
            R"({"text":"Hi","color":"gold","bold":true,"italic":false,"underlined":false,"strikethrough":false,"obfuscated":false})");
  // An empty segment object is valid: its text becomes "" and its color stays absent.
  EXPECT_EQ(r.motd_segments[1].text, "");
  EXPECT_FALSE(r.motd_segments[1].color);
}

TEST(ServerStatusRecords, OneBadRecordRefusesTheList) {
  // A default covers an absent key, not a null one, so "name":null is refused. So are a missing or
  // repeated id, a fraction, a wrong type, a second value after the list, and 9223372036854775808,
  // one more than a signed 64-bit integer holds.
  for (const char* body : {R"([{"id":1,"players_online":-1}])", R"([{"id":1,"name":null}])", R"([{"name":"x"}])",
                           R"([{"id":1,"id":2}])", R"([{"id":1.5}])", R"([{"id":1,"expose_ip":"yes"}])",
                           R"({"id":1})", R"([] [])", "", R"([{"id":1,"protocol":9223372036854775808}])"}) {
    EXPECT_EQ(shown(body), "refused") << body;
  }
}

class ServerStatusFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utils::addresses::Endpoints table;
    table.community_web = server_.origin();
    utils::addresses::override_endpoints(table);
  }
  // The override outlives the fixture, so the defaults are put back; later tests would otherwise
  // be sent to this test's server.
  void TearDown() override { utils::addresses::override_endpoints(utils::addresses::Endpoints{}); }

  utils::Result<std::vector<McServerStatus>, std::string> fetch() {
    tasks::net::ClientOptions options;
    options.routing = tasks::net::Routing{};
    auto body = [](DiscoverClient c) -> boost::asio::awaitable<utils::Result<std::vector<McServerStatus>, std::string>> {
      co_return co_await fetch_vkelm_server_statuses(c);
    };
    DiscoverClient client(tasks::net::HttpClient::build(runtime_->executor(), std::move(options)).value(),
                          RetryTimekeeping{&time_, &time_, [] { return 0.5; }, nullptr});
    return runtime_->block_on(body(std::move(client))).value();
  }

  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  // Built from *runtime_, so it has to be declared after it.
  runtime::VirtualTime time_{*runtime_};
  TestServer server_;
};

TEST_F(ServerStatusFetchTest, TheThreeFailureSentences) {
  // The answers are handed out in order, one for each request.
  server_.route("/api/mc-servers/statuses", test::http::sequence({test::http::json_reply(R"([{"id":4}])"),
                                                                 test::http::status_reply(404),
                                                                 test::http::json_reply(R"({"not":"a list"})")}));
  auto listed = fetch();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->at(0).id, 4u);
  // A 404 is not retried: another request would have drawn the next answer and ended in the
  // decoding sentence.
  EXPECT_EQ(fetch().error(), "像素Kelm服务器列表返回 HTTP 404 Not Found");
  server_.route("/api/mc-servers/statuses", test::http::json_reply(R"({"not":"a list"})"));
  // The body is valid JSON under a good status; being an object instead of a list is enough for
  // this sentence.
  EXPECT_EQ(fetch().error(), "无法解析像素Kelm服务器列表：error decoding response body");
  // Retried for the hour (in virtual time), then the last answer counts.
  server_.route("/api/mc-servers/statuses", test::http::status_reply(503));
  EXPECT_EQ(fetch().error(), "像素Kelm服务器列表返回 HTTP 503 Service Unavailable");
  // With the server stopped no HTTP answer can come, which leaves the connection sentence.
  server_.stop();
  const std::string refused = fetch().error();
  // Only the beginning is compared, since the rest is the transport's own error text. rfind() from
  // position 0 can match nowhere but at the start.
  EXPECT_EQ(refused.rfind("无法连接像素Kelm服务器列表：", 0), 0u) << refused;
}

}  // namespace
}  // namespace olvex::discover::commands
