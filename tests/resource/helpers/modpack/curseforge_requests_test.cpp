// The modpack requests against loopback fakes of the official CurseForge API and the mirror:
// which source is asked, what each attempt sends, what fails it and how, which failure's text
// is answered, what the counter counts, and that the key never leaves for the mirror or a log.

#include <gtest/gtest.h>

#include "resource/helpers/modpack/curseforge_requests.hpp"
#include "resource/helpers/platform_fakes.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

using enum resource::helpers::ResourceApiSource;
using resource::helpers::ResourceSourceOrder;
using test::http::json_reply;
using test::http::status_reply;

constexpr const char* kKey = "cf-secret-key-123";

class CurseForgeModpackRequestsTest : public resource::helpers::testing::PlatformFakesTest {
 protected:
  HttpCurseForgeModpackApi api(ResourceSourceOrder sources) {
    return HttpCurseForgeModpackApi(std::move(sources), handle().state<tasks::net::ApiClient>().client);
  }
  void expect_key_kept() {
    for (const auto& request : mirror.requests()) EXPECT_FALSE(request.header("x-api-key"));
    for (const std::string& line : logged()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
  }
};

TEST_F(CurseForgeModpackRequestsTest, WithoutAKeyOnlyTheMirrorIsAsked) {
  mirror.route("/curseforge/v1/mods", json_reply(R"({"data":[{"id":7,"classId":6},{"id":3}],"extra":1})"));
  auto client = api({Official, Mcim});
  auto mods = run(client.curseforge_modpack_fetch_mods({7, 3}));
  ASSERT_TRUE(mods) << mods.error();
  EXPECT_EQ(mods->size(), 2u);
  EXPECT_EQ(client.request_count(), 1u);
  const auto requests = mirror.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, R"({"filterPcOnly":false,"modIds":[7,3]})");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("accept"), "application/json");
  EXPECT_TRUE(curseforge.requests().empty());

  auto official_only = api({Official});
  auto none = run(official_only.curseforge_modpack_fetch_mod_files({1}));
  EXPECT_EQ(none.error(), "NETWORK_ERROR");
  EXPECT_EQ(official_only.request_count(), 0u);
  EXPECT_EQ(mirror.requests().size(), 1u);
}

TEST_F(CurseForgeModpackRequestsTest, PathsOfTheSingleRequests) {
  set_key(kKey);
  curseforge.route("/v1/mods/42/files/777", json_reply(R"({"data":{"id":777,"fileName":"a.jar"}})"));
  curseforge.route("/v1/mods/42", json_reply(R"({"data":{"id":42,"classId":12}})"));
  curseforge.route("/v1/mods/files", json_reply(R"({"data":[]})"));
  auto client = api({Official, Mcim});
  EXPECT_EQ(run(client.curseforge_modpack_fetch_file(42, 777))->file_name, "a.jar");
  EXPECT_EQ(run(client.curseforge_modpack_fetch_project(42))->class_id, 12);
  EXPECT_TRUE(run(client.curseforge_modpack_fetch_mod_files({}))->empty());
  const auto sent = curseforge.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].header("x-api-key"), kKey);
  EXPECT_EQ(sent[2].body, R"({"fileIds":[]})");
  EXPECT_TRUE(mirror.requests().empty());
}

TEST_F(CurseForgeModpackRequestsTest, AFailedSourceFallsOverAndTheLastFailureDecides) {
  set_key(kKey);
  curseforge.route("/v1/mods/files", status_reply(403));
  mirror.route("/curseforge/v1/mods/files", json_reply(R"({"data":[{"id":9,"fileName":"n.jar"}]})"));
  auto client = api({Official, Mcim});
  auto files = run(client.curseforge_modpack_fetch_mod_files({9}));
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(client.request_count(), 2u);
  EXPECT_EQ(warnings("failed with status 403").size(), 1u);
  EXPECT_EQ(warnings("https://api.curseforge.com/v1/mods/files failed with status 403").size(), 1u);
  expect_key_kept();

  // A body that does not read, then a source that answers outside 2xx: the last one wins.
  curseforge.route("/v1/mods/5", json_reply(R"({"nodata":1})"));
  mirror.route("/curseforge/v1/mods/5", status_reply(502));
  EXPECT_EQ(run(client.curseforge_modpack_fetch_project(5)).error(), "NETWORK_ERROR");

  // No answer, then a body that is not JSON: the reader's text.
  curseforge.route("/v1/mods/6", [](const test::http::RecordedRequest&) {
    test::http::Reply reply = json_reply("{}");
    reply.cut_after = 0;
    reply.declared_length = 100;
    return reply;
  });
  mirror.route("/curseforge/v1/mods/6", json_reply("not json"));
  auto text = run(client.curseforge_modpack_fetch_project(6));
  ASSERT_FALSE(text);
  EXPECT_NE(text.error(), "NETWORK_ERROR");
  EXPECT_NE(text.error().find("line 1"), std::string::npos) << text.error();
  expect_key_kept();
}

TEST_F(CurseForgeModpackRequestsTest, StatusBounds) {
  mirror.route("/curseforge/v1/mods/1", status_reply(299, "", R"({"data":{"id":1}})"));
  mirror.route("/curseforge/v1/mods/2", status_reply(300, "", R"({"data":{"id":2}})"));
  auto client = api({Mcim});
  EXPECT_TRUE(run(client.curseforge_modpack_fetch_project(1)));
  EXPECT_EQ(run(client.curseforge_modpack_fetch_project(2)).error(), "NETWORK_ERROR");
}

TEST_F(CurseForgeModpackRequestsTest, AKeyThatCannotBeAHeaderIsNeverSentOrLogged) {
  set_key("cf-secret-key-123\r\nx-evil: 1");
  mirror.route("/curseforge/v1/mods/1", json_reply(R"({"data":{"id":1}})"));
  auto client = api({Official, Mcim});
  EXPECT_TRUE(run(client.curseforge_modpack_fetch_project(1)));
  EXPECT_TRUE(curseforge.requests().empty());
  EXPECT_EQ(client.request_count(), 2u);
  EXPECT_EQ(warnings("CurseForge request to https://api.curseforge.com/v1/mods/1 failed: ").size(), 1u);
  expect_key_kept();
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
