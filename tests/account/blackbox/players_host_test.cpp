// The player commands through the launcher itself (`olvex host` and `olvex invoke`) on a store
// file the test writes, and what set-up does with a store it cannot read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "account/player_info.hpp"
#include "support/host_driver.hpp"
#include "utils/codec/api.hpp"
#include "utils/image/texture_text.hpp"
#include "utils/json/value.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using test::HostDriver;

// Runs the launcher on a store file written by hand and judges it by its answers and by the files
// it leaves. The store must be written before a launcher process starts, because start-up already
// rewrites it: tokens are protected, a selection is made, or an unreadable file is moved aside.
// One-shot runs share state solely through the home folder, whereas the host test keeps one
// process alive over a chain of dependent commands. That host writes to a separate data folder,
// which the test reads afterwards.
fs::path data_folder(const test::TempHome& home) {
  return fs::path(home.environment().at("XDG_DATA_HOME")) / "Olvex";
}

// A file that cannot be opened yields empty text, not an error, so callers notice it through a
// failed parse or comparison.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A 64 by 64 picture at four bytes a pixel, 16384 bytes all set to 200, in the text form that a
// stored texture uses.
std::string skin_text() {
  std::vector<std::uint8_t> rgba(64 * 64 * 4, 200);
  return utils::image::texture_image_serialize(utils::image::TextureImage::from_rgba(64, 64, rgba).value()).value();
}

// Two players written as an older launcher would: tokens in plain form.
std::string store_text() {
  // The adjacent literals join into one JSON document. Alex carries the plain token the first test
  // looks for; Max has no access token and no textures.
  return R"({"players":[)"
         R"({"id":"Alex:OFFLINE:0f8fad5b-d9cb-469f-a165-70867728950e","name":"Alex",)"
         R"("uuid":"0f8fad5b-d9cb-469f-a165-70867728950e","playerType":"offline","accessToken":"secret-token",)"
         R"("textures":[{"textureType":"SKIN","image":")" + skin_text() + R"(","model":"slim"}]},)"
         R"({"id":"Max:MICROSOFT:11111111-2222-3333-4444-555555555555","name":"Max",)"
         R"("uuid":"11111111-2222-3333-4444-555555555555","playerType":"microsoft","textures":[]}],)"
         R"("authServers":[],"vkelmAccount":null,"vkelmSession":null,"isOauthProcessing":false})";
}

void write_store(const test::TempHome& home, const std::string& text) {
  fs::create_directories(data_folder(home));
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // launcher is started.
  std::ofstream(data_folder(home) / "olvex.account.json", std::ios::binary) << text;
}

json::Value arg(std::initializer_list<std::pair<std::string, json::Value>> members) {
  return json::Value::object(members);
}

// Both ids must match store_text() letter for letter, as the commands look players up by them.
const std::string kAlex = "Alex:OFFLINE:0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kMax = "Max:MICROSOFT:11111111-2222-3333-4444-555555555555";

TEST(PlayersHostTest, OneShotListingProtectsTheTokensAndSelectsTheFirstPlayer) {
  test::TempHome home;
  write_store(home, store_text());
  auto listed = test::run_launcher({"invoke", "retrieve_player_list"}, home);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  auto players = json::parse(listed.out);
  ASSERT_TRUE(players);
  ASSERT_EQ(players->as_array().size(), 2u);
  EXPECT_EQ(players->as_array()[0].find("avatar")->as_array().size(), 2u);
  EXPECT_EQ(read_all(data_folder(home) / "olvex.account.json").find("secret-token"), std::string::npos)
      << "the start-up save protects the tokens";
  // The search text has a space after the colon, so it relies on the configuration file being
  // pretty-printed.
  EXPECT_NE(read_all(data_folder(home) / "olvex.conf.json").find("\"selectedPlayerId\": \"" + kAlex + "\""),
            std::string::npos)
      << "the first player became the selection";
  EXPECT_TRUE(fs::exists(data_folder(home) / "token.key"));

  // The next start reads the protected tokens back.
  auto again = test::run_launcher({"invoke", "retrieve_player_list"}, home);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  // The file no longer shows the token, yet a new process returns it, so the protected form must
  // be readable across runs.
  EXPECT_EQ(json::parse(again.out)->as_array()[0].find("accessToken")->as_string(), "secret-token");
}

// The store goes into its own temporary home, and the host is pointed at it through XDG_DATA_HOME.
// It is declared before the host, so it also outlives it.
TEST(PlayersHostTest, TheSpawnedCommandsThroughTheHost) {
  test::TempHome data;
  write_store(data, store_text());
  HostDriver::Options options;
  options.env = {{"XDG_DATA_HOME", data.environment().at("XDG_DATA_HOME")}};
  HostDriver host(options);

  // An offline player has nothing to refresh and is refused as INVALID, while the Microsoft player
  // gets as far as a network attempt.
  auto refreshed = host.call("refresh_player", arg({{"playerId", json::Value(kAlex)}}));
  EXPECT_FALSE(refreshed.ok);
  EXPECT_EQ(refreshed.value.as_string(), "INVALID");
  auto microsoft = host.call("refresh_player", arg({{"playerId", json::Value(kMax)}}));
  EXPECT_EQ(microsoft.value.as_string(), "NETWORK_ERROR") << "the identity platform cannot be reached";

  auto cleared = host.call("clear_player_texture",
                           arg({{"playerId", json::Value(kAlex)}, {"textureType", json::Value("SKIN")}}));
  ASSERT_TRUE(cleared.ok) << json::to_compact_string(cleared.value);
  // Texture types are case-sensitive here: "SKIN" was accepted just before, and "skin" fails.
  auto lower = host.call("clear_player_texture",
                         arg({{"playerId", json::Value(kAlex)}, {"textureType", json::Value("skin")}}));
  EXPECT_FALSE(lower.ok);
  auto listed = host.call("retrieve_player_list");
  ASSERT_TRUE(listed.ok);
  const json::Value& textures = *listed.value.as_array()[0].find("textures");
  // Clearing the skin of an offline player leaves one entry, the "steve" preset, rather than an
  // empty list.
  ASSERT_EQ(textures.as_array().size(), 1u);
  EXPECT_EQ(textures.as_array()[0].find("preset")->as_string(), "steve");
  const auto index = json::parse(read_all(data_folder(data) / "skin-backups" / "index.json"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->find("backups")->as_array().size(), 1u) << "the replaced skin was kept";

  json::Value chosen = listed.value.as_array()[1];
  auto added = host.call("add_player_from_selection", arg({{"player", chosen}}));
  EXPECT_EQ(added.value.as_string(), "NETWORK_ERROR") << "the binding refresh finds no server";

  // Every request leaves for a closed port here, so the probe finds nothing and still saves.
  auto deleted = host.call("delete_player", arg({{"playerId", json::Value(kAlex)}}));
  ASSERT_TRUE(deleted.ok) << json::to_compact_string(deleted.value);
  auto event = host.wait_event("config:partial-update");
  ASSERT_TRUE(event);
  auto after = host.call("retrieve_player_list");
  ASSERT_EQ(after.value.as_array().size(), 1u);
  EXPECT_EQ(after.value.as_array()[0].find("id")->as_string(), kMax);
  EXPECT_EQ(host.call("delete_player", arg({{"playerId", json::Value(kAlex)}})).value.as_string(), "NOT_FOUND");
  // Waiting for the process to end before reading the store means the file is compared in its
  // final state.
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
  const auto stored = json::parse(read_all(data_folder(data) / "olvex.account.json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find("players")->as_array().size(), 1u);
}

TEST(PlayersHostTest, AnUnreadableStoreIsKeptAsideAndTheLauncherStartsEmpty) {
  test::TempHome home;
  // The text after the closing brace makes an otherwise complete store invalid as a whole, so none
  // of its players are taken over.
  write_store(home, store_text() + "trailing");
  auto listed = test::run_launcher({"invoke", "retrieve_player_list"}, home);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out.substr(0, 2), "[]");
  // Exactly one copy may be set aside, and it has to hold the original bytes so that the data can
  // still be recovered by hand.
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(data_folder(home))) {
    if (entry.path().filename().string().starts_with("olvex.account.json.corrupt-")) {
      ++kept;
      EXPECT_EQ(read_all(entry.path()), store_text() + "trailing");
    }
  }
  EXPECT_EQ(kept, 1);
  // A parsable store has taken the place of the damaged one, so the next start does not meet the
  // same failure.
  EXPECT_TRUE(json::parse(read_all(data_folder(home) / "olvex.account.json")));
}

}  // namespace
}  // namespace olvex::account
