// The offline player commands as the dispatcher runs them, against a store set up as at
// start-up, the shipped preset pictures and a loopback fake of the platform's picture host.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include "account/account_state.hpp"
#include "account/offline_commands.hpp"
#include "account/skin_backup.hpp"
#include "account_test_fixture.hpp"
#include "account_test_support.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "launcher_config/setup.hpp"
#include "shell/command_registry.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_server.hpp"
#include "support/test_data.hpp"
#include "tasks/net/client.hpp"
#include "utils/image/png_encode.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using test::http::status_reply;

std::string offline_png_of(const utils::image::TextureImage& image) {
  auto png = utils::image::encode_png_texture(image.pixels(), image.width(), image.height()).value();
  return std::string(png.begin(), png.end());
}

json::Value offline_texture_record(const std::string& type, const std::string& url, const std::string& model = "",
                                   std::optional<std::string> backup = std::nullopt) {
  auto record = json::Value::object({{"hash", json::Value("hash-" + type)},
                                     {"type", json::Value(type)},
                                     {"name", json::Value("n")},
                                     {"model", json::Value(model)},
                                     {"isPublic", json::Value(true)},
                                     {"uploaderName", json::Value("u")},
                                     {"url", json::Value(url)},
                                     {"collected", json::Value(false)},
                                     {"localBackup", json::Value(backup.has_value())}});
  if (backup) record.as_object().insert_or_assign("localBackupId", json::Value(*backup));
  return record;
}

class OfflineCommandsTest : public ::testing::Test {
 protected:
  OfflineCommandsTest() : app_(shell_.build()) {
    register_offline_commands(registry_);
    for (const char* name : {"steve", "alex", "dummy"}) {
      const std::string file = std::string(name) + ".png";
      write_text(shell_.home.path() / "bin" / "assets" / "skins" / file,
                 test::read_data_file("../../assets/skins/" + file));
    }
    pictures_.route("/skin.png", status_reply(200, {}, offline_png_of(skin_pixels_)));
    pictures_.route("/cape.png", status_reply(200, {}, offline_png_of(cape_pixels_)));
    pictures_.route("/missing.png", status_reply(404, {}, "<html><body>Not found</body></html>"));
    auto app = app_.handle();
    account::testing::manage_client_and_config(app, *shell_.runtime, config_dir());
  }

  fs::path data_dir() const { return shell_.home.path() / "data"; }
  fs::path config_dir() const { return shell_.home.path() / "config"; }

  void start_with(const std::vector<PlayerInfo>& players) {
    AccountInfo store = AccountInfo::default_store();
    store.players = players;
    ASSERT_NO_FATAL_FAILURE(account::testing::save_and_set_up_account_store(app_.handle(), store, data_dir(), config_dir()));
  }

  std::string selected() {
    return app_.handle().state<launcher_config::ManagedLauncherConfig>().lock().value()->states.shared.selected_player_id;
  }
  AccountInfo store() { return **app_.handle().state<ManagedAccountInfo>().lock(); }
  AccountInfo on_disk() { return read_account_file(app_.handle()); }

  // The keys are the command table's, so an absent optional argument stays absent.
  shell::CommandOutcome call(const std::string& name, json::Value payload, std::vector<std::string> keys = {}) {
    return account::testing::run_registered_command(app_.handle(), registry_, *shell_.runtime, name, std::move(payload), std::move(keys));
  }
  shell::CommandOutcome add(const std::string& username, const std::string& uuid,
                            std::optional<json::Value> textures = std::nullopt) {
    auto payload = json::Value::object({{"username", json::Value(username)}, {"uuid", json::Value(uuid)}});
    if (textures) payload.as_object().insert_or_assign("textures", std::move(*textures));
    return call("add_player_offline", std::move(payload), {"username", "uuid", "textures"});
  }
  static std::string error_of(const shell::CommandOutcome& outcome) {
    return outcome ? std::string("(success)") : outcome.error().as_string();
  }
  std::vector<std::string> selection_events() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.recorder->events()) {
      if (e.event == "config:partial-update") out.push_back(json::to_compact_string(e.payload));
    }
    return out;
  }
  Texture preset(PresetRole role) { return load_preset_skin_for_test(role); }
  Texture load_preset_skin_for_test(PresetRole role);

  utils::image::TextureImage skin_pixels_ = opaque(64, 64);
  utils::image::TextureImage cape_pixels_ = opaque(64, 32);
  test::http::TestServer pictures_;
  shell::test::TestShell shell_;
  shell::App app_;
  shell::CommandRegistry registry_;
};

}  // namespace
}  // namespace olvex::account

#include "account/preset_skin.hpp"

namespace olvex::account {
namespace {

Texture OfflineCommandsTest::load_preset_skin_for_test(PresetRole role) {
  return load_preset_skin(app_.handle(), role).value();
}

TEST(OfflinePlayerUuid, IsTheNameBasedUuidOfTheOfflineName) {
  // Values of Python's uuid.uuid5(uuid.NAMESPACE_URL, "OfflinePlayer:" + name).
  const std::pair<std::string, std::string> cases[] = {
      {"Alice", "8b965b24-ad61-5d32-aaad-bc7b37053bb7"},
      {"alice", "1b40a386-1c46-59c4-85a1-2e9830541bc7"},
      {"", "2c2fcd83-f4c9-5791-b7e8-4cdde634571d"},
      {"\xc3\x9c" "n\xc3\xaf" "code \xe5\x90\x8d\xe5\x89\x8d", "b3a98a8d-a9bf-56d4-b721-b8e269d6df49"},
      {"  spaced ", "31c74dea-8af6-519a-aebb-f9d3f405a053"},
  };
  for (const auto& [name, uuid] : cases) EXPECT_EQ(offline_player_uuid(name).hyphenated(), uuid) << name;
}

TEST_F(OfflineCommandsTest, AddsSelectsAndStoresThePlayer) {
  start_with({});
  auto added = add("Alice", "");
  ASSERT_TRUE(added) << error_of(added);
  EXPECT_TRUE(added->is_null());
  const std::string id = "Alice:OFFLINE:8b965b24-ad61-5d32-aaad-bc7b37053bb7";
  ASSERT_EQ(on_disk().players.size(), 1u);
  const PlayerInfo stored = on_disk().players[0];
  EXPECT_EQ(stored.id, id);
  EXPECT_EQ(stored.name, "Alice");
  EXPECT_EQ(stored.player_type, PlayerType::Offline);
  EXPECT_FALSE(stored.auth_account || stored.auth_server_url || stored.access_token || stored.refresh_token);
  ASSERT_EQ(stored.textures.size(), 1u);
  EXPECT_TRUE(stored.textures[0].preset.has_value());
  EXPECT_EQ(selected(), id);
  EXPECT_EQ(selection_events(),
            std::vector<std::string>{R"({"path":"states.shared.selectedPlayerId","value":"\")" + id + R"(\""})"});
  EXPECT_TRUE(fs::exists(config_dir() / "olvex.conf.json"));

  EXPECT_EQ(error_of(add("Alice", "")), "DUPLICATE");
  EXPECT_EQ(on_disk().players.size(), 1u);
  EXPECT_EQ(selection_events().size(), 1u) << "a refused addition announces nothing";
}

TEST_F(OfflineCommandsTest, GivenUuidsAreStoredInTheirHyphenatedForm) {
  start_with({});
  const std::string canonical = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::pair<std::string, std::string> cases[] = {
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "Upper"},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "Braced"},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", "Urn"},
      {"0f8fad5bd9cb469fa16570867728950e", "Plain"},
  };
  for (const auto& [given, name] : cases) {
    ASSERT_TRUE(add(name, given)) << given;
    EXPECT_EQ(store().players.back().id, name + ":OFFLINE:" + canonical);
    EXPECT_EQ(store().players.back().uuid.hyphenated(), canonical);
  }
  EXPECT_EQ(error_of(add("Bad", "not-a-uuid")), "INVALID");
  ASSERT_TRUE(add("Same", "11111111-2222-3333-4444-555555555555"));
  ASSERT_TRUE(add("Same", "11111111-2222-3333-4444-555555555556")) << "another UUID is another player";
  ASSERT_TRUE(add("alice", ""));
  ASSERT_TRUE(add("", ""));
  EXPECT_EQ(store().players.back().id, ":OFFLINE:2c2fcd83-f4c9-5791-b7e8-4cdde634571d");
  EXPECT_EQ(on_disk().players.size(), 8u);
}

TEST_F(OfflineCommandsTest, TheFirstPresetIsEitherSteveOrAlex) {
  start_with({});
  std::set<std::pair<PresetRole, SkinModel>> seen;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(add("P" + std::to_string(i), ""));
    const Texture first = store().players.back().textures.at(0);
    seen.insert({*first.preset, first.model});
  }
  const std::set<std::pair<PresetRole, SkinModel>> both{{PresetRole::Steve, SkinModel::Default},
                                                        {PresetRole::Alex, SkinModel::Slim}};
  EXPECT_EQ(seen, both) << "40 draws of a fair coin give both faces";
}

TEST_F(OfflineCommandsTest, PlatformTexturesReplaceTheSteveBase) {
  start_with({});
  ASSERT_TRUE(add("Empty", "", json::Value::array()));
  EXPECT_EQ(store().players.back().textures, std::vector<Texture>{preset(PresetRole::Steve)});

  ASSERT_TRUE(add("Dressed", "",
                  json::Value::array({offline_texture_record("cape", pictures_.url("/cape.png"), "slim"),
                                      offline_texture_record("skin", pictures_.url("/skin.png"), "SLIM")})));
  const auto textures = store().players.back().textures;
  ASSERT_EQ(textures.size(), 2u);
  EXPECT_EQ(textures[0].texture_type, TextureType::Cape);
  EXPECT_EQ(textures[0].image, cape_pixels_);
  EXPECT_EQ(textures[0].model, SkinModel::Slim);
  EXPECT_EQ(textures[0].source_hash, "hash-cape");
  EXPECT_EQ(textures[1].texture_type, TextureType::Skin);
  EXPECT_EQ(textures[1].image, skin_pixels_);
  EXPECT_EQ(textures[1].model, SkinModel::Default) << "only \"slim\" exactly is slim";
  EXPECT_FALSE(textures[1].preset);
}

TEST_F(OfflineCommandsTest, RefusedTextureListsStoreNothing) {
  start_with({});
  const std::string skin_url = pictures_.url("/skin.png");
  const std::pair<json::Value, std::string> cases[] = {
      {json::Value::array({offline_texture_record("skin", skin_url), offline_texture_record("skin", skin_url)}),
       "INVALID"},
      {json::Value::array({offline_texture_record("Skin", skin_url)}), "INVALID"},
      {json::Value::array({offline_texture_record("cape", skin_url, "", "abc")}), "INVALID"},
      {json::Value::array({offline_texture_record("skin", pictures_.url("/missing.png"))}), "PARSE_ERROR"},
      {json::Value::array({offline_texture_record("skin", "http://127.0.0.1:1/none.png")}), "NETWORK_ERROR"},
      {json::Value::array({offline_texture_record("skin", skin_url, "", "0123abcd")}), "NOT_FOUND"},
  };
  for (const auto& [textures, error] : cases) {
    EXPECT_EQ(error_of(add("X", "", textures)), error) << json::to_compact_string(textures);
  }
  EXPECT_TRUE(on_disk().players.empty());
  EXPECT_EQ(selected(), "");
  auto incomplete = add("X", "", json::Value::array({json::Value::object({{"type", json::Value("skin")}})}));
  EXPECT_FALSE(incomplete) << "an element that is no complete record is the dispatcher's argument error";
}

TEST_F(OfflineCommandsTest, ABackedUpSkinIsRestored) {
  PlayerInfo owner = testing::offline_player("Owner", "11111111-2222-3333-4444-555555555555");
  owner.textures = {skin(skin_pixels_)};
  owner.textures[0].model = SkinModel::Slim;
  start_with({owner});
  const SkinBackups backups(data_dir());
  ASSERT_TRUE(backups.backup_player_textures(owner, {}));
  const std::string backup_id = backups.load_index().value().backups.at(0).id;
  ASSERT_TRUE(add("Restored", "", json::Value::array({offline_texture_record("skin", "unused", "", backup_id)})));
  const auto textures = store().players.back().textures;
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].image, skin_pixels_);
  EXPECT_EQ(textures[0].model, SkinModel::Slim);
  EXPECT_FALSE(textures[0].source_hash);
}

TEST_F(OfflineCommandsTest, PresetSkinReplacesEveryTextureAndBacksUpTheOldSkin) {
  PlayerInfo player = testing::offline_player("P", "11111111-2222-3333-4444-555555555555");
  player.textures = {skin(skin_pixels_), skin(cape_pixels_, TextureType::Cape)};
  start_with({player});
  auto outcome = call("update_player_skin_offline_preset",
                      json::Value::object({{"playerId", json::Value(player.id)}, {"presetRole", json::Value("alex")}}));
  ASSERT_TRUE(outcome) << error_of(outcome);
  EXPECT_EQ(on_disk().players.at(0).textures, std::vector<Texture>{preset(PresetRole::Alex)});
  const auto index = SkinBackups(data_dir()).load_index().value();
  ASSERT_EQ(index.backups.size(), 1u);
  EXPECT_EQ(index.backups[0].player_id, player.id);
  EXPECT_EQ(selection_events().size(), 0u);
}

TEST_F(OfflineCommandsTest, LocalPicturesReplaceOneTypeOnly) {
  PlayerInfo player = testing::offline_player("P", "11111111-2222-3333-4444-555555555555");
  player.textures = {skin(skin_pixels_)};
  start_with({player});
  const fs::path cape_file = shell_.home.path() / "cape.png";
  write_text(cape_file, offline_png_of(cape_pixels_));
  auto local = [&](const std::string& path, const std::string& type, const std::string& model) {
    return call("update_player_skin_offline_local",
                json::Value::object({{"playerId", json::Value(player.id)},
                                     {"imagePath", json::Value(path)},
                                     {"textureType", json::Value(type)},
                                     {"skinModel", json::Value(model)}}));
  };
  auto cape = local(cape_file.string(), "CAPE", "Slim");
  ASSERT_TRUE(cape) << error_of(cape);
  auto textures = on_disk().players.at(0).textures;
  ASSERT_EQ(textures.size(), 2u);
  EXPECT_EQ(textures[0].image, skin_pixels_) << "the skin stays";
  EXPECT_EQ(textures[1].texture_type, TextureType::Cape);
  EXPECT_EQ(textures[1].model, SkinModel::Slim) << "a cape keeps the model given";
  EXPECT_TRUE(SkinBackups(data_dir()).load_index().value().backups.empty()) << "a cape change backs nothing up";

  ASSERT_TRUE(local("dummy", "SKIN", "CLASSIC"));
  textures = on_disk().players.at(0).textures;
  ASSERT_EQ(textures.size(), 2u);
  EXPECT_EQ(textures[1].texture_type, TextureType::Skin);
  EXPECT_EQ(textures[1].model, SkinModel::Default);
  EXPECT_NE(textures[1].image, skin_pixels_);
  EXPECT_EQ(SkinBackups(data_dir()).load_index().value().backups.size(), 1u) << "the old skin was backed up";

  EXPECT_EQ(error_of(local("Dummy", "SKIN", "slim")), "TEXTURE_ERROR") << "\"Dummy\" is a file path";
  const fs::path text_file = shell_.home.path() / "note.png";
  write_text(text_file, "not a picture");
  EXPECT_EQ(error_of(local(text_file.string(), "SKIN", "slim")), "TEXTURE_ERROR");
  auto thin = local("dummy", "SKIN", "thin");
  ASSERT_FALSE(thin);
  EXPECT_NE(thin.error().as_string().find("unknown variant `thin`, expected one of `default`, `classic`, `slim`"),
            std::string::npos)
      << thin.error().as_string();
}

TEST_F(OfflineCommandsTest, LocalPicturesThatAreNoSmallRegularFileAreRefusedUnread) {
  PlayerInfo player = testing::offline_player("P", "11111111-2222-3333-4444-555555555555");
  player.textures = {skin(skin_pixels_)};
  start_with({player});
  // A FIFO without a writer would hold the call for good, a device feed it without end.
  const fs::path fifo = shell_.home.path() / "skin.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A real picture, padded past what any skin holds.
  const fs::path huge = shell_.home.path() / "huge.png";
  write_text(huge, offline_png_of(cape_pixels_) + std::string(kSkinFileLimit, '\0'));
  for (const fs::path& path : {fifo, fs::path("/dev/zero"), huge, shell_.home.path()}) {
    EXPECT_EQ(error_of(call("update_player_skin_offline_local", json::Value::object({{"playerId", json::Value(player.id)},
                                                                                      {"imagePath", json::Value(path.string())},
                                                                                      {"textureType", json::Value("SKIN")},
                                                                                      {"skinModel", json::Value("slim")}}))),
              "TEXTURE_ERROR")
        << path;
  }
  EXPECT_EQ(on_disk().players.at(0).textures, player.textures);
}

TEST_F(OfflineCommandsTest, SkinCommandsRefuseUnknownAndOnlinePlayers) {
  PlayerInfo online = testing::offline_player("M", "11111111-2222-3333-4444-555555555555");
  online.player_type = PlayerType::Microsoft;
  online.id.clear();
  online.gen_id();
  PlayerInfo third = testing::offline_player("T", "11111111-2222-3333-4444-555555555556");
  third.player_type = PlayerType::ThirdParty;
  third.auth_server_url = "https://auth.example/api";
  third.id.clear();
  third.gen_id();
  start_with({online, third});
  const std::pair<std::string, std::string> cases[] = {{online.id, "INVALID"}, {third.id, "INVALID"}, {"nobody", "NOT_FOUND"}};
  for (const auto& [id, error] : cases) {
    EXPECT_EQ(error_of(call("update_player_skin_offline_preset",
                            json::Value::object({{"playerId", json::Value(id)}, {"presetRole", json::Value("steve")}}))),
              error);
    EXPECT_EQ(error_of(call("update_player_skin_offline_local", json::Value::object({{"playerId", json::Value(id)},
                                                                                      {"imagePath", json::Value("dummy")},
                                                                                      {"textureType", json::Value("SKIN")},
                                                                                      {"skinModel", json::Value("slim")}}))),
              error);
  }
  EXPECT_EQ(on_disk().players, (std::vector<PlayerInfo>{online, third}));
}

}  // namespace
}  // namespace olvex::account
