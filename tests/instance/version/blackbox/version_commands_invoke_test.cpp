// The game version commands of the real launcher (`olvex invoke`), with Mojang's metadata host
// routed to a loopback TLS fake that the launcher trusts through OLVEX_CA_FILE.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/digest.hpp"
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
  // The function returns a string, so only EXPECT can be used here; ASSERT needs a void function.
  EXPECT_TRUE(parsed);
  json::Value manifest = std::move(*parsed);
  json::Value versions = json::Value::array();
  for (const auto& entry : manifest.find("versions")->as_array()) {
    json::Value::Object kept;
    for (const auto& [key, value] : entry.as_object()) {
      // Each entry is copied member by member without these two. The remaining members, the id,
      // type and url among them, keep their values.
      if (key != "sha1" && key != "complianceLevel") kept.insert_or_assign(key, value);
    }
    versions.as_array().push_back(json::Value(std::move(kept)));
  }
  // The old array is replaced only after the loop, which reads it by reference until then. The
  // other top-level members stay as they are.
  manifest.as_object().insert_or_assign("versions", std::move(versions));
  return json::to_compact_string(manifest);
}

// The two orders are opposite: the answer starts with the newest version, while the cache file
// ends with it.
TEST(GameVersionInvokeTest, ListsTheVersionsNewestFirstAndCachesTheirOrder) {
  TestCertificateAuthority ca;
  // Port 0 lets the system pick a free port, so tests can run side by side. The server gets a
  // pointer to the authority, which is declared first and therefore outlives it.
  TestServer server(TestServer::Options{"127.0.0.1", 0, &ca, {"launchermeta.mojang.com", "piston-meta.mojang.com"}});
  server.route("/mc/game/version_manifest.json", json_reply(v1_manifest()));
  test::TempHome home;
  // The launcher is a separate process, so the certificate reaches it as a file whose path goes
  // into its environment.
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
  // A lower bound is enough to notice a cut list. The ids checked below, by contrast, are tied to
  // the fixture and change with it.
  ASSERT_GT(answer->as_array().size(), 900u);
  const auto& newest = answer->as_array().front();
  EXPECT_EQ(newest.find("id")->as_string(), "26.3-snapshot-9");
  EXPECT_EQ(newest.find("gameType")->as_string(), "snapshot");

  // The cache folder is taken from the environment of the temporary home, so the test reads the
  // file of this run and not the user's own.
  const fs::path cache = fs::path(home.environment().at("XDG_CACHE_HOME")) / "Olvex" / "game_versions.txt";
  auto cached = utils::read_file(cache);
  ASSERT_TRUE(cached) << cache;
  // Oldest first, one id a line, the newest last.
  EXPECT_EQ(cached->rfind("rd-132211\n", 0), 0u) << cached->substr(0, 40);
  // The newline in front makes sure that the id is a whole line, and matching at the very end
  // shows that the file has no final newline.
  EXPECT_TRUE(cached->ends_with("\n26.3-snapshot-9")) << cached->substr(cached->size() - 40);
}

// One loopback TLS fake for Mojang's metadata and file hosts, trusted through OLVEX_CA_FILE.
struct MojangFake {
  TestCertificateAuthority ca;
  // Must stay below ca: members are initialised in the order of their declaration, and the server
  // takes the address of ca. The certificate names all three hosts, since the launcher connects to
  // each under its real name.
  TestServer server{TestServer::Options{
      "127.0.0.1", 0, &ca, {"launchermeta.mojang.com", "piston-meta.mojang.com", "piston-data.mojang.com"}}};

  // The CA certificate goes into `folder`.
  std::map<std::string, std::string> env(const fs::path& folder) {
    const std::string port = std::to_string(server.port());
    std::string routes;
    for (const char* host : {"launchermeta.mojang.com", "piston-meta.mojang.com", "piston-data.mojang.com"}) {
      // Each entry ends in a comma, so the catch-all entry below can be appended directly.
      routes += std::string(host) + ":443:127.0.0.1:" + port + ",";
    }
    return {{"OLVEX_CONNECT_TO", routes + "::127.0.0.1:1"},
            {"OLVEX_CA_FILE", ca.write_certificate(folder / "ca.pem").string()}};
  }
};

TEST(GameVersionInvokeTest, OneVersionIsLookedUpByItsId) {
  MojangFake fake;
  fake.server.route("/mc/game/version_manifest.json", json_reply(v1_manifest()));
  test::TempHome home;
  const auto env = fake.env(home.root());

  auto found = test::run_launcher({"invoke", "fetch_game_version_specific", R"({"gameVersion":"1.20.1"})"}, home, env);
  ASSERT_EQ(found.exit_code, 0) << found.out << found.err;
  auto answer = json::parse(found.out);
  ASSERT_TRUE(answer) << found.out;
  EXPECT_EQ(answer->find("id")->as_string(), "1.20.1");
  EXPECT_EQ(answer->find("gameType")->as_string(), "release");
  // Only the end of the address is checked, because the part before it comes from the fixture.
  EXPECT_TRUE(answer->find("url")->as_string().ends_with("/1.20.1.json")) << found.out;

  auto missing = test::run_launcher({"invoke", "fetch_game_version_specific", R"({"gameVersion":"0.0-none"})"}, home, env);
  // A failed command exits with 1 and still prints JSON on standard output: the error is a plain
  // string, not an object.
  EXPECT_EQ(missing.exit_code, 1) << missing.out << missing.err;
  EXPECT_EQ(json::parse(missing.out).value(), json::Value("CLIENT_VERSION_NOT_FOUND"));
}

TEST(GameVersionInvokeTest, TheServerJarIsDownloadedAndChecked) {
  MojangFake fake;
  // The content is generated, so its hash and size have to be computed from it and put in place of
  // those in the real record.
  const std::string jar = pattern_bytes(300'000);
  // The real version record, with its server download pointed at the fake's own bytes.
  auto record = json::parse(test::read_data_file("mojang/versions/1.20.1.json"));
  ASSERT_TRUE(record);
  // A reference into the record, so the three changes below alter the record itself. They must
  // come before it is turned into text for the route.
  json::Value& server_entry = *record->find("downloads")->find("server");
  server_entry.as_object().insert_or_assign("url", json::Value("https://piston-data.mojang.com/v1/objects/server.jar"));
  server_entry.as_object().insert_or_assign("sha1", json::Value(test::sha1_hex(jar)));
  server_entry.as_object().insert_or_assign("size", json::Value(static_cast<std::uint64_t>(jar.size())));
  fake.server.route("/v1/packages/1.20.1.json", json_reply(json::to_compact_string(*record)));
  fake.server.route("/v1/objects/server.jar", static_file(jar));

  // A home of its own for the certificate, because the environment must be complete before the
  // launcher starts and the launcher's home exists only with the host. Declared first, it also
  // outlives the host.
  test::TempHome certificates;
  test::HostDriver::Options options;
  options.background_tasks = true;  // the monitor loop runs the download
  options.env = fake.env(certificates.root());
  test::HostDriver host(options);
  const fs::path dest = host.home().root() / "servers" / "server.jar";
  // The address in here leads straight to the version record, so the test routes no manifest.
  const json::Value info = json::Value::object({{"id", "1.20.1"},
                                                {"gameType", "release"},
                                                {"releaseTime", "2023-06-12T13:25:51+00:00"},
                                                {"url", "https://piston-meta.mojang.com/v1/packages/1.20.1.json"}});
  auto scheduled = host.call("download_game_server", json::Value::object({{"resourceInfo", info}, {"dest", dest.string()}}));
  ASSERT_TRUE(scheduled.ok) << json::to_compact_string(scheduled.value) << host.err_text();
  // The command answers null as soon as the download is scheduled. Whether it succeeds is known
  // only from the events that follow.
  EXPECT_TRUE(scheduled.value.is_null());

  bool completed = false;
  // Ends at "Completed", or when no further event comes; in that case completed stays false and
  // the check after the loop fails.
  while (auto event = host.wait_event("task:group-update")) {
    const json::Value* payload = event->find("payload");
    ASSERT_NE(payload, nullptr);
    EXPECT_TRUE(payload->find("taskGroup")->as_string().starts_with("game-server?1.20.1@")) << json::to_compact_string(*event);
    const std::string what = payload->find("event")->as_string();
    // A failed group stops the test at once with the launcher's error text, rather than waiting
    // for a completion that will not come.
    ASSERT_NE(what, "Failed") << json::to_compact_string(*event) << host.err_text();
    if (what == "Completed") {
      completed = true;
      break;
    }
  }
  ASSERT_TRUE(completed) << host.err_text();
  auto written = utils::read_file(dest);
  ASSERT_TRUE(written) << dest;
  // A plain comparison in EXPECT_TRUE, since EXPECT_EQ would print both 300,000-byte strings on
  // failure.
  EXPECT_TRUE(*written == jar) << "the file holds other bytes than the server sent";
  // One request means that the file came in one piece, with no retry and no second fetch.
  EXPECT_EQ(fake.server.request_count("/v1/objects/server.jar"), 1u);

  // Closing the input lets the launcher end, so it has to come before the wait for its exit.
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(GameVersionInvokeTest, AnUnreachableServiceIsAnErrorAnswer) {
  test::TempHome home;
  auto result = test::run_launcher({"invoke", "fetch_game_version_list", "{}"}, home);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  auto answer = json::parse(result.out);
  ASSERT_TRUE(answer) << result.out;
  // Only the type is checked: the answer must be valid JSON holding an error string, whatever its
  // wording.
  EXPECT_TRUE(answer->is_string());
}

}  // namespace
}  // namespace olvex::instance::version
