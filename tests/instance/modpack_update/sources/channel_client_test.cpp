// The channel service client against a loopback fake of the community web service: request
// paths and their encoding, the version answer's reading rules, 404 as "no such version"
// whatever the body, and every other failure as the HTTP client's text.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/record_cases.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

using test::http::json_reply;
using test::http::status_reply;

constexpr const char* kVersion = R"({"id":42,"version_number":"1.4.0","game_version":"1.20.1","loader_type":"fabric",
  "loader_version":"0.15.11","manifest":{"format":"olvex.modpack/3","files":[]},"changelog":"ignored"})";

TEST(CampusLoaderNameTest, EachLoaderKind) {
  EXPECT_EQ(campus_loader_name(ModLoaderType::Unknown), "vanilla");
  EXPECT_EQ(campus_loader_name(ModLoaderType::Fabric), "fabric");
  EXPECT_EQ(campus_loader_name(ModLoaderType::Forge), "forge");
  EXPECT_EQ(campus_loader_name(ModLoaderType::LegacyForge), "legacyforge");
  EXPECT_EQ(campus_loader_name(ModLoaderType::NeoForge), "neoforge");
  EXPECT_EQ(campus_loader_name(ModLoaderType::Quilt), std::nullopt);
  EXPECT_EQ(campus_loader_name(ModLoaderType::LiteLoader), std::nullopt);
}

TEST(CampusPathTest, SegmentsAreEncoded) {
  EXPECT_EQ(campus_version_path(42), "/versions/42");
  EXPECT_EQ(campus_version_path(-3), "/versions/-3");
  EXPECT_EQ(campus_line_path("17", "1.20.1", "fabric"), "/projects/17/lines/1.20.1/fabric");
  // A slash, a query or a step up inside a value cannot reach another resource.
  EXPECT_EQ(campus_line_path("a/b", "1.20 pre?x", "forge"), "/projects/a%2Fb/lines/1.20%20pre%3Fx/forge");
  EXPECT_EQ(campus_line_path("..", "1.20.1", "fabric"), std::nullopt);
  EXPECT_EQ(campus_line_path("17", "", "fabric"), std::nullopt);
}

TEST(CampusVersionReadTest, ReadingRules) {
  using testing::Case;
  const std::string manifest = R"({"format":"olvex.modpack/3","files":[]})";
  for (const Case& c : std::vector<Case>{
           {kVersion, "ok"},
           {R"({"id":-3,"version_number":"a","game_version":"g","loader_type":"forge","loader_version":"v",
               "manifest":{"format":"f","files":[]}})",
            "ok"},
           {R"([7,"a","g","forge","v",{"format":"f","files":[]}])", "ok"},
           {R"({"id":1,"version_number":"a","game_version":"g","loader_type":"forge",
               "manifest":{"format":"f","files":[]}})",
            "missing field `loader_version`"},
           {R"({"id":1,"version_number":"a","game_version":"g","loader_type":"forge","loader_version":null,
               "manifest":{"format":"f","files":[]}})",
            "invalid type: null, expected a string"},
           {R"({"id":12.0,"version_number":"a","game_version":"g","loader_type":"forge","loader_version":"v",
               "manifest":{"format":"f","files":[]}})",
            "invalid type: floating point `12.0`, expected i64"},
           {R"({"id":9223372036854775808,"version_number":"a","game_version":"g","loader_type":"forge",
               "loader_version":"v","manifest":{"format":"f","files":[]}})",
            "invalid value: integer `9223372036854775808`, expected i64"},
           {R"({"id":1,"id":2,"version_number":"a","game_version":"g","loader_type":"forge","loader_version":"v",
               "manifest":{"format":"f","files":[]}})",
            "duplicate field `id`"},
           {R"({"id":1,"version_number":"a","game_version":"g","loader_type":"forge","loader_version":"v",
               "manifest":{"format":"f","files":[]}} x)",
            "trailing characters"},
       }) {
    EXPECT_EQ(testing::text_outcome<CampusVersion>(c.text), c.expected) << c.text;
  }
  auto read = read_campus_version(kVersion);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, 42);
  EXPECT_EQ(read->loader_version, "0.15.11");
  EXPECT_EQ(read->manifest.format, "olvex.modpack/3");
  (void)manifest;
}

class ChannelClientTest : public testing::ChannelFakesTest {
 protected:
  utils::Result<std::optional<CampusVersion>, utils::OlvexError> fetch(std::string path) {
    return run(fetch_campus_version(handle(), std::move(path)));
  }
};

TEST_F(ChannelClientTest, FetchesVersionAndLineAnswers) {
  community.route("/api/modpacks/versions/42", json_reply(kVersion));
  community.route("/api/modpacks/projects/a%2Fb/lines/1.20.1/fabric", json_reply(kVersion));
  auto version = fetch(campus_version_path(42));
  ASSERT_TRUE(version) << version.error().message;
  ASSERT_TRUE(*version);
  EXPECT_EQ((*version)->version_number, "1.4.0");
  auto line = fetch(*campus_line_path("a/b", "1.20.1", "fabric"));
  ASSERT_TRUE(line) << line.error().message;
  EXPECT_TRUE(*line);

  const auto requests = community.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/modpacks/versions/42");
  EXPECT_EQ(requests[0].host(), testing::kCommunityHost);
  EXPECT_EQ(requests[0].body, "");
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[1].target, "/api/modpacks/projects/a%2Fb/lines/1.20.1/fabric");
  // Nothing is cached: asking again asks the service again.
  ASSERT_TRUE(fetch(campus_version_path(42)));
  EXPECT_EQ(community.request_count("/api/modpacks/versions/42"), 2U);
}

TEST_F(ChannelClientTest, AnswersAndTheirOutcomes) {
  struct Outcome {
    test::http::Reply reply;
    std::string expected;  // "version", "none" or the error text
  };
  const std::string url = community_url("/api/modpacks/versions/5");
  for (const Outcome& c : std::vector<Outcome>{
           {status_reply(404), "none"},
           {json_reply(R"({"detail":"整合包不存在"})", 404), "none"},
           {json_reply(R"({"detail":"Not found."})", 404), "none"},
           {status_reply(410), "HTTP status client error (410 Gone) for url (" + url + ")"},
           {status_reply(500), "HTTP status server error (500 Internal Server Error) for url (" + url + ")"},
           {status_reply(503), "HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
           {status_reply(200, "", "<html>maintenance</html>"), "error decoding response body for url (" + url + ")"},
           {json_reply(R"({"id":5})"), "error decoding response body for url (" + url + ")"},
           {json_reply(kVersion), "version"},
       }) {
    community.route("/api/modpacks/versions/5", c.reply);
    auto fetched = fetch("/versions/5");
    std::string outcome = !fetched ? fetched.error().message : (*fetched ? "version" : "none");
    EXPECT_EQ(outcome, c.expected) << c.reply.status;
  }
}

TEST_F(ChannelClientTest, TransportFailureCarriesTheClientText) {
  test::http::Reply cut = json_reply(kVersion);
  cut.cut_after = 10;
  community.route("/api/modpacks/versions/6", cut);
  auto fetched = fetch("/versions/6");
  ASSERT_FALSE(fetched);
  EXPECT_NE(fetched.error().message.find(community_url("/api/modpacks/versions/6")), std::string::npos);
  community.stop();
  fetched = fetch("/versions/6");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message.rfind("error sending request", 0), 0U) << fetched.error().message;
}

TEST(ChannelClientOwnClientTest, BuildsAClientWhenNoneIsRegistered) {
  test::http::TestServer service;
  service.route("/api/modpacks/versions/9", json_reply(kVersion));
  test::ScopedEndpoints endpoints([&](utils::addresses::Endpoints& table) { table.community_web = service.origin(); });
  shell::test::TestShell shell;
  shell::App app = shell.build();
  auto fetched = shell.runtime->spawn(fetch_campus_version(app.handle(), "/versions/9")).wait();
  ASSERT_TRUE(fetched);
  ASSERT_TRUE(*fetched) << fetched->error().message;
  EXPECT_TRUE(**fetched);
  ASSERT_EQ(service.requests().size(), 1U);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
