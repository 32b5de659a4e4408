// check_service_availability of the running launcher (`olvex invoke`) on texts that are not
// http or https URLs: no request may leave, whatever the transport would guess.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/host_driver.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_home.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

using namespace test::http;

TEST(ServiceAvailabilityInvokeTest, AHostNameWithAPortIsASchemeAndSendsNothing) {
  TestServer server;
  server.route("/", status_reply(200));
  test::TempHome home;
  const std::string port = std::to_string(server.port());
  // Every guess a transport could make for these texts lands on the fake.
  const std::map<std::string, std::string> env = {
      {"OLVEX_CONNECT_TO", "name.example:443:127.0.0.1:" + port + ",name.example:80:127.0.0.1:" + port +
                               ",localhost:8080:127.0.0.1:" + port + ",::127.0.0.1:" + port}};
  for (const char* url : {"name.example:443", "localhost:8080", "name.example:443/status"}) {
    SCOPED_TRACE(url);
    const std::string payload = json::to_compact_string(json::Value::object({{"url", url}}));
    const auto result = test::run_launcher({"invoke", "check_service_availability", payload}, home, env);
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_EQ(result.out, "\"FETCH_ERROR\"\n");
  }
  EXPECT_TRUE(server.requests().empty()) << server.requests().size() << " requests reached the fake";

  // The same fake asked by its own URL answers: the test's routes work.
  const std::string payload = json::to_compact_string(json::Value::object({{"url", server.url("/")}}));
  const auto reachable = test::run_launcher({"invoke", "check_service_availability", payload}, home, env);
  EXPECT_EQ(reachable.exit_code, 0) << reachable.out << reachable.err;
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace olvex::lib
