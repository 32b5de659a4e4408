// The ten instance contents commands through the real launcher (`olvex host`) on the fixture
// game directory: the real level.dat listed and detailed, a real servers.dat edited with its
// unknown tags kept, the server list queried against a loopback status server, and the pack,
// shader, schematic and screenshot folders listed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "instance/commands/blackbox/../../helpers/helpers_test_support.hpp"
#include "instance/helpers/server/servers_dat.hpp"
#include "support/fake_status_server.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"
#include "utils/nbt/writer.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;
using json::Value;

// Fills the vanilla fixture instance with worlds, servers, packs and screenshots, then asks the
// launcher for them by instance id. The long test keeps one host process, and its server steps
// build on each other: seven entries on disk become eight, then seven, then one for the online
// query. The short test runs a process for each command, so an added server has to come back from
// disk. Calling options() writes the config that leads the launcher to the game directory, so it
// must happen before either kind of start.
void put_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The fixture copy wants its destination folder to exist.
fs::path make_game_dir(const fs::path& dest) {
  fs::create_directories(dest);
  return test::make_fixture_game_dir(dest);
}

struct InstanceContentsHost : ::testing::Test {
  test::TempDir tmp;
  // Members are initialised in the order they are declared, and each path is built from the one
  // before, so the order has to stay.
  fs::path game_dir = make_game_dir(tmp.path() / "games");
  // Version isolation is on by default: the vanilla instance plays in its version folder.
  fs::path game = test::fixture_version_path(game_dir, test::kFixtureVanilla);
  std::string id{test::kFixtureVanilla.id};

  // Has a side effect besides its result: it writes the launcher config.
  test::HostDriver::Options options() {
    test::write_launcher_config(tmp.path() / "data", {{"Fixture", game_dir}});
    test::HostDriver::Options o;
    // The instance map is filled by the start-up refresh.
    o.background_tasks = true;
    o.env = {{"XDG_DATA_HOME", (tmp.path() / "data").string()}};
    return o;
  }
  static Value args(std::initializer_list<std::pair<std::string, Value>> members) { return Value::object(members); }
};

TEST_F(InstanceContentsHost, WorldsServersAndFolders) {
  put_file(game / "saves" / "Testa" / "level.dat", test::read_data_file("nbt/level-1.10.2-Testa.dat"));
  // A world whose level.dat cannot be unpacked; it is left out of the list below, while asking for
  // its details gives an error.
  put_file(game / "saves" / "broken" / "level.dat", "not gzip");
  // A real list, with an entry that carries a tag this launcher does not know.
  auto servers = *helpers::server::decode_servers_dat(test::read_data_file("nbt/servers-7-entries.dat"));
  // The tag is encoded by hand and attached to the second entry as raw bytes, which can be
  // compared later without knowing what the tag means.
  nbt::Writer kept;
  kept.byte_entry("acceptTextures", 1);
  servers[1].kept_tags = kept.bytes();
  put_file(game / "servers.dat", *helpers::server::encode_servers_dat(servers));
  helpers::testing::write_zip(game / "resourcepacks" / "a.zip", {{"pack.mcmeta", R"({"pack":{"description":"A"}})"}});
  put_file(game / "shaderpacks" / "pack.zip", "x");
  put_file(game / "schematics" / "house.litematic", test::read_data_file("nbt/schematic-test.litematic"));
  put_file(game / "screenshots" / "shot.png", "x");

  // Each status query gets this fixed answer, so the player counts, description and icon expected
  // below come from here.
  test::FakeStatusServer status(test::FakeStatusServer::Mode::Answer,
                                R"({"players":{"max":20,"online":3},"description":"Fake","favicon":"data:image/png;base64,AA=="})");
  test::HostDriver host(options());

  test::HostDriver::Answer worlds;
  // The host takes calls before its start-up refresh is done, and until then the instance may be
  // unknown. Asking again until one call succeeds avoids a fixed wait; the last answer stays in
  // worlds for the checks and messages.
  ASSERT_TRUE(test::eventually([&] {
    worlds = host.call("retrieve_world_list", args({{"instanceId", Value(id)}}));
    return worlds.ok;
  })) << json::to_compact_string(worlds.value) << host.err_text();
  ASSERT_TRUE(worlds.ok) << json::to_compact_string(worlds.value) << host.err_text();
  // Two world folders were written, but the broken one is dropped without failing the whole list.
  ASSERT_EQ(worlds.value.as_array().size(), 1u);
  EXPECT_EQ(worlds.value.as_array()[0].find("name")->as_string(), "Testa");
  EXPECT_EQ(worlds.value.as_array()[0].find("difficulty")->as_string(), "normal");
  auto details = host.call("retrieve_world_details", args({{"instanceId", Value(id)}, {"worldName", Value("Testa")}}));
  ASSERT_TRUE(details.ok);
  EXPECT_EQ(details.value.find("LevelName")->as_string(), "Testa");
  auto parse_error = host.call("retrieve_world_details", args({{"instanceId", Value(id)}, {"worldName", Value("broken")}}));
  EXPECT_FALSE(parse_error.ok);
  EXPECT_EQ(parse_error.value, Value("LEVEL_PARSE_ERROR"));
  auto no_instance = host.call("retrieve_world_details", args({{"instanceId", Value("nope")}, {"worldName", Value("Testa")}}));
  // An unknown instance is reported here as a missing world. The world list names the instance as
  // not found instead, and the screenshot list answers with an empty list, as the last calls of
  // this test show.
  EXPECT_EQ(no_instance.value, Value("WORLD_NOT_EXIST_ERROR"));

  auto added = host.call("add_game_server", args({{"instanceId", Value(id)}, {"serverAddr", Value(status.address())},
                                                  {"serverName", Value("Loopback")}}));
  ASSERT_TRUE(added.ok) << json::to_compact_string(added.value);
  // Same address under another name: the address alone decides what is a duplicate.
  auto duplicate = host.call("add_game_server", args({{"instanceId", Value(id)}, {"serverAddr", Value(status.address())},
                                                      {"serverName", Value("Again")}}));
  EXPECT_EQ(duplicate.value, Value("DUPLICATE_SERVER"));
  auto on_disk = *helpers::server::read_servers_dat(game / "servers.dat");
  // Seven entries and the loopback one; the refused duplicate added nothing.
  ASSERT_EQ(on_disk.size(), 8u);
  // Adding a server rewrites the file, and the unknown tag has to survive that byte for byte. The
  // icon of the first entry is checked the same way.
  EXPECT_EQ(on_disk[1].kept_tags, kept.bytes());
  EXPECT_EQ(on_disk[0].icon_src, servers[0].icon_src);

  auto deleted = host.call("delete_game_server", args({{"instanceId", Value(id)}, {"serverAddr", Value(servers[0].ip)}}));
  ASSERT_TRUE(deleted.ok);
  auto listed = host.call("retrieve_game_server_list", args({{"instanceId", Value(id)}, {"queryOnline", Value(false)}}));
  ASSERT_TRUE(listed.ok);
  // Eight less the one deleted. New entries go to the end, so index 6 is the loopback server.
  ASSERT_EQ(listed.value.as_array().size(), 7u);
  EXPECT_EQ(*listed.value.as_array()[6].find("isQueried"), Value(false));

  // Only the loopback entry is left, so the query reaches nothing but the fake.
  for (const auto& server : servers) {
    // The first entry is already gone from the file. Deleting the other six leaves one of the
    // seven.
    if (server.ip == servers[0].ip) continue;
    ASSERT_TRUE(host.call("delete_game_server", args({{"instanceId", Value(id)}, {"serverAddr", Value(server.ip)}})).ok);
  }
  auto queried = host.call("retrieve_game_server_list", args({{"instanceId", Value(id)}, {"queryOnline", Value(true)}}));
  ASSERT_TRUE(queried.ok);
  ASSERT_EQ(queried.value.as_array().size(), 1u);
  // Comparing the compact text fixes the order of the members as well as their values. The favicon
  // of the status answer becomes iconSrc, while the name stays the one given when the server was
  // added.
  EXPECT_EQ(json::to_compact_string(queried.value.as_array()[0]),
            R"({"iconSrc":"data:image/png;base64,AA==","ip":")" + status.address() +
                R"(","name":"Loopback","hidden":false,"description":"Fake","isQueried":true,"playersOnline":3,"playersMax":20,"online":true})");
  // One connection for the whole session: neither adding the server nor listing with queryOnline
  // false contacted it.
  EXPECT_EQ(status.connections(), 1);

  auto packs = host.call("retrieve_resource_pack_list", args({{"instanceId", Value(id)}}));
  ASSERT_TRUE(packs.ok);
  ASSERT_EQ(packs.value.as_array().size(), 1u);
  // The description comes from pack.mcmeta inside the zip.
  EXPECT_EQ(packs.value.as_array()[0].find("description")->as_string(), "A");
  auto server_packs = host.call("retrieve_server_resource_pack_list", args({{"instanceId", Value(id)}}));
  EXPECT_EQ(json::to_compact_string(server_packs.value), "[]");
  EXPECT_TRUE(fs::is_directory(game / "server-resource-packs"));
  auto shaders = host.call("retrieve_shader_pack_list", args({{"instanceId", Value(id)}}));
  // Names are given without their extension: pack.zip lists as "pack", and further down
  // house.litematic as "house" and shot.png as "shot". The shader pack and the screenshot hold a
  // single "x", so their contents need not be valid to be listed.
  EXPECT_EQ(shaders.value.as_array()[0].find("fileName")->as_string(), "pack");
  auto schematics = host.call("retrieve_schematic_list", args({{"instanceId", Value(id)}}));
  EXPECT_EQ(schematics.value.as_array()[0].find("name")->as_string(), "house");
  auto shots = host.call("retrieve_screenshot_list", args({{"instanceId", Value(id)}}));
  EXPECT_EQ(shots.value.as_array()[0].find("fileName")->as_string(), "shot");
  auto unknown = host.call("retrieve_world_list", args({{"instanceId", Value("nope")}}));
  EXPECT_EQ(unknown.value, Value("INSTANCE_NOT_FOUND_BY_ID"));
  EXPECT_EQ(json::to_compact_string(host.call("retrieve_screenshot_list", args({{"instanceId", Value("nope")}})).value), "[]");
  // Closing the input ends the session, so it comes before wait_exit().
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

// One-shot `olvex invoke` waits for its instance refresh, so commands by id find the fixture.
TEST_F(InstanceContentsHost, OneShotInvokeFindsTheFixtureInstance) {
  put_file(game / "saves" / "Testa" / "level.dat", test::read_data_file("nbt/level-1.10.2-Testa.dat"));
  put_file(game / "servers.dat", test::read_data_file("nbt/servers-prism-instance.dat"));
  // Only the environment is kept, but the call is also what writes the config; without it the
  // launcher would not know the game directory.
  const auto env = options().env;
  const test::TempHome home;
  const Value payload = args({{"instanceId", Value(id)}, {"worldName", Value("Testa")}});
  auto details = test::run_launcher({"invoke", "retrieve_world_details", json::to_compact_string(payload)}, home, env);
  ASSERT_EQ(details.exit_code, 0) << details.out << details.err;
  EXPECT_EQ(json::parse(details.out)->find("LevelName")->as_string(), "Testa");
  const Value add = args({{"instanceId", Value(id)}, {"serverAddr", Value("b.example")}, {"serverName", Value("B")}});
  auto added = test::run_launcher({"invoke", "add_game_server", json::to_compact_string(add)}, home, env);
  ASSERT_EQ(added.exit_code, 0) << added.out << added.err;
  // With queryOnline false the list is read without contacting b.example.
  const Value list = args({{"instanceId", Value(id)}, {"queryOnline", Value(false)}});
  auto listed = test::run_launcher({"invoke", "retrieve_game_server_list", json::to_compact_string(list)}, home, env);
  ASSERT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  auto servers = json::parse(listed.out);
  ASSERT_TRUE(servers && servers->is_array());
  // The file began with one entry, and the second was written by the process before, so this one
  // has read it from disk. Order is kept, with the added server last.
  ASSERT_EQ(servers->as_array().size(), 2u);
  EXPECT_EQ(servers->as_array()[0].find("name")->as_string(), "Sugar Server");
  EXPECT_EQ(servers->as_array()[1].find("ip")->as_string(), "b.example");
}

}  // namespace
}  // namespace olvex::instance::commands
