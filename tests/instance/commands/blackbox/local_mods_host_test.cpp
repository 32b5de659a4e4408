// The local mod commands through the real launcher (`olvex host`) on the fixture game
// directory: a Fabric instance's mods listed with real descriptors, a mod disabled and enabled
// again, a colliding toggle refused, an update scheduled, and the translation cache loaded at
// start-up.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include <filesystem>
#include <fstream>

#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;
using json::Value;

// Runs inside a member initialiser of the fixture, before any test body, and so has to create the
// target folder itself.
fs::path make_mods_game_dir(const fs::path& dest) {
  fs::create_directories(dest);
  return test::make_fixture_game_dir(dest);
}

// The paths are set up in declaration order, each from the one before. No launcher is started
// here: every test first fills `mods`, which it has to create itself, then takes `options()` and
// starts its own host.
struct LocalModsHost : ::testing::Test {
  test::TempDir tmp;
  fs::path game_dir = make_mods_game_dir(tmp.path() / "games");
  fs::path mods = test::fixture_version_path(game_dir, test::kFixtureFabric) / "mods";
  std::string id{test::kFixtureFabric.id};

  // Writes the launcher's configuration as a side effect, so it has to be called before the host
  // starts. The options are returned by value, which lets a test replace single environment
  // entries.
  test::HostDriver::Options options() {
    test::write_launcher_config(tmp.path() / "data", {{"Fixture", game_dir}});
    test::HostDriver::Options o;
    o.background_tasks = true;
    // The routing value has the form host:port:target:target port. With the first two fields empty
    // it applies to any connection and sends it to loopback port 1, so that a test does not reach
    // the network unless it sets its own routes.
    o.env = {{"XDG_DATA_HOME", (tmp.path() / "data").string()}, {"OLVEX_CONNECT_TO", "::127.0.0.1:1"}};
    return o;
  }
  static Value args(std::initializer_list<std::pair<std::string, Value>> members) { return Value::object(members); }
};

// One launcher serves the whole test and each step works on the files the previous one left, from
// the listing through the toggles to the updates.
TEST_F(LocalModsHost, ListToggleAndUpdate) {
  fs::create_directories(mods);
  // A jar is a zip archive, and the listing needs no more than the descriptor inside. One mod
  // carries a Fabric descriptor, the other a mods.toml and a disabled name.
  test::write_zip(mods / "appleskin.jar",
                  {{"fabric.mod.json", test::read_data_file("mods/fabric.mod.json/appleskin-1.0.8.fabric.mod.json")}});
  test::write_zip(mods / "jei.jar.disabled",
                  {{"META-INF/mods.toml", test::read_data_file("mods/mods.toml/jei-1.20.1-15.20.0.104.mods.toml")}});
  // Neither a jar nor a disabled jar. The expected list size of 2 shows that it is passed over.
  std::ofstream(mods / "notes.txt") << "x";
  // A cache entry for the AppleSkin jar as it is now: the set-up row loads it and the listing
  // shows its texts without asking anyone.
  struct stat info {};
  // Has to follow the writing of the jar, since the cache entry is tied to the file's size and
  // modification time.
  ASSERT_EQ(::stat((mods / "appleskin.jar").c_str(), &info), 0);
  // Joins the seconds and the nanoseconds into whole milliseconds, cutting off the rest: 5 s and
  // 123456789 ns give 5000 + 123 = 5123.
  const std::uint64_t modified_ms =
      static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec / 1000000);
  const std::uint64_t now = static_cast<std::uint64_t>(::time(nullptr));
  fs::create_directories(tmp.path() / "data" / "Olvex");
  // The "files" part leads from path, size and time to a digest, and "translations" from that
  // digest to the texts. The digest "aa" is a mere link between the two and not the jar's own, so
  // the texts can show only if the file entry was accepted. The temporary stream is closed at the
  // end of the statement, before the launcher reads the file.
  std::ofstream(tmp.path() / "data" / "Olvex" / "local_mod_translations.json")
      << R"({"version":3,"translations":{"aa":{"translated_name":"苹果皮","translated_description":"食物","timestamp":)"
      << now << R"(,"origin":"modrinth"}},"files":{")" << (mods / "appleskin.jar").string() << R"(":{"size":)"
      << info.st_size << R"(,"modified_ms":)" << modified_ms << R"(,"sha1":"aa","last_seen":)" << now << "}}}";
  test::HostDriver host(options());

  test::HostDriver::Answer listed;
  // Early answers may come before the instance is known, so the call is repeated until both mods
  // appear. The answer is kept outside the lambda for the checks below and for the failure
  // message.
  ASSERT_TRUE(test::eventually([&] {
    listed = host.call("retrieve_local_mod_list", args({{"instanceId", Value(id)}}));
    return listed.ok && listed.value.is_array() && listed.value.as_array().size() == 2;
  })) << json::to_compact_string(listed.value) << host.err_text();
  const auto& list = listed.value.as_array();
  EXPECT_EQ(list[0].find("name")->as_string(), "AppleSkin");
  EXPECT_EQ(list[0].find("loaderType")->as_string(), "Fabric");
  EXPECT_TRUE(list[0].find("enabled")->as_bool());
  EXPECT_FALSE(list[0].find("potentialIncompatibility")->as_bool());
  EXPECT_EQ(list[0].find("translatedName")->as_string(), "苹果皮");
  EXPECT_EQ(list[0].find("translatedDescription")->as_string(), "食物");
  EXPECT_EQ(list[1].find("name")->as_string(), "Just Enough Items");
  // Both endings are dropped from the file name: "jei.jar.disabled" becomes "jei". The state is
  // told by "enabled" instead.
  EXPECT_EQ(list[1].find("fileName")->as_string(), "jei");
  EXPECT_FALSE(list[1].find("enabled")->as_bool());
  // Set because this mod's descriptor is a mods.toml, which belongs to another loader than the
  // instance's Fabric. The AppleSkin jar with its fabric.mod.json is not marked.
  EXPECT_TRUE(list[1].find("potentialIncompatibility")->as_bool());
  // No cache entry was written for this jar and no service can be reached, so the text stays null.
  EXPECT_TRUE(list[1].find("translatedName")->is_null());

  const auto unknown = host.call("retrieve_local_mod_list", args({{"instanceId", Value("nope")}}));
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value.as_string(), "INSTANCE_NOT_FOUND_BY_ID");

  const auto enabled = host.call("toggle_mod_by_extension", args({{"filePath", Value((mods / "jei.jar.disabled").string())},
                                                                  {"enable", Value(true)}}));
  ASSERT_TRUE(enabled.ok) << json::to_compact_string(enabled.value);
  EXPECT_TRUE(fs::exists(mods / "jei.jar"));
  // Puts a file back at the name that disabling "jei.jar" needs. The toggle has to refuse instead
  // of replacing it.
  test::write_zip(mods / "jei.jar.disabled", {{"x", "y"}});
  const auto collided = host.call("toggle_mod_by_extension", args({{"filePath", Value((mods / "jei.jar").string())},
                                                                   {"enable", Value(false)}}));
  ASSERT_FALSE(collided.ok);
  // The error is the system's own text for EEXIST, number 17 on Linux, handed on unchanged.
  EXPECT_EQ(collided.value.as_string(), "File exists (os error 17)");
  // The path exists but is a folder, and a toggle treats that like a missing file.
  const auto folder = host.call("toggle_mod_by_extension", args({{"filePath", Value(mods.string())},
                                                                 {"enable", Value(false)}}));
  EXPECT_EQ(folder.value.as_string(), "FILE_NOT_FOUND_ERROR");

  // The download goes nowhere reachable; what counts is the group and the file moved aside.
  const auto query = Value::object({{"url", Value("http://127.0.0.1:1/appleskin-2.jar")},
                                    {"sha1", Value("0123456789abcdef0123456789abcdef01234567")},
                                    {"fileName", Value("appleskin-2.jar")},
                                    {"oldFilePath", Value((mods / "appleskin.jar").string())}});
  const auto updated = host.call("update_mods", args({{"instanceId", Value(id)}, {"queries", Value::array({query})}}));
  ASSERT_TRUE(updated.ok) << json::to_compact_string(updated.value);
  EXPECT_TRUE(updated.value.is_null());
  // The old jar is already renamed when the command answers, whatever becomes of the download.
  // This holds for an update under a new file name; one under the same name is covered by the next
  // test.
  EXPECT_TRUE(fs::exists(mods / "appleskin.jar.old"));
  EXPECT_FALSE(fs::exists(mods / "appleskin.jar"));
  // The file name would lead out of the mods folder. The query is refused as a whole, with an
  // error and not with a failed download.
  const auto bad = Value::object({{"url", Value("http://x/a.jar")}, {"sha1", Value("")},
                                  {"fileName", Value("../escape.jar")}, {"oldFilePath", Value("/nope")}});
  const auto refused = host.call("update_mods", args({{"instanceId", Value(id)}, {"queries", Value::array({bad})}}));
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value.as_string(), "PARSE_ERROR");

  // A path with U+0000 inside a query is refused before the command runs, the file untouched.
  const auto cut = Value::object({{"url", Value("http://127.0.0.1:1/jei-2.jar")},
                                  {"sha1", Value("0123456789abcdef0123456789abcdef01234567")},
                                  {"fileName", Value("jei-2.jar")},
                                  {"oldFilePath", Value((mods / "jei.jar").string() + std::string(1, '\0'))}});
  // Taken as a C string, the path would end at the zero and name the real "jei.jar". That this
  // file is still there afterwards shows that the shortened path was not acted on.
  const auto nul = host.call("update_mods", args({{"instanceId", Value(id)}, {"queries", Value::array({cut})}}));
  ASSERT_FALSE(nul.ok);
  EXPECT_EQ(nul.value.as_string(),
            "invalid args `queries` for command `update_mods`: a path may not hold the character U+0000");
  EXPECT_TRUE(fs::exists(mods / "jei.jar"));
}

// The end of the next "mod-update@…" group (it completes whether or not its download did).
bool mod_update_completed(test::HostDriver& host) {
  // Takes the launcher's events one by one and skips those without a payload or of other groups.
  // The 120 seconds apply to each wait, not to the whole loop. Events are used up on the way, so a
  // second call waits for the next update and does not see the end of the previous one.
  for (;;) {
    auto event = host.wait_event("task:group-update", std::chrono::seconds(120));
    if (!event) return false;
    const json::Value* payload = event->find("payload");
    if (payload == nullptr) continue;
    const json::Value* group = payload->find("taskGroup");
    const json::Value* status = payload->find("event");
    if (group == nullptr || !group->is_string() || !group->as_string().starts_with("mod-update@")) continue;
    // The "event" member may be an object with a "status" or a bare string. Any other form gives
    // an empty state, which matches none of the ends below, and the loop goes on.
    const std::string state = status && status->is_object() && status->find("status")
                                  ? status->find("status")->as_string()
                                  : (status && status->is_string() ? status->as_string() : "");
    if (state == "Completed") return true;
    // Ends the wait at once on a group that can no longer complete, instead of running into the
    // timeout.
    if (state == "Failed" || state == "Cancelled") return false;
  }
}

// Reads in binary mode so that bytes can be compared exactly. A file that does not exist gives an
// empty string, which lets callers poll for content without checking for the file first.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the same update twice, first against a reply that breaks off and then against a whole one.
// The file on disk tells which of the two was accepted.
TEST_F(LocalModsHost, AnUpdateUnderTheSameNameKeepsTheOldJarUntilTheNewOnePassesItsChecksum) {
  fs::create_directories(mods);
  const std::string old_bytes = "the old jar";
  std::ofstream(mods / "a.jar", std::ios::binary) << old_bytes;
  const std::string new_bytes = test::http::pattern_bytes(200000);
  test::http::TestServer server;
  test::http::Reply cut;
  cut.body = new_bytes;
  // Stops the body after 100000 of its 200000 bytes, so what arrives cannot match the digest of
  // the whole.
  cut.cut_after = new_bytes.size() / 2;
  server.route("/cut.jar", cut);
  server.route("/whole.jar", test::http::static_file(new_bytes));
  auto routed = options();
  const std::string port = std::to_string(server.port());
  // The test server's address is mapped to itself ahead of the catch-all entry. With the catch-all
  // alone, downloads from it would be sent to port 1 as well.
  routed.env["OLVEX_CONNECT_TO"] = "127.0.0.1:" + port + ":127.0.0.1:" + port + ",::127.0.0.1:1";
  test::HostDriver host(routed);
  // An instance the map does not know yet would be answered with null and nothing scheduled.
  ASSERT_TRUE(test::eventually(
      [&] { return host.call("retrieve_local_mod_list", args({{"instanceId", Value(id)}})).ok; }))
      << host.err_text();

  // Both updates announce the digest of the complete file, so the shortened one is bound to fail
  // its check. The new name equals the old file's name. A positive answer means no more than that
  // the download was scheduled.
  auto update = [&](const std::string& path) {
    const auto query = Value::object({{"url", Value(server.url(path))},
                                      {"sha1", Value(test::sha1_hex(new_bytes))},
                                      {"fileName", Value("a.jar")},
                                      {"oldFilePath", Value((mods / "a.jar").string())}});
    const auto answer = host.call("update_mods", args({{"instanceId", Value(id)}, {"queries", Value::array({query})}}));
    EXPECT_TRUE(answer.ok) << json::to_compact_string(answer.value);
  };
  update("/cut.jar");
  // Waits for the group's end before looking at the files, since the answer to the command comes
  // earlier. Completion says nothing about success here: the jar's content does.
  ASSERT_TRUE(mod_update_completed(host));
  EXPECT_EQ(file_bytes(mods / "a.jar"), old_bytes);
  // No set-aside copy is left after the failed download either, so the second update starts from
  // the same state as the first.
  EXPECT_FALSE(fs::exists(mods / "a.jar.old"));

  update("/whole.jar");
  ASSERT_TRUE(mod_update_completed(host));
  EXPECT_EQ(file_bytes(mods / "a.jar"), new_bytes);
  EXPECT_FALSE(fs::exists(mods / "a.jar.old"));
}

TEST_F(LocalModsHost, EnrichmentSendsOneEventPerStepAndTheNextListingAsksNothing) {
  fs::create_directories(mods);
  test::write_zip(mods / "appleskin.jar",
                  {{"fabric.mod.json", test::read_data_file("mods/fabric.mod.json/appleskin-1.0.8.fabric.mod.json")}});
  test::write_zip(mods / "jei.jar",
                  {{"META-INF/mods.toml", test::read_data_file("mods/mods.toml/jei-1.20.1-15.20.0.104.mods.toml")}});
  // The digests are taken from the archives as written, so the replies and the expected requests
  // fit whatever bytes the zip writer produced.
  const std::string apple = test::sha1_hex(file_bytes(mods / "appleskin.jar"));
  const std::string jei = test::sha1_hex(file_bytes(mods / "jei.jar"));

  // One fake for the official APIs and the mirror; both Modrinth bases answer alike, and
  // CurseForge, without an API key, is asked on the mirror only.
  const std::vector<std::string> hosts = {"api.modrinth.com", "api.curseforge.com", "mod.mcimirror.top"};
  test::http::TestCertificateAuthority ca;
  // Port 0 lets the system pick a free one, which is read back when the routes are built. The
  // server is given a pointer to the authority, so `ca` is declared before it and outlives it.
  test::http::TestServer server(test::http::TestServer::Options{"127.0.0.1", 0, &ca, hosts});
  // Gives the same replies under the official base and the mirror's. They know the AppleSkin
  // digest only; the other jar's is left out, which sends it on to the second source.
  for (const std::string base : {"/v2", "/modrinth/v2"}) {
    server.route(base + "/version_files", test::http::json_reply("{\"" + apple + R"(":{"project_id":"EsAfCjCV"}})"));
    server.route(base + "/projects",
                 test::http::json_reply(R"([{"id":"EsAfCjCV","slug":"appleskin","project_type":"mod"}])"));
  }
  server.route("/translate/modrinth", test::http::json_reply(R"([{"project_id":"EsAfCjCV","translated":"饱和度"}])"));
  // A match whose file names no fingerprint stands for the one fingerprint asked.
  server.route("/curseforge/v1/fingerprints",
               test::http::json_reply(R"({"data":{"exactMatches":[{"file":{"id":1,"modId":238222}}]}})"));
  // The number 238222 ties the three CurseForge replies together: fingerprint match, mod and
  // translation. It has to stay the same in each.
  server.route("/curseforge/v1/mods", test::http::json_reply(R"({"data":[{"id":238222,"slug":"jei","classId":6}]})"));
  server.route("/translate/curseforge", test::http::json_reply(R"([{"modid":238222,"translated":"物品管理"}])"));
  auto routed = options();
  std::string routes;
  // Each host becomes an entry for port 443 that leads to the server's port. Every entry ends with
  // a comma, so the catch-all can be appended directly.
  for (const auto& host_name : hosts) routes += host_name + ":443:127.0.0.1:" + std::to_string(server.port()) + ",";
  routed.env["OLVEX_CONNECT_TO"] = routes + "::127.0.0.1:1";
  // The hosts are reached over TLS, and this file makes the launcher accept certificates issued by
  // the test's own authority.
  routed.env["OLVEX_CA_FILE"] = ca.write_certificate(tmp.path() / "ca.pem").string();
  test::HostDriver host(routed);

  ASSERT_TRUE(test::eventually([&] {
    const auto listed = host.call("retrieve_local_mod_list", args({{"instanceId", Value(id)}}));
    return listed.ok && listed.value.is_array() && listed.value.as_array().size() == 2;
  })) << host.err_text();
  // The listing answers without waiting for the texts, which follow as events. The first belongs
  // to the Modrinth step and so carries AppleSkin; the second, from CurseForge, carries the other
  // jar.
  const auto first = host.wait_event("olvex:local-mod-updates");
  ASSERT_TRUE(first) << host.err_text();
  const std::string payload_head = R"({"instanceId":")" + id + R"(","mods":[{"filePath":")";
  // Comparing the whole payload as text also fixes the order of its members and shows that each
  // event holds a single mod. The replies supply descriptions, so the names stay null.
  EXPECT_EQ(json::to_compact_string(*first->find("payload")),
            payload_head + (mods / "appleskin.jar").string() +
                R"(","translatedName":null,"translatedDescription":"饱和度"}]})");
  const auto second = host.wait_event("olvex:local-mod-updates");
  ASSERT_TRUE(second) << host.err_text();
  EXPECT_EQ(json::to_compact_string(*second->find("payload")),
            payload_head + (mods / "jei.jar").string() + R"(","translatedName":null,"translatedDescription":"物品管理"}]})");

  std::vector<std::string> digest_bodies;
  // Picks out the digest queries by the end of their path, which covers both the official base and
  // the mirror's.
  for (const auto& request : server.requests()) {
    if (request.path.ends_with("/version_files")) digest_bodies.push_back(request.body);
  }
  // The second source is asked only about the digest the first did not know.
  EXPECT_EQ(digest_bodies, (std::vector<std::string>{R"({"algorithm":"sha1","hashes":[")" + apple + R"(",")" + jei + R"("]})",
                                                     R"({"algorithm":"sha1","hashes":[")" + jei + R"("]})"}));
  const fs::path cache_file = tmp.path() / "data" / "Olvex" / "local_mod_translations.json";
  // The cache may be saved after the first step already. Waiting for the second source's name
  // makes sure that the file read next holds the results of both.
  ASSERT_TRUE(test::eventually([&] { return file_bytes(cache_file).find("curse_forge") != std::string::npos; }));
  const auto saved = json::parse(file_bytes(cache_file));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->find("version")->as_u64(), 3u);
  const Value* translations = saved->find("translations");
  // Translations are stored by digest and files by path, the same two parts that the hand-written
  // cache of the first test has.
  ASSERT_TRUE(translations != nullptr && translations->find(apple) && translations->find(jei));
  EXPECT_EQ(translations->find(apple)->find("origin")->as_string(), "modrinth");
  EXPECT_EQ(translations->find(jei)->find("translated_description")->as_string(), "物品管理");
  EXPECT_TRUE(saved->find("files")->find((mods / "jei.jar").string()));

  // Within the day every file is settled: the listing shows the texts and nothing is asked.
  const std::size_t asked = server.requests().size();
  const auto again = host.call("retrieve_local_mod_list", args({{"instanceId", Value(id)}}));
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value.as_array()[1].find("translatedDescription")->as_string(), "物品管理");
  // Waiting two seconds for an event that must not come also gives a late request time to arrive
  // before the count is compared.
  EXPECT_FALSE(host.wait_event("olvex:local-mod-updates", std::chrono::seconds(2)));
  EXPECT_EQ(server.requests().size(), asked);
}

}  // namespace
}  // namespace olvex::instance::commands
