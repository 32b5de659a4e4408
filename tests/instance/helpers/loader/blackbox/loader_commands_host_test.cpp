// The loader commands of the real launcher with every loader service routed to one loopback TLS
// fake: the version lists through `olvex invoke`, and through `olvex host` a vanilla instance of
// the configured game directory changed to Fabric (the version JSON, the record, the libraries and
// the Fabric API fetched).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "instance/helpers/loader/blackbox/../../helpers_test_support.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::helpers::loader {
namespace {

namespace fs = std::filesystem;
using namespace test::http;
using helpers::testing::read_text;
using helpers::testing::write_text;

// Feeds both the server's options and the routes in env(), so a host added here is covered in both
// places.
constexpr const char* kHosts[] = {"meta.fabricmc.net", "maven.fabricmc.net",      "api.modrinth.com",
                                  "cdn.modrinth.com",  "bmclapi2.bangbang93.com", "maven.neoforged.net",
                                  "libraries.minecraft.net"};

struct LoaderServicesFake {
  // Must stay declared before the server, whose initializer takes its address: members are built
  // in this order and destroyed in reverse.
  TestCertificateAuthority ca;
  // Port 0 lets the system pick a free port, so the real one has to be asked for with
  // server.port().
  TestServer server{TestServer::Options{"127.0.0.1", 0, &ca, {std::begin(kHosts), std::end(kHosts)}}};

  std::map<std::string, std::string> env(const fs::path& folder) {
    std::string routes;
    for (const char* host : kHosts) routes += std::string(host) + ":443:127.0.0.1:" + std::to_string(server.port()) + ",";
    // The closing entry names no host and no port and leads to loopback port 1, so a request to a
    // host outside the list does not go out to the network.
    return {{"OLVEX_CONNECT_TO", routes + "::127.0.0.1:1"},
            {"OLVEX_CA_FILE", ca.write_certificate(folder / "ca.pem").string()}};
  }
};

// The metadata profile of Fabric 0.14.21 for 1.20.1, built from the libraries of the installer's
// own output.
std::string fabric_profile() {
  auto output = json::parse(test::read_data_file("loaders/fabric/fabric-loader-0.14.21-1.20.1.installer-output.json"));
  EXPECT_TRUE(output);
  json::Value common = json::Value::array();
  for (const json::Value& library : output->find("libraries")->as_array()) {
    const std::string& name = library.find("name")->as_string();
    // The profile names these two libraries in its own "loader" and "intermediary" fields; kept in
    // "common" as well, they would be given twice.
    if (name.find("fabric-loader:") != std::string::npos || name.find("intermediary:") != std::string::npos) continue;
    common.as_array().push_back(library);
  }
  // The installer's output has one plain main class, while the profile nests it under "client", so
  // it is wrapped here.
  return json::to_compact_string(json::Value::object(
      {{"loader", json::Value::object({{"maven", json::Value("net.fabricmc:fabric-loader:0.14.21")}})},
       {"intermediary", json::Value::object({{"maven", json::Value("net.fabricmc:intermediary:1.20.1")}})},
       {"launcherMeta",
        json::Value::object({{"mainClass", json::Value::object({{"client", *output->find("mainClass")}})},
                             {"libraries", json::Value::object({{"common", common}})}})}}));
}

// Each invoke is a launcher process of its own that prints its answer as JSON on standard output.
// The routes and the configuration must therefore be in place before the first run.
TEST(LoaderCommandsHostTest, VersionListsAnswerThroughInvoke) {
  LoaderServicesFake fake;
  fake.server.route("/v2/versions/loader/1.20.1",
                    json_reply(R"([{"loader":{"separator":".","build":1,"maven":"m","version":"0.15.11","stable":true},
                                   "intermediary":{},"launcherMeta":{}}])"));
  fake.server.route("/optifine/1.20.1", json_reply(R"([{"filename":"OptiFine_1.20.1_HD_U_I6.jar","patch":"I6","type":"HD_U"}])"));
  // Three versions, of which two belong to Minecraft 1.21.1; 20.4.80 belongs to 1.20.4 and must be
  // filtered out.
  fake.server.route("/api/maven/versions/releases/net/neoforged/neoforge/",
                    json_reply(R"({"versions":["21.1.77","21.1.200","20.4.80"]})"));
  test::TempHome home;
  // The configuration lies where the launcher looks under this data home, and picks the official
  // sources that the routes above imitate.
  write_text(fs::path(home.environment().at("XDG_DATA_HOME")) / "Olvex" / "olvex.conf.json",
             R"({"download":{"source":{"strategy":"official"}}})");
  const auto env = fake.env(home.root());

  auto fabric = test::run_launcher(
      {"invoke", "fetch_mod_loader_version_list", R"({"gameVersion":"1.20.1","modLoaderType":"Fabric"})"}, home, env);
  ASSERT_EQ(fabric.exit_code, 0) << fabric.out << fabric.err;
  // The output is parsed and printed again, so the comparison does not depend on the launcher's
  // spacing. The loader's separator, build and maven fields are dropped from the answer.
  EXPECT_EQ(json::to_compact_string(*json::parse(fabric.out)),
            R"([{"loaderType":"Fabric","version":"0.15.11","description":"","stable":true,"branch":null}])");

  auto neoforge = test::run_launcher(
      {"invoke", "fetch_mod_loader_version_list", R"({"gameVersion":"1.21.1","modLoaderType":"NeoForge"})"}, home, env);
  ASSERT_EQ(neoforge.exit_code, 0) << neoforge.out << neoforge.err;
  auto listed = json::parse(neoforge.out);
  ASSERT_TRUE(listed && listed->is_array()) << neoforge.out;
  ASSERT_EQ(listed->as_array().size(), 2u);
  // The newest version comes first by number: compared as text, "21.1.77" would come before
  // "21.1.200".
  EXPECT_EQ(listed->as_array()[0].find("version")->as_string(), "21.1.200");

  auto optifine = test::run_launcher({"invoke", "fetch_optifine_version_list", R"({"gameVersion":"1.20.1"})"}, home, env);
  ASSERT_EQ(optifine.exit_code, 0) << optifine.out << optifine.err;
  EXPECT_EQ(json::to_compact_string(*json::parse(optifine.out)),
            R"([{"filename":"OptiFine_1.20.1_HD_U_I6.jar","patch":"I6","type":"HD_U"}])");

  auto quilt = test::run_launcher(
      {"invoke", "fetch_mod_loader_version_list", R"({"gameVersion":"1.20.1","modLoaderType":"Quilt"})"}, home, env);
  // A refused command exits with 1 but still prints JSON, a bare string holding the error code.
  EXPECT_EQ(quilt.exit_code, 1);
  EXPECT_EQ(json::parse(quilt.out).value(), json::Value("NO_DOWNLOAD_API"));

  // Neither the Fabric service nor the mirror reachable: a code the page can show, not "".
  auto unreachable = test::run_launcher(
      {"invoke", "fetch_mod_loader_version_list", R"({"gameVersion":"1.20.1","modLoaderType":"Fabric"})"}, home,
      {{"OLVEX_CONNECT_TO", "::127.0.0.1:1"}});
  // This run gets only the catch-all entry in place of env, so the fake is not reached although it
  // is still listening.
  EXPECT_EQ(unreachable.exit_code, 1) << unreachable.out << unreachable.err;
  EXPECT_EQ(json::parse(unreachable.out).value(), json::Value("NETWORK_ERROR"));
}

// Builds a vanilla instance on disk, starts the host on it and changes its loader. The version
// JSON and the record are checked as soon as the call answers, the downloaded files afterwards by
// polling.
TEST(LoaderCommandsHostTest, AVanillaInstanceIsChangedToFabric) {
  LoaderServicesFake fake;
  fake.server.route("/v2/versions/loader/1.20.1/0.14.21", json_reply(fabric_profile()));
  fake.server.route("/v2/project/P7dR8mSH/version",
                    json_reply(R"([{"id":"5FSDhR7L","project_id":"P7dR8mSH","name":"[1.20.1] Fabric API 0.92.2","dependencies":[],
                      "game_versions":["1.20.1"],"loaders":["fabric"],"version_type":"release","date_published":"2024-01-01",
                      "downloads":1,"files":[{"url":"https://cdn.modrinth.com/data/P7dR8mSH/fabric-api-0.92.2+1.20.1.jar",
                                "filename":"fabric-api-0.92.2+1.20.1.jar","hashes":{"sha1":"da39a3ee5e6b4b0d3255bfef95601890afd80709"}}]}])"));
  // Answers whatever the two routes above do not name. The body is empty, which fits the sha1
  // given for the Fabric API file.
  fake.server.route("*", status_reply(200));  // every library (and the empty Fabric API jar)

  // Declared after the fake and before the host, so the host is destroyed first, while its files
  // and its server still exist.
  helpers::testing::TempDir tmp;
  const fs::path game_dir = tmp / "games";
  const fs::path folder = game_dir / "versions" / "Vanilla";
  const std::string vanilla = test::read_data_file("mojang/versions/1.20.1.json");
  auto base = json::parse(vanilla);
  ASSERT_TRUE(base);
  // The copy is taken before the base is altered, so the patch holds the plain game data without a
  // "patches" list of its own.
  json::Value patch = *base;
  patch.as_object().insert_or_assign("id", json::Value("game"));
  patch.as_object().insert_or_assign("version", json::Value("1.20.1"));
  // The id has to equal the folder's name: a refresh renames a folder to the id in its version
  // JSON, and the paths used below would then be gone.
  base->as_object().insert_or_assign("id", json::Value("Vanilla"));
  base->as_object().insert_or_assign("patches", json::Value::array({patch}));
  // The game version the refresh reads (the client jar here is no real one).
  base->as_object().insert_or_assign("clientVersion", json::Value("1.20.1"));
  write_text(folder / "Vanilla.json", json::to_compact_string(*base));
  write_text(folder / "Vanilla.jar", "jar");
  // The fixed id lets the test address the instance without listing it first. An installed loader
  // of type "Unknown" with an empty version is how an instance without a loader is recorded.
  write_text(folder / "olvexcfg.json",
             R"({"id":"9b2f4c1e-2d3a-4b5c-8d6e-7f8091a2b3c4","name":"Vanilla","version":"1.20.1","isolationLocked":true,
                 "modLoader":{"status":"Installed","loaderType":"Unknown","version":"","branch":null}})");

  const fs::path data_home = tmp / "data";
  // Lists the game directory under test, which is how the host comes to scan it, and sets both
  // download strategies to the official sources.
  write_text(data_home / "Olvex" / "olvex.conf.json",
             json::to_compact_string(json::Value::object(
                 {{"localGameDirectories", json::Value::array({json::Value::object(
                                               {{"name", json::Value("Test")}, {"dir", json::Value(game_dir.string())}})})},
                  {"download", json::Value::object({{"source", json::Value::object({{"strategy", json::Value("official")}})},
                                                    {"resource", json::Value::object({{"strategy", json::Value("official")}})}})}})));
  test::HostDriver::Options options;
  options.background_tasks = true;
  options.env = fake.env(tmp.path());
  // Added to the fake's variables so that the host reads the configuration just written, which
  // must exist before the host is started.
  options.env["XDG_DATA_HOME"] = data_home.string();
  test::HostDriver host(options);

  const std::string id = "9b2f4c1e-2d3a-4b5c-8d6e-7f8091a2b3c4";
  // The start-up refresh fills the instance map.
  EXPECT_TRUE(test::eventually([&] {
    // Serves as the readiness check: the call is repeated until the id is known to the host, since
    // changing the loader earlier would fail on an unknown instance.
    return host.call("check_change_mod_loader_availablity", json::Value::object({{"instanceId", json::Value(id)}})).ok;
  })) << host.err_text();

  const json::Value fabric = json::Value::object({{"loaderType", json::Value("Fabric")}, {"version", json::Value("0.14.21")},
                                                  {"description", json::Value("")}, {"stable", json::Value(true)}});
  auto changed = host.call("change_mod_loader", json::Value::object({{"instanceId", json::Value(id)}, {"newModLoader", fabric}}));
  ASSERT_TRUE(changed.ok) << json::to_compact_string(changed.value) << host.err_text();
  // Success carries no data; what was done can be seen only in the files.
  EXPECT_TRUE(changed.value.is_null());

  auto saved = json::parse(read_text(folder / "Vanilla.json"));
  ASSERT_TRUE(saved);
  // The change keeps the instance's own identity: the id and jar still carry the folder's name,
  // and the game version stays as it was.
  EXPECT_EQ(saved->find("id")->as_string(), "Vanilla");
  EXPECT_EQ(saved->find("jar")->as_string(), "Vanilla");
  EXPECT_EQ(saved->find("clientVersion")->as_string(), "1.20.1");
  // Now the class from the Fabric profile, no longer the one of the vanilla JSON.
  EXPECT_EQ(saved->find("mainClass")->as_string(), "net.fabricmc.loader.impl.launch.knot.KnotClient");
  const auto& patches = saved->find("patches")->as_array();
  // The game's patch stays first and the loader's is appended after it.
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[1].find("id")->as_string(), "fabric");
  EXPECT_EQ(patches[1].find("version")->as_string(), "0.14.21");
  EXPECT_EQ(patches[1].find("priority")->as_u64(), 30000u);
  EXPECT_EQ(patches[1].find("libraries")->as_array().size(), 11u);
  auto record = json::parse(read_text(folder / "olvexcfg.json"));
  ASSERT_TRUE(record);
  // The record on disk already says "Installed" at this point, before the test has waited for any
  // download.
  EXPECT_EQ(json::to_compact_string(*record->find("modLoader")),
            R"({"status":"Installed","loaderType":"Fabric","version":"0.14.21","branch":null})");

  // The group's downloads run: the loader jar and the Fabric API land in place.
  const fs::path loader_jar = game_dir / "libraries/net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar";
  // Polled because the downloads may still be running once the call has answered. Existence is all
  // that is checked, as the fake's files are empty.
  EXPECT_TRUE(test::eventually([&] {
    return fs::exists(loader_jar) && fs::exists(folder / "mods" / "fabric-api-0.92.2+1.20.1.jar");
  })) << host.err_text();
  // Closing the input is what asks the host to end, so it has to come before the wait; exit code 0
  // shows an orderly stop.
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

}  // namespace
}  // namespace olvex::instance::helpers::loader
