// The game version commands of the real launcher (`olvex invoke`), with Mojang's metadata host
// routed to a loopback TLS fake that the launcher trusts through OLVEX_CA_FILE.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::version {
namespace {

namespace fs = std::filesystem;
using namespace test::http;

// The v1 manifest: the v2 fixture without the members v1 does not have.
std::string v1_manifest() {
  auto parsed = json::parse(test::read_data_file("mojang/version_manifest_v2.json"));
  EXPECT_TRUE(parsed);
  json::Value manifest = std::move(*parsed);
  json::Value versions = json::Value::array();
  for (const auto& entry : manifest.find("versions")->as_array()) {
    json::Value::Object kept;
    for (const auto& [key, value] : entry.as_object()) {
      if (key != "sha1" && key != "complianceLevel") kept.insert_or_assign(key, value);
    }
    versions.as_array().push_back(json::Value(std::move(kept)));
  }
  manifest.as_object().insert_or_assign("versions", std::move(versions));
  return json::to_compact_string(manifest);
}

TEST(GameVersionInvokeTest, ListsTheVersionsNewestFirstAndCachesTheirOrder) {
  TestCertificateAuthority ca;
  TestServer server(TestServer::Options{"127.0.0.1", 0, &ca, {"launchermeta.mojang.com", "piston-meta.mojang.com"}});
  server.route("/mc/game/version_manifest.json", json_reply(v1_manifest()));
  test::TempHome home;
  const fs::path ca_file = ca.write_certificate(home.root() / "ca.pem");
  const std::map<std::string, std::string> env = {
      {"OLVEX_CONNECT_TO", "launchermeta.mojang.com:443:127.0.0.1:" + std::to_string(server.port()) +
                               ",piston-meta.mojang.com:443:127.0.0.1:" + std::to_string(server.port()) +
                               ",::127.0.0.1:1"},
      {"OLVEX_CA_FILE", ca_file.string()}};

  auto result = test::run_launcher({"invoke", "fetch_game_version_list", "{}"}, home, env);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  auto answer = json::parse(result.out);
  ASSERT_TRUE(answer) << result.out;
  ASSERT_TRUE(answer->is_array());
  ASSERT_GT(answer->as_array().size(), 900u);
  const auto& newest = answer->as_array().front();
  EXPECT_EQ(newest.find("id")->as_string(), "26.3-snapshot-9");
  EXPECT_EQ(newest.find("gameType")->as_string(), "snapshot");

  const fs::path cache = fs::path(home.environment().at("XDG_CACHE_HOME")) / "Olvex" / "game_versions.txt";
  auto cached = utils::read_file(cache);
  ASSERT_TRUE(cached) << cache;
  // Oldest first, one id a line, the newest last.
  EXPECT_EQ(cached->rfind("rd-132211\n", 0), 0u) << cached->substr(0, 40);
  EXPECT_TRUE(cached->ends_with("\n26.3-snapshot-9")) << cached->substr(cached->size() - 40);
}

TEST(GameVersionInvokeTest, AnUnreachableServiceIsAnErrorAnswer) {
  test::TempHome home;
  auto result = test::run_launcher({"invoke", "fetch_game_version_list", "{}"}, home);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  auto answer = json::parse(result.out);
  ASSERT_TRUE(answer) << result.out;
  EXPECT_TRUE(answer->is_string());
}

}  // namespace
}  // namespace olvex::instance::version
