// create_instance of the real launcher with every game host routed to one loopback TLS fake:
// the answer through `olvex host`, the client jar, library and asset object downloaded by the
// group, and the instance found by the scan of the next start.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "instance/commands/blackbox/../../helpers/helpers_test_support.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_services.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;
using namespace test::http;
using helpers::testing::read_text;
using helpers::testing::write_text;

// A game directory "Test" in the configuration of a temporary data folder, official sources,
// and the host's options with every game host routed to `fake`.
struct CreationHome {
  // Declared first because the members below are initialised in declaration order and build their
  // paths from it. It is also destroyed last, so the folder outlives what points into it.
  helpers::testing::TempDir tmp;
  fs::path game_dir = tmp / "games";
  fs::path data_home = tmp / "data";
  // The same object goes into the written configuration and into the "directory" argument of
  // create_instance, so name and path agree in both places.
  json::Value directory = json::Value::object({{"name", json::Value("Test")}, {"dir", json::Value(game_dir.string())}});
  test::HostDriver::Options options;

  explicit CreationHome(test::LoopbackServices& fake) {
    fs::create_directories(game_dir);
    // Has to be on disk before a HostDriver starts with these options. The path is the "Olvex"
    // folder below the XDG_DATA_HOME set further down, which is where the launcher reads its
    // settings.
    write_text(data_home / "Olvex" / "olvex.conf.json",
               json::to_compact_string(json::Value::object(
                   {{"localGameDirectories", json::Value::array({directory})},
                    {"download",
                     json::Value::object({{"source", json::Value::object({{"strategy", json::Value("official")}})}})}})));
    options.background_tasks = true;
    // Replaces the whole map, so the two XDG entries have to be set after it. Assigned earlier,
    // they would be lost.
    options.env = fake.env(tmp.path());
    options.env["XDG_DATA_HOME"] = data_home.string();
    // The first start saves its download cache's folder in the shared settings: every launcher
    // of the test keeps it under the test's own folder, as a user's successive starts share it.
    options.env["XDG_CACHE_HOME"] = (tmp / "cache").string();
  }
};

// The path of the url here has to match the "/mc/game/1.20.1.json" route that each test registers.
// A change to one without the other leaves the creation without its version JSON.
json::Value release_1_20_1() {
  return json::Value::object({{"id", json::Value("1.20.1")}, {"gameType", json::Value("release")},
                              {"releaseTime", json::Value("")},
                              {"url", json::Value("https://launchermeta.mojang.com/mc/game/1.20.1.json")}});
}

// An instance without a mod loader is expressed as loader type "Unknown" with an empty version,
// not by leaving the member out.
json::Value vanilla_loader() {
  return json::Value::object({{"loaderType", json::Value("Unknown")}, {"version", json::Value("")},
                              {"description", json::Value("")}, {"stable", json::Value(true)}});
}

// Three launcher processes take part: a host that creates the instance, a one-shot `invoke` with a
// data folder of its own, and a second host with the first one's options. What the later two know
// about "Pack" has to come from disk.
TEST(InstanceCreationHostTest, ACreatedInstanceIsDownloadedAndFoundByTheNextStart) {
  const std::string jar = "client jar bytes";
  const std::string library = "library bytes";
  const std::string object = "asset object";
  // The documents are built from the inside out: the object's digest goes into the index, the
  // index's digest into the version JSON. Changing a payload thus changes digests and routes
  // together. The sizes written as 12 are the exception: they are the length of "asset object" (5
  // + 1 + 6 bytes) and must be edited by hand along with that text.
  const std::string index = R"({"objects":{"icons/a.png":{"hash":")" + test::sha1_hex(object) + R"(","size":12}}})";
  const std::string version = R"({"id":"1.20.1","type":"release","mainClass":"net.minecraft.client.main.Main",
    "assetIndex":{"id":"t5","sha1":")" + test::sha1_hex(index) + R"(","size":)" + std::to_string(index.size()) +
                              R"(,"totalSize":12,"url":"https://launchermeta.mojang.com/v1/packages/)" +
                              test::sha1_hex(index) + R"(/t5.json"},
    "assets":"t5",
    "downloads":{"client":{"sha1":")" + test::sha1_hex(jar) + R"(","size":)" + std::to_string(jar.size()) +
                              R"(,"url":"https://piston-data.mojang.com/v1/objects/)" + test::sha1_hex(jar) +
                              R"(/client.jar"}},
    "libraries":[{"name":"com.mojang:brigadier:1.0.18","downloads":{"artifact":{"path":"com/mojang/brigadier/1.0.18/brigadier-1.0.18.jar",
      "sha1":")" + test::sha1_hex(library) + R"(","size":)" + std::to_string(library.size()) +
                              R"(,"url":"https://libraries.minecraft.net/com/mojang/brigadier/1.0.18/brigadier-1.0.18.jar"}}}]})";
  test::LoopbackServices fake;
  // Routes are given by path alone, since one server answers for all the hosts named in the
  // version JSON. Two hosts could therefore not serve different content under the same path.
  fake.game_hosts().route("/mc/game/1.20.1.json", json_reply(version));
  fake.game_hosts().route("/v1/packages/" + test::sha1_hex(index) + "/t5.json", json_reply(index));
  fake.game_hosts().route("/v1/objects/" + test::sha1_hex(jar) + "/client.jar", static_file(jar));
  fake.game_hosts().route("/com/mojang/brigadier/1.0.18/brigadier-1.0.18.jar", static_file(library));
  const std::string hash = test::sha1_hex(object);
  // Asset objects are addressed by digest: a folder of its first two hex digits, then the full
  // digest. The same layout is expected on disk under assets/objects below.
  fake.game_hosts().route("/" + hash.substr(0, 2) + "/" + hash, static_file(object));

  CreationHome home(fake);
  const fs::path& game_dir = home.game_dir;
  const fs::path& data_home = home.data_home;
  const json::Value& directory = home.directory;
  const test::HostDriver::Options& options = home.options;

  std::string id;
  {
    // The block ends this launcher before the later ones start, so nothing it holds in memory can
    // help them find the instance.
    test::HostDriver host(options);
    const json::Value game = release_1_20_1();
    const json::Value vanilla = vanilla_loader();
    // The instance's name becomes a folder below "versions", so a name with a path separator
    // cannot be taken as it stands. The refusal comes back as a bare JSON string, not as an
    // object.
    auto refused = host.call("create_instance", json::Value::object({{"directory", directory}, {"name", json::Value("a/b")},
                                                                     {"description", json::Value("")},
                                                                     {"iconSrc", json::Value("")}, {"game", game},
                                                                     {"modLoader", vanilla}}));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, json::Value("INVALID_NAME_ERROR"));

    // The two optional members are sent with an empty value here, while the other creations leave
    // them out. Together the calls cover both forms.
    auto created = host.call("create_instance", json::Value::object({{"directory", directory}, {"name", json::Value("Pack")},
                                                                     {"description", json::Value("mine")},
                                                                     {"iconSrc", json::Value("/images/icons/GrassBlock.png")},
                                                                     {"game", game}, {"modLoader", vanilla},
                                                                     {"optifine", json::Value()},
                                                                     {"isInstallFabricApi", json::Value()}}));
    // Fatal on failure, because the id read from this answer is needed by the rest of the test.
    ASSERT_TRUE(created.ok) << json::to_compact_string(created.value) << host.err_text();
    ASSERT_TRUE(created.value.is_string());
    id = created.value.as_string();
    EXPECT_EQ(id.size(), 36u);

    const fs::path folder = game_dir / "versions" / "Pack";
    // The answer to the call does not promise that the downloads are done, so the files are polled
    // for. The client jar takes the instance's name (Pack.jar, not 1.20.1.jar) and lies in its
    // folder, while libraries and assets go to folders shared by the whole game directory.
    EXPECT_TRUE(test::eventually([&] {
      return fs::exists(folder / "Pack.jar") && fs::exists(game_dir / "libraries/com/mojang/brigadier/1.0.18/brigadier-1.0.18.jar") &&
             fs::exists(game_dir / "assets/objects" / hash.substr(0, 2) / hash);
    })) << host.err_text();
    EXPECT_EQ(read_text(folder / "Pack.jar"), jar);
    auto record = json::parse(read_text(folder / "olvexcfg.json"));
    ASSERT_TRUE(record);
    // The id answered to the caller has to equal the stored one, since the record is what a later
    // start can learn it from.
    EXPECT_EQ(record->find("id")->as_string(), id);
    // Closing the input is what tells the host to finish, so it comes before the wait. The exit
    // status then shows that it ended in order.
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
  }

  // Through `olvex invoke` as well: a taken name, in another letter case, is refused.
  test::TempHome invoke_home;
  // Just the settings are copied. This data folder has never seen "Pack", so the conflict can be
  // noticed only through the game directory that both configurations name.
  write_text(fs::path(invoke_home.environment().at("XDG_DATA_HOME")) / "Olvex" / "olvex.conf.json",
             read_text(data_home / "Olvex" / "olvex.conf.json"));
  const json::Value again_args = json::Value::object(
      {{"directory", directory}, {"name", json::Value("PACK")}, {"description", json::Value("")},
       {"iconSrc", json::Value("")},
       {"game", release_1_20_1()}, {"modLoader", vanilla_loader()}});
  auto taken = test::run_launcher({"invoke", "create_instance", json::to_compact_string(again_args)}, invoke_home,
                                  fake.env(invoke_home.root()));
  // In this mode a refused command shows in two places: exit status 1, and the error value printed
  // as JSON on standard output.
  EXPECT_EQ(taken.exit_code, 1) << taken.out << taken.err;
  EXPECT_EQ(json::parse(taken.out).value(), json::Value("CONFLICT_NAME_ERROR"));

  // The next start's scan brings the instance into the map: commands by id find it.
  test::HostDriver again(options);
  // Until the scan has published the instance the command fails, so it is repeated until it
  // succeeds. The id comes from the first process, which shows that it survived the restart.
  EXPECT_TRUE(test::eventually([&] {
    return again.call("check_change_mod_loader_availablity", json::Value::object({{"instanceId", json::Value(id)}})).ok;
  })) << again.err_text();
  again.close_input();
  EXPECT_EQ(again.wait_exit(), 0) << again.err_text();
}

TEST(InstanceCreationHostTest, ACreationKilledMidwayDoesNotKeepItsName) {
  test::LoopbackServices fake;
  // The version JSON never comes: the creation waits with its folder made.
  Reply stalled = json_reply(R"({"id":"1.20.1"})");
  stalled.stall_after = 0;
  fake.game_hosts().route("/mc/game/1.20.1.json", stalled);

  CreationHome home(fake);
  const fs::path& game_dir = home.game_dir;
  // A folder the user made, without the mark: never removed.
  fs::create_directories(game_dir / "versions" / "Mine");
  const json::Value& directory = home.directory;
  const test::HostDriver::Options& options = home.options;

  const fs::path folder = game_dir / "versions" / "Pack";
  {
    test::HostDriver host(options);
    const json::Value game = release_1_20_1();
    const json::Value vanilla = vanilla_loader();
    // Sent without waiting for an answer: `call` would block here, as the creation cannot finish
    // while the version JSON is held back.
    host.send("create_instance", json::Value::object({{"directory", directory}, {"name", json::Value("Pack")},
                                                      {"description", json::Value("")}, {"iconSrc", json::Value("")},
                                                      {"game", game}, {"modLoader", vanilla}}));
    // Once the request has arrived, the creation is known to be waiting on the stalled reply.
    // Killing earlier could hit it before the folder exists.
    ASSERT_TRUE(test::eventually([&] { return fake.game_hosts().request_count("/mc/game/1.20.1.json") > 0; }))
        << host.err_text();
    // Without this check the later test for the folder's absence would also pass if it had never
    // been made.
    ASSERT_TRUE(fs::is_directory(folder));
    // SIGKILL cannot be caught, so no clean-up code of the launcher runs and the half-made folder
    // stays on disk.
    host.send_signal(SIGKILL);
    // Asks that the process has ended, without expecting status 0 as for the hosts that are closed
    // through their input.
    ASSERT_TRUE(host.wait_exit());
  }

  // The next start removes the folder the killed creation left; the user's own stays.
  test::HostDriver again(options);
  EXPECT_TRUE(test::eventually([&] { return !fs::exists(folder); })) << again.err_text();
  // Its refresh waits for the start-up scan to end.
  EXPECT_TRUE(again.call("retrieve_instance_list").ok) << again.err_text();
  // Checked after the list call, when the scan is over. Before that, the folder's presence would
  // prove nothing about whether the clean-up spares it.
  EXPECT_TRUE(fs::is_directory(game_dir / "versions" / "Mine"));
  again.close_input();
  EXPECT_EQ(again.wait_exit(), 0) << again.err_text();
}

}  // namespace
}  // namespace olvex::instance::commands
