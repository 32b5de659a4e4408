// The project commands through `olvex invoke` against the channel fake: the deletion's role
// test before any request, its encoded path with the bearer token and one renewal, and the two
// anonymous reads with what the pages receive of their records and refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_publish/blackbox/publish_channel_fake.hpp"

namespace olvex::instance::modpack_publish::testing {
namespace project_invoke_test {

using test::http::json_reply;
using test::http::status_reply;

class ProjectCommandsInvokeTest : public PublishChannelFake {
 protected:
  static json::Value project(const std::string& value) { return json::Value::object({{"project", value}}); }
  static json::Value slot(const std::string& value) { return json::Value::object({{"slot", value}}); }
};

TEST_F(ProjectCommandsInvokeTest, TheDeletionIsRefusedBeforeAnyRequest) {
  community_.route("*", administrators_only());
  struct Case {
    std::optional<std::string> group;  // none: no vKelm account stored
    std::string answer;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "请先登录Kelmcraft账号"},
      {"server_manager", "只有管理员可以删除校内整合包"},
      {"platform_manager", "只有管理员可以删除校内整合包"},
      {"Admin", "只有管理员可以删除校内整合包"},
      {"", "只有管理员可以删除校内整合包"},
  };
  for (const Case& c : cases) {
    if (c.group) {
      sign_in(*c.group);
    } else {
      write_account_store("null", "null");
    }
    const auto run = invoke("delete_campus_modpack_project", project("kelm-pack"));
    EXPECT_EQ(run.exit_code, 1) << c.answer;
    EXPECT_EQ(answer_text(run), "\"" + c.answer + "\"") << c.group.value_or("<none>");
  }
  // A project that cannot be one path segment never reaches the service either.
  sign_in("admin");
  for (const std::string bad : {"", ".", ".."}) {
    const auto run = invoke("delete_campus_modpack_project", project(bad));
    EXPECT_EQ(answer_text(run), "\"MODPACK_UPDATE_UNSUPPORTED\"") << bad;
  }
  EXPECT_TRUE(community_.requests().empty());
}

TEST_F(ProjectCommandsInvokeTest, TheDeletionCarriesTheEncodedProjectAndRenewsOnce) {
  sign_in("super_admin", false);
  community_.route("/api/modpacks/projects/a%20b%2Fc", administrators_only());
  const auto run = invoke("delete_campus_modpack_project", project("a b/c"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(answer_text(run), "null");

  std::vector<std::string> seen;
  for (const auto& request : community_.requests()) {
    if (request.path != "/api/modpacks/projects/a%20b%2Fc") continue;
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.target, "/api/modpacks/projects/a%20b%2Fc");
    seen.push_back(request.header("Authorization").value_or(""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Bearer secret-access-1", "Bearer secret-access-2"}));
  EXPECT_EQ(community_.request_count("/oauth/token"), 1u);
  EXPECT_EQ(run.out.find("secret-"), std::string::npos);
  EXPECT_EQ(run.err.find("secret-"), std::string::npos);
}

TEST_F(ProjectCommandsInvokeTest, ASecondRefusalAfterTheRenewalIsTheServicesMessage) {
  sign_in("admin", false);
  community_.route("/api/modpacks/projects/gone", json_reply(R"({"detail":{"code":"GONE","message":"已删除"}})", 401));
  const auto run = invoke("delete_campus_modpack_project", project("gone"));
  EXPECT_EQ(answer_text(run), "\"已删除\"");
  EXPECT_EQ(community_.request_count("/api/modpacks/projects/gone"), 2u);
  EXPECT_EQ(community_.request_count("/oauth/token"), 1u);
}

TEST_F(ProjectCommandsInvokeTest, TheListingAsThePagesReceiveIt) {
  community_.route("/api/modpacks/projects",
                   json_reply(R"([{"id":7,"slug":"kelm-pack","name":"Kelm","summary":"s","extra":{"a":1},"lines":[)"
                              R"({"id":42,"version_number":"4.2","game_version":"1.20.1","loader_type":"fabric",)"
                              R"("loader_version":"0.15.11","unknown":true},)"
                              R"({"id":43,"version_number":"1.0","game_version":"1.19.2","loader_type":"forge",)"
                              R"("loader_version":"43.2.0","changelog":"c"}]}])"));
  const auto run = invoke("list_campus_modpack_projects");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(answer_text(run),
            R"([{"id":7,"slug":"kelm-pack","name":"Kelm","summary":"s","lines":[)"
            R"({"id":42,"gameVersion":"1.20.1","loaderType":"fabric","loaderVersion":"0.15.11","versionNumber":"4.2","changelog":null},)"
            R"({"id":43,"gameVersion":"1.19.2","loaderType":"forge","loaderVersion":"43.2.0","versionNumber":"1.0","changelog":"c"}]}])");
  for (const auto& request : community_.requests()) EXPECT_FALSE(request.header("Authorization")) << request.path;

  community_.route("/api/modpacks/projects", json_reply("[]"));
  EXPECT_EQ(answer_text(invoke("list_campus_modpack_projects")), "[]");

  // One project without its summary fails the whole listing with the reader's text.
  community_.route("/api/modpacks/projects", json_reply(R"([{"id":7,"slug":"k","name":"K","lines":[]}])"));
  const auto broken = invoke("list_campus_modpack_projects");
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_NE(broken.out.find("missing field `summary`"), std::string::npos) << broken.out;

  community_.route("/api/modpacks/projects", json_reply(R"({"detail":"维护中"})", 503));
  EXPECT_EQ(answer_text(invoke("list_campus_modpack_projects")), "\"维护中\"");
  community_.route("/api/modpacks/projects", status_reply(599, "", "<html>oops</html>"));
  EXPECT_EQ(answer_text(invoke("list_campus_modpack_projects")), "\"HTTP 599 <unknown status code>\"");
}

TEST_F(ProjectCommandsInvokeTest, RecommendationsAsThePagesReceiveThem) {
  community_.route("/api/modpacks/recommend/home%20page",
                   json_reply(R"({"slot":"home page","version":null,"project_ref":"kelm-pack","ignored":1})"));
  const auto run = invoke("fetch_campus_modpack_recommendation", slot("home page"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(answer_text(run), R"({"slot":"home page","platform":"campus","project":null,"line":null,)"
                              R"("projectRef":"kelm-pack","gameVersion":null,"loaderType":null})");

  community_.route("/api/modpacks/recommend/full",
                   json_reply(R"({"slot":"full","platform":"modrinth","project":{"id":1,"slug":"p","name":"P",)"
                              R"("summary":"","lines":[]},"version":{"id":2,"version_number":"1","game_version":"1.20.1",)"
                              R"("loader_type":"forge","loader_version":"47.3.0"},"game_version":"1.20.1","loader_type":"forge"})"));
  EXPECT_EQ(answer_text(invoke("fetch_campus_modpack_recommendation", slot("full"))),
            R"({"slot":"full","platform":"modrinth","project":{"id":1,"slug":"p","name":"P","summary":"","lines":[]},)"
            R"("line":{"id":2,"gameVersion":"1.20.1","loaderType":"forge","loaderVersion":"47.3.0","versionNumber":"1",)"
            R"("changelog":null},"projectRef":null,"gameVersion":"1.20.1","loaderType":"forge"})");

  // No recommendation for the slot is not an error; a refusal is the service's message.
  EXPECT_EQ(answer_text(invoke("fetch_campus_modpack_recommendation", slot("unknown"))), "null");
  community_.route("/api/modpacks/recommend/busy", json_reply(R"({"detail":{"code":"BUSY"}})", 409));
  EXPECT_EQ(answer_text(invoke("fetch_campus_modpack_recommendation", slot("busy"))), "\"HTTP 409 Conflict\"");
  community_.route("/api/modpacks/recommend/noslot", json_reply(R"({"platform":"campus"})"));
  EXPECT_NE(invoke("fetch_campus_modpack_recommendation", slot("noslot")).out.find("missing field `slot`"),
            std::string::npos);

  const std::size_t before = community_.requests().size();
  EXPECT_EQ(answer_text(invoke("fetch_campus_modpack_recommendation", slot(".."))), "\"MODPACK_UPDATE_UNSUPPORTED\"");
  EXPECT_EQ(community_.requests().size(), before);
}

}  // namespace project_invoke_test
}  // namespace olvex::instance::modpack_publish::testing
