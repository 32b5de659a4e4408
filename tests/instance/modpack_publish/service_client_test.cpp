// How a refused answer of the modpack service becomes the message and code the callers use:
// only "detail" is read, a string as it is, an object for its string "message" and "code";
// everything else falls back to the status line with its standard phrase.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_publish/role_check.hpp"
#include "instance/modpack_publish/service_client.hpp"

namespace olvex::instance::modpack_publish {
namespace service_client_test {

TEST(ServiceErrorTest, OneTableOfBodies) {
  struct Case {
    std::uint16_t status;
    std::optional<std::string> body;  // none: the body could not be read
    std::optional<std::string> code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {404, R"({"detail":"整合包不存在"})", std::nullopt, "整合包不存在"},
      {400, R"({"detail":""})", std::nullopt, ""},
      {409, R"({"detail":{"code":"PARENT_MISMATCH","message":"line moved"}})", "PARENT_MISMATCH", "line moved"},
      {409, R"({"detail":{"code":"PARENT_MISMATCH"}})", "PARENT_MISMATCH", "HTTP 409 Conflict"},
      {422, R"({"detail":{"message":"bad","code":7}})", std::nullopt, "bad"},
      {400, R"({"detail":{"message":null}})", std::nullopt, "HTTP 400 Bad Request"},
      {500, R"({"message":"top level","code":"X"})", std::nullopt, "HTTP 500 Internal Server Error"},
      {500, R"({"detail":12})", std::nullopt, "HTTP 500 Internal Server Error"},
      {500, R"({"detail":null})", std::nullopt, "HTTP 500 Internal Server Error"},
      {500, R"({"detail":["a"]})", std::nullopt, "HTTP 500 Internal Server Error"},
      {502, R"({"detail":true})", std::nullopt, "HTTP 502 Bad Gateway"},
      {503, "<html><body>down</body></html>", std::nullopt, "HTTP 503 Service Unavailable"},
      {404, "", std::nullopt, "HTTP 404 Not Found"},
      {404, R"(["detail"])", std::nullopt, "HTTP 404 Not Found"},
      {599, R"({"detail":{}})", std::nullopt, "HTTP 599 <unknown status code>"},
      {500, std::nullopt, std::nullopt, "HTTP 500 Internal Server Error"},
  };
  for (const Case& c : cases) {
    const ServiceErrorBody read = service_error_from_body(c.status, c.body);
    EXPECT_EQ(read.message, c.message) << c.body.value_or("<unread>");
    EXPECT_EQ(read.code, c.code) << c.body.value_or("<unread>");
  }
}

TEST(PublisherRoleTest, GroupsCompareByteForByte) {
  for (const char* group : {"admin", "super_admin", "server_manager", "platform_manager"}) {
    EXPECT_TRUE(is_publisher_group(group)) << group;
  }
  for (const char* group : {"Admin", "manager", "", "admin ", "member"}) EXPECT_FALSE(is_publisher_group(group)) << group;
  EXPECT_TRUE(is_administrator_group("super_admin"));
  EXPECT_FALSE(is_administrator_group("server_manager"));
}

}  // namespace service_client_test
}  // namespace olvex::instance::modpack_publish
