// Password sign-in and the profiles of external servers, against a loopback server that
// speaks the authlib-injector protocol.

#include <gtest/gtest.h>

#include "account/account_state.hpp"
#include "account/base64_forms.hpp"
#include "account/login_commands.hpp"
#include "account/password_login.hpp"
#include "account/platform_settings.hpp"
#include "account/yggdrasil_profile.hpp"
#include "account_test_fixture.hpp"
#include "account_test_support.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "shell/command_registry.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_server.hpp"
#include "support/test_data.hpp"
#include "tasks/net/client.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/codec/api.hpp"
#include "utils/image/png_encode.hpp"

namespace olvex::account::authlib_injector {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::status_reply;

// The ids are unhyphenated, as the server sends them, while the ids of stored players contain the
// hyphenated form.
const std::string kUuidA = "0f8fad5bd9cb469fa16570867728950e";
const std::string kUuidB = "11111111222233334444555555555555";
const std::string kUuidC = "21111111222233334444555555555555";

// An opaque picture of the given size as PNG file bytes. The fixture serves 64x64 as the skin and
// 64x32 as the cape.
std::string png_bytes(std::uint32_t w, std::uint32_t h) {
  const auto image = testing::opaque(w, h);
  auto png = utils::image::encode_png_texture(image.pixels(), w, h).value();
  return std::string(png.begin(), png.end());
}

// Rewrites the unpadded URL-safe form into ordinary base64: "-" becomes "+", "_" becomes "/", and
// "=" is added until the length is a multiple of four. "P_8" turns into "P/8=".
std::string standard_base64(std::string_view bytes) {
  std::string url = encode_base64url(bytes);
  for (char& c : url) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (url.size() % 4 != 0) url.push_back('=');
  return url;
}

// Each test sets what the fake server knows (profiles_, authenticate_answer_, refresh_answer_),
// runs a command, and then looks at the answer, the recorded requests, the store in memory and the
// file on disk.
class PasswordLoginTest : public ::testing::Test {
 protected:
  PasswordLoginTest() : app_(shell_.build()) {
    register_login_commands(registry_);
    // The preset skins must be in the test's home folder, because a profile without a usable skin
    // is given one of them.
    for (const char* name : {"steve", "alex"}) {
      const std::string file = std::string(name) + ".png";
      testing::write_text(shell_.home.path() / "bin" / "assets" / "skins" / file,
                          test::read_data_file("../../assets/skins/" + file));
    }
    utils::addresses::Endpoints table;
    // The agent's release metadata is not found anywhere: a login goes on without it.
    table.authlib_injector = server_.url("/nowhere");
    table.bmclapi = server_.url("/nowhere");
    utils::addresses::override_endpoints(table);
    auto app = app_.handle();
    account::testing::manage_client_and_config(app, *shell_.runtime, config_dir());
    server_.route("/skin.png", status_reply(200, {}, png_bytes(64, 64)));
    server_.route("/cape.png", status_reply(200, {}, png_bytes(64, 32)));
    // An image address that fails, for the case where a player must fall back to a preset skin.
    server_.route("/broken.png", status_reply(404, {}, "<html>not found</html>"));
    server_.route("/sessionserver/session/minecraft/profile/*", Reply{});
    // Catches what the routes above leave over. The handler reads the members at each request, so
    // a test can change the answers between two logins.
    server_.route("*", [this](const RecordedRequest& request) { return answer(request); });
  }
  // The endpoint table is shared by the whole process; left in place, it would send later tests to
  // a server that is gone.
  ~PasswordLoginTest() override { utils::addresses::override_endpoints({}); }

  // The fake server: profiles by id, sessions as the test sets them.
  Reply answer(const RecordedRequest& request) {
    const std::string profile_prefix = "/ygg/sessionserver/session/minecraft/profile/";
    if (request.path.starts_with(profile_prefix)) {
      const std::string id = request.path.substr(profile_prefix.size());
      auto found = profiles_.find(id);
      // A profile the test never served answers 404, which is how the tests make a lookup fail.
      if (found == profiles_.end()) return status_reply(404);
      return json_reply(found->second);
    }
    if (request.path == "/ygg/authserver/authenticate") {
      // Looks for the password as raw text in the body, so it counts on compact JSON without a
      // space after the colon. Any password but "right" gets 403.
      if (request.body.find("\"password\":\"right\"") == std::string::npos) return json_reply(R"({"error":"x"})", 403);
      return json_reply(authenticate_answer_);
    }
    if (request.path == "/ygg/authserver/refresh") return json_reply(refresh_answer_, refresh_status_);
    return status_reply(404);
  }

  fs::path data_dir() const { return shell_.home.path() / "data"; }
  fs::path config_dir() const { return shell_.home.path() / "config"; }
  std::string ygg() const { return server_.url("/ygg"); }

  // Saves the players to disk, sets up the app's store from them, and puts the selected id into
  // the configuration in memory. It has to run before a test uses a login command or looks at the
  // store.
  void start_with(const std::vector<PlayerInfo>& players, const std::string& selected = "") {
    AccountInfo store = AccountInfo::default_store();
    store.players = players;
    ASSERT_NO_FATAL_FAILURE(account::testing::save_and_set_up_account_store(app_.handle(), store, data_dir(), config_dir()));
    config()->states.shared.selected_player_id = selected;
  }
  // Returns a guard that holds the configuration's lock for as long as it lives. Callers use it
  // within a single statement, so the lock is free again before the next command runs.
  runtime::PoisonMutex<launcher_config::LauncherConfig>::Guard config() {
    return app_.handle().state<launcher_config::ManagedLauncherConfig>().lock().value();
  }
  // Copies the store as it is in memory, while on_disk() reads the saved file again. Comparing
  // both shows whether a change was really written.
  AccountInfo store() { return **app_.handle().state<ManagedAccountInfo>().lock(); }
  AccountInfo on_disk() { return read_account_file(app_.handle()); }

  shell::CommandOutcome call(const std::string& name, json::Value payload) {
    return account::testing::run_registered_command(app_.handle(), registry_, *shell_.runtime, name, std::move(payload));
  }
  shell::CommandOutcome add(const std::string& password) {
    return call("add_player_3rdparty_password",
                json::Value::object({{"authServerUrl", json::Value(ygg())},
                                     {"username", json::Value("user@example")},
                                     {"password", json::Value(password)}}));
  }
  // Takes no user name: the command must use the account name stored with the player.
  shell::CommandOutcome relogin(const std::string& id, const std::string& password) {
    return call("relogin_player_3rdparty_password",
                json::Value::object({{"playerId", json::Value(id)}, {"password", json::Value(password)}}));
  }
  static std::string error_of(const shell::CommandOutcome& outcome) {
    return outcome ? std::string("(success)") : outcome.error().as_string();
  }

  // A profile wearing the fake's skin (and cape when asked).
  void serve_profile(const std::string& id, const std::string& name, bool cape = false) {
    // The textures JSON is built in pieces. The cape is added inside the still open "textures"
    // object, and the final "}}" closes that object and the outer one.
    std::string payload = R"({"textures":{"SKIN":{"url":")" + server_.url("/skin.png") + R"("})";
    if (cape) payload += R"(,"CAPE":{"url":")" + server_.url("/cape.png") + R"("})";
    payload += "}}";
    // Assigning replaces an earlier profile with the same id, which is how a test renames a player
    // on the server.
    profiles_[id] = R"({"id":")" + id + R"(","name":")" + name + R"(","properties":[{"name":"textures","value":")" +
                    standard_base64(payload) + R"("}]})";
  }
  // The short form used in login answers. It has no properties, so any textures of a stored player
  // must have come from the separate profile lookup.
  static std::string short_profile(const std::string& id, const std::string& name) {
    return R"({"id":")" + id + R"(","name":")" + name + R"("})";
  }
  std::vector<RecordedRequest> requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (const auto& r : server_.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  // Makes a stored player through the real lookup and texture code, so its id has exactly the form
  // a login would produce. A hand-written record could miss the duplicate check by a detail. It
  // also leaves the profile served under that id, and it works before start_with(), which the
  // tests need to fill the store.
  PlayerInfo built(const std::string& id, const std::string& name) {
    serve_profile(id, name);
    auto profile = shell_.runtime->block_on(fetch_yggdrasil_profile(app_.handle(), ygg(), id)).value().value();
    return shell_.runtime
        ->block_on(parse_profile_textures(app_.handle(), "t", std::nullopt, ygg(), "user@example", profile))
        .value()
        .value();
  }

  test::http::TestServer server_;
  shell::test::TestShell shell_;
  shell::App app_;
  shell::CommandRegistry registry_;
  std::map<std::string, std::string> profiles_;
  std::string authenticate_answer_;
  std::string refresh_answer_;
  int refresh_status_ = 200;
};

TEST(ProfileRecords, IdsAndKeysAreReadInEveryFormTheServersUse) {
  struct Case {
    const char* body;
    bool reads;
  };
  // Either name of a field is fine, as is an array in field order, and null properties count as
  // none. Giving both names of one field is refused, because it would be unclear which value
  // holds. The name is required.
  const Case cases[] = {
      {R"({"uuid":"0f8fad5bd9cb469fa16570867728950e","username":"A"})", true},
      {R"(["0f8fad5bd9cb469fa16570867728950e","A"])", true},
      {R"({"id":"x","name":"A","properties":null})", true},
      {R"({"id":"x","uuid":"y","name":"A"})", false},
      {R"({"id":"x","name":"A","username":"B"})", false},
      {R"({"id":"x"})", false},
  };
  for (const Case& c : cases) {
    MinecraftProfile profile;
    EXPECT_EQ(static_cast<bool>(codec::decode_text(c.body, profile)), c.reads) << c.body;
  }
  const std::string hyphenated = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // All five spellings must give the same UUID: bare digits, hyphenated, in braces, with a space
  // on both sides, and as a URN.
  for (const std::string& id : {kUuidA, hyphenated, "{" + hyphenated + "}", " " + kUuidA + " ",
                                "urn:uuid:" + hyphenated}) {
    ASSERT_TRUE(profile_uuid(id)) << id;
    EXPECT_EQ(profile_uuid(id)->hyphenated(), hyphenated) << id;
  }
  EXPECT_FALSE(profile_uuid("abc"));
  // One digit short: 31 digits between two spaces. The spaces must not make up for the missing
  // digit.
  EXPECT_FALSE(profile_uuid(" 0f8fad5bd9cb469fa16570867728950 "));
}

TEST(ProfileRecords, Base64IsDecodedInItsFourFormsAndNothingLooser) {
  struct Case {
    std::string text;
    Base64Alphabet alphabet;
    Base64Padding padding;
    std::optional<std::string> bytes;
  };
  // "P/8" stands for the bytes 3F FF: three characters carry 18 bits, 16 of them are used and the
  // last two are zero. In "P/9" those two bits are 01, so it is refused. A single "P" holds just 6
  // bits, too few for a byte. Padding must be present or absent exactly as asked, and a trailing
  // space is not skipped. Empty text decodes to an empty string, which is a success and not the
  // same as no value.
  const std::vector<Case> cases = {
      {"P/8=", Base64Alphabet::Standard, Base64Padding::Canonical, std::string("?\xff")},
      {"P/8", Base64Alphabet::Standard, Base64Padding::None, std::string("?\xff")},
      {"P_8", Base64Alphabet::UrlSafe, Base64Padding::None, std::string("?\xff")},
      {"P_8=", Base64Alphabet::UrlSafe, Base64Padding::Canonical, std::string("?\xff")},
      {"P/8", Base64Alphabet::Standard, Base64Padding::Canonical, std::nullopt},
      {"P/8=", Base64Alphabet::Standard, Base64Padding::None, std::nullopt},
      {"P_8", Base64Alphabet::Standard, Base64Padding::None, std::nullopt},
      {"P/9=", Base64Alphabet::Standard, Base64Padding::Canonical, std::nullopt},  // bits left over
      {"P", Base64Alphabet::Standard, Base64Padding::None, std::nullopt},
      {"P/8 ", Base64Alphabet::Standard, Base64Padding::None, std::nullopt},
      {"", Base64Alphabet::UrlSafe, Base64Padding::None, std::string()},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_base64(c.text, c.alphabet, c.padding), c.bytes) << c.text;
  EXPECT_EQ(encode_base64url("?\xff"), "P_8");
}

TEST(ProfileRecords, OnlyLegacyPlatformImagePathsAreCorrected) {
  const std::string host = "https://" + account::platform_host();
  const std::optional<std::string> on_platform = host + "/skinapi/";
  struct Case {
    std::optional<std::string> server;
    std::string url;
    std::string expected;
  };
  // The "/skinapi" part is removed only if both the account's server and the image address are on
  // the platform's host and the path begins with /skinapi/static/textures/. The query survives.
  // Every other input comes back unchanged, even text that is not an address.
  const std::vector<Case> cases = {
      {on_platform, host + "/skinapi/static/textures/ab.png?x=1", host + "/static/textures/ab.png?x=1"},
      {on_platform, host + "/skinapi/static/textures/", host + "/static/textures/"},
      {on_platform, host + "/static/textures/ab.png", host + "/static/textures/ab.png"},
      {on_platform, "https://other.example/skinapi/static/textures/a", "https://other.example/skinapi/static/textures/a"},
      {std::string("https://other.example/"), host + "/skinapi/static/textures/a", host + "/skinapi/static/textures/a"},
      {std::nullopt, "not a url", "not a url"},
  };
  for (const Case& c : cases) EXPECT_EQ(corrected_texture_url(c.server, c.url), c.expected) << c.url;
}

TEST_F(PasswordLoginTest, ProfilesBecomePlayersWithTheirSkinCapeOrThePreset) {
  start_with({});
  const auto payload_of = [](const std::string& json) { return standard_base64(json); };
  const std::string skin = server_.url("/skin.png");
  const std::string cape = server_.url("/cape.png");
  struct Case {
    std::string name;
    std::optional<std::string> property;  // the "textures" value; none: no properties
    std::vector<std::pair<TextureType, SkinModel>> textures;
    // Runs parallel to `textures`: entry i tells whether texture i is a preset instead of a
    // downloaded image.
    std::vector<bool> preset;
  };
  // A player always ends up with a skin, in first place. With just a cape, the preset skin is put
  // before it; with a skin that cannot be fetched, the preset stands in and the cape is kept. The
  // keys and the model are case-sensitive: "skin" is not seen at all, while "SLIM" keeps the
  // downloaded skin but gives it the default model. Unreadable textures lead to the preset, not to
  // an error.
  const std::vector<Case> cases = {
      {"no properties", std::nullopt, {{TextureType::Skin, SkinModel::Default}}, {true}},
      {"skin and cape",
       payload_of(R"({"textures":{"SKIN":{"url":")" + skin + R"(","metadata":{"model":"slim"}},"CAPE":{"url":")" + cape +
                  R"("}}})"),
       {{TextureType::Skin, SkinModel::Slim}, {TextureType::Cape, SkinModel::Default}},
       {false, false}},
      {"cape only", payload_of(R"({"textures":{"CAPE":{"url":")" + cape + R"("}}})"),
       {{TextureType::Skin, SkinModel::Default}, {TextureType::Cape, SkinModel::Default}},
       {true, false}},
      {"capital SLIM", payload_of(R"({"textures":{"SKIN":{"url":")" + skin + R"(","metadata":{"model":"SLIM"}}}})"),
       {{TextureType::Skin, SkinModel::Default}}, {false}},
      {"url-safe unpadded", encode_base64url(R"({"textures":{"SKIN":{"url":")" + skin + R"("}}})"),
       {{TextureType::Skin, SkinModel::Default}}, {false}},
      {"lower-case key", payload_of(R"({"textures":{"skin":{"url":")" + skin + R"("}}})"),
       {{TextureType::Skin, SkinModel::Default}}, {true}},
      {"broken skin image", payload_of(R"({"textures":{"SKIN":{"url":")" + server_.url("/broken.png") +
                                       R"("},"CAPE":{"url":")" + cape + R"("}}})"),
       {{TextureType::Skin, SkinModel::Default}, {TextureType::Cape, SkinModel::Default}},
       {true, false}},
      {"not base64", std::string("%%%"), {{TextureType::Skin, SkinModel::Default}}, {true}},
      {"no textures member", payload_of(R"({"x":1})"), {{TextureType::Skin, SkinModel::Default}}, {true}},
  };
  for (const Case& c : cases) {
    MinecraftProfile profile;
    profile.id = kUuidA;
    profile.name = "Alice";
    if (c.property) profile.properties = std::vector<MinecraftProfileProperty>{{"textures", *c.property}};
    auto built = shell_.runtime->block_on(
        parse_profile_textures(app_.handle(), "tok", std::nullopt, ygg(), "alice@example", profile));
    ASSERT_TRUE(built && *built) << c.name;
    const PlayerInfo& player = **built;
    // The player id joins name, server address and hyphenated UUID with colons. A change of name
    // therefore changes the id, even for the same account.
    EXPECT_EQ(player.id, "Alice:" + ygg() + ":0f8fad5b-d9cb-469f-a165-70867728950e") << c.name;
    EXPECT_EQ(player.player_type, PlayerType::ThirdParty);
    EXPECT_EQ(player.auth_account, "alice@example");
    EXPECT_EQ(player.access_token, "tok");
    // Must hold before the loop, which indexes the player's textures by the position in the case.
    ASSERT_EQ(player.textures.size(), c.textures.size()) << c.name;
    for (std::size_t i = 0; i < c.textures.size(); ++i) {
      EXPECT_EQ(player.textures[i].texture_type, c.textures[i].first) << c.name << " " << i;
      EXPECT_EQ(player.textures[i].model, c.textures[i].second) << c.name << " " << i;
      EXPECT_EQ(player.textures[i].preset.has_value(), c.preset[i]) << c.name << " " << i;
    }
  }
  MinecraftProfile bad;
  // Unlike bad textures, an id that is no UUID fails the whole profile, since no player id can be
  // made from it.
  bad.id = "abc";
  bad.name = "B";
  auto refused = shell_.runtime->block_on(parse_profile_textures(app_.handle(), "t", std::nullopt, ygg(), "", bad));
  EXPECT_EQ(refused->error().message, "PARSE_ERROR");
}

TEST_F(PasswordLoginTest, TheProfileRequestHasOneSlashAndNeedsATwoHundredAnswer) {
  start_with({});
  serve_profile(kUuidA, "Alice");
  // Three extra slashes after the address must not reach the request. The count below looks for
  // the path with exactly one slash.
  auto fetched = shell_.runtime->block_on(fetch_yggdrasil_profile(app_.handle(), ygg() + "///", kUuidA));
  ASSERT_TRUE(fetched && *fetched);
  EXPECT_EQ((*fetched)->name, "Alice");
  EXPECT_EQ(requests_to("/ygg/sessionserver/session/minecraft/profile/" + kUuidA).size(), 1u);
  auto missing = shell_.runtime->block_on(fetch_yggdrasil_profile(app_.handle(), ygg(), kUuidB));
  EXPECT_EQ(missing->error().message, "NETWORK_ERROR") << "a 404 answer";
  auto nowhere = shell_.runtime->block_on(fetch_yggdrasil_profile(app_.handle(), "", kUuidB));
  EXPECT_EQ(nowhere->error().message, "NETWORK_ERROR");
  // The JSON itself is complete, but text follows it, so the whole answer is refused.
  profiles_[kUuidB] = R"({"id":"x","name":"B"} trailing)";
  auto trailing = shell_.runtime->block_on(fetch_yggdrasil_profile(app_.handle(), ygg(), kUuidB));
  EXPECT_EQ(trailing->error().message, "PARSE_ERROR");
}

TEST_F(PasswordLoginTest, ASelectedProfileIsAddedAndSelectedWithoutARefresh) {
  start_with({});
  serve_profile(kUuidA, "Alice", true);
  // The server already chose a profile, so the token is bound to it and the login needs no refresh
  // request.
  authenticate_answer_ = R"({"accessToken":"at-1","selectedProfile":)" + short_profile(kUuidA, "Alice") + "}";
  auto added = add("right");
  ASSERT_TRUE(added) << error_of(added);
  // An empty list tells the caller that there is nothing left to choose: the player has been
  // added.
  EXPECT_EQ(json::to_compact_string(*added), "[]");
  const auto requests = requests_to("/ygg/authserver/authenticate");
  ASSERT_EQ(requests.size(), 1u);
  // Compares the whole body, so the agent block, the order of the members and the absence of extra
  // ones are all fixed.
  EXPECT_EQ(requests[0].body,
            R"({"agent":{"name":"Minecraft","version":1},"password":"right","username":"user@example"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_TRUE(requests_to("/ygg/authserver/refresh").empty());
  const AccountInfo saved = on_disk();
  ASSERT_EQ(saved.players.size(), 1u);
  EXPECT_EQ(saved.players[0].access_token, "at-1");
  EXPECT_EQ(saved.players[0].auth_account, "user@example");
  // Skin and cape. The login answer held no textures, so they show that the full profile was
  // fetched.
  EXPECT_EQ(saved.players[0].textures.size(), 2u);
  EXPECT_EQ(config()->states.shared.selected_player_id, saved.players[0].id);
  const std::string file = testing::read_text(account_file_path(data_dir()));
  EXPECT_EQ(file.find("right"), std::string::npos) << "the password is never stored";
  // The same login a second time finds the player already in the store.
  EXPECT_EQ(error_of(add("right")), "DUPLICATE");
}

TEST_F(PasswordLoginTest, OneAvailableProfileLeftIsBoundByARefreshAndStored) {
  const PlayerInfo stored = built(kUuidB, "Bob");
  start_with({stored}, stored.id);
  serve_profile(kUuidA, "Alice");
  serve_profile(kUuidB, "Bob");
  // Two profiles are offered and none is selected. Bob is already stored, so he drops out and
  // Alice alone is left, which makes the choice clear without asking the user.
  authenticate_answer_ = R"({"accessToken":"at-1","availableProfiles":[)" + short_profile(kUuidA, "Alice") + "," +
                         short_profile(kUuidB, "Bob") + "]}";
  refresh_answer_ = R"({"accessToken":"at-2","selectedProfile":)" + short_profile(kUuidA, "Alice") + "}";
  auto added = add("right");
  ASSERT_TRUE(added) << error_of(added);
  EXPECT_EQ(json::to_compact_string(*added), "[]");
  const auto refreshes = requests_to("/ygg/authserver/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  // The refresh sends the first token along with the chosen profile, which binds the new token to
  // Alice. The unused list is written as null.
  EXPECT_EQ(refreshes[0].body,
            R"({"accessToken":"at-1","selectedProfile":{"id":")" + kUuidA + R"(","name":"Alice"},"availableProfiles":null})");
  ASSERT_EQ(on_disk().players.size(), 2u);
  // The token from the refresh must be stored, not the "at-1" of the first answer. The new player
  // comes after Bob, and the selection moves to her.
  EXPECT_EQ(on_disk().players[1].access_token, "at-2");
  EXPECT_EQ(config()->states.shared.selected_player_id, on_disk().players[1].id);
}

TEST_F(PasswordLoginTest, APlayerStoredWhileItsTokenIsBoundIsNotStoredTwice) {
  // Built before the store is set up, so it carries the same id that the login will produce.
  const PlayerInfo same = built(kUuidA, "Alice");
  start_with({});
  authenticate_answer_ = R"({"accessToken":"at-1","availableProfiles":[)" + short_profile(kUuidA, "Alice") + "]}";
  // Another login of the same account stores the player while this one binds its token.
  server_.route("/ygg/authserver/refresh", [&](const RecordedRequest&) {
    // This runs while the login is waiting for the refresh answer, so after any check made before
    // the request. The login has to look for duplicates again when it stores the player. It must
    // also not hold the store's lock during the request, or this line would wait for it.
    app_.handle().state<ManagedAccountInfo>().lock().value()->players.push_back(same);
    return json_reply(R"({"accessToken":"at-2","selectedProfile":)" + short_profile(kUuidA, "Alice") + "}");
  });
  EXPECT_EQ(error_of(add("right")), "DUPLICATE");
  ASSERT_EQ(store().players.size(), 1u);
  EXPECT_EQ(store().players[0].id, same.id);
  EXPECT_EQ(config()->states.shared.selected_player_id, "") << "the selection is left alone";
}

TEST_F(PasswordLoginTest, SeveralCandidatesAreAnsweredAndNothingIsStored) {
  const PlayerInfo stored = built(kUuidB, "Bob");
  start_with({stored});
  serve_profile(kUuidA, "Alice");
  serve_profile(kUuidC, "Carol");
  // Of the three offered profiles Bob is already stored, which leaves two. The login cannot decide
  // between them, so it hands back both and binds no token.
  authenticate_answer_ = R"({"accessToken":"at-1","availableProfiles":[)" + short_profile(kUuidA, "Alice") + "," +
                         short_profile(kUuidB, "Bob") + "," + short_profile(kUuidC, "Carol") + "]}";
  auto added = add("right");
  ASSERT_TRUE(added) << error_of(added);
  ASSERT_EQ(added->as_array().size(), 2u);
  EXPECT_EQ(added->as_array()[0].find("name")->as_string(), "Alice");
  EXPECT_EQ(added->as_array()[1].find("name")->as_string(), "Carol");
  EXPECT_EQ(on_disk().players.size(), 1u);
  EXPECT_TRUE(requests_to("/ygg/authserver/refresh").empty());
}

TEST_F(PasswordLoginTest, FailedLoginsAnswerTheirCodeAndChangeNothing) {
  start_with({});
  struct Case {
    std::string name;
    std::string authenticate;
    std::string password;
    std::string refresh;
    int refresh_status;
    std::string error;
  };
  serve_profile(kUuidA, "Alice");
  // Each case stops the login at a different step: the password check, an empty choice, an answer
  // without a token, the profile lookup (Bob's id is not served here, so it gives 404), and the
  // refresh. "no token" has an empty profile list too but gives PARSE_ERROR, so the missing token
  // is noticed before the missing profiles. A refresh that answers 403 is EXPIRED, and one that
  // names no profile is PARSE_ERROR.
  const std::vector<Case> cases = {
      {"wrong password", "{}", "wrong", "", 200, "INVALID"},
      {"no profiles", R"({"accessToken":"a","availableProfiles":[]})", "right", "", 200, "NOT_FOUND"},
      {"no token", R"({"availableProfiles":[]})", "right", "", 200, "PARSE_ERROR"},
      {"unknown profile", R"({"accessToken":"a","selectedProfile":)" + short_profile(kUuidB, "B") + "}", "right", "",
       200, "NETWORK_ERROR"},
      {"refresh refused", R"({"accessToken":"a","availableProfiles":[)" + short_profile(kUuidA, "Alice") + "]}",
       "right", "{}", 403, "EXPIRED"},
      {"refresh without profile", R"({"accessToken":"a","availableProfiles":[)" + short_profile(kUuidA, "Alice") + "]}",
       "right", R"({"accessToken":"b"})", 200, "PARSE_ERROR"},
  };
  for (const Case& c : cases) {
    authenticate_answer_ = c.authenticate;
    refresh_answer_ = c.refresh;
    refresh_status_ = c.refresh_status;
    EXPECT_EQ(error_of(add(c.password)), c.error) << c.name;
    EXPECT_TRUE(store().players.empty()) << c.name;
    EXPECT_EQ(config()->states.shared.selected_player_id, "") << c.name;
  }
  // start_with() changes the configuration in memory alone, so the missing file shows that no
  // failed login saved it.
  EXPECT_FALSE(fs::exists(config_dir() / "olvex.conf.json"));
}

TEST_F(PasswordLoginTest, ReloginReplacesTheRecordEvenUnderANewName) {
  PlayerInfo stored = built(kUuidA, "Alice");
  stored.access_token = "old";
  const PlayerInfo offline = testing::offline_player("Off", "21111111-2222-3333-4444-555555555555");
  start_with({stored, offline});
  // The server now knows the same UUID under another name. The record must therefore be found by
  // UUID, as neither the name nor the player id matches any more.
  serve_profile(kUuidA, "Alicia");
  authenticate_answer_ = R"({"accessToken":"at-new","selectedProfile":)" + short_profile(kUuidA, "Alicia") + "}";
  EXPECT_EQ(error_of(relogin(stored.id, "wrong")), "INVALID");
  // An offline player has no server to sign in at, so even the right password is refused.
  EXPECT_EQ(error_of(relogin(offline.id, "right")), "INVALID");
  EXPECT_EQ(error_of(relogin("nobody", "right")), "NOT_FOUND");
  ASSERT_TRUE(relogin(stored.id, "right"));
  const AccountInfo saved = on_disk();
  // The record is replaced in its old place and not added a second time; the offline player is
  // still there.
  ASSERT_EQ(saved.players.size(), 2u);
  EXPECT_EQ(saved.players[0].name, "Alicia");
  EXPECT_EQ(saved.players[0].access_token, "at-new");
  EXPECT_EQ(saved.players[0].id, "Alicia:" + ygg() + ":0f8fad5b-d9cb-469f-a165-70867728950e");
  // The last authenticate request is the successful one.
  EXPECT_NE(requests_to("/ygg/authserver/authenticate").back().body.find("\"username\":\"user@example\""),
            std::string::npos)
      << "signed in again under the stored account name";

  // A login whose profiles hold another UUID finds nobody.
  serve_profile(kUuidB, "Bob");
  authenticate_answer_ = R"({"accessToken":"x","selectedProfile":)" + short_profile(kUuidB, "Bob") + "}";
  // Uses the id read back from disk, because the rename gave the player a new id and the old one
  // is no longer in the store.
  EXPECT_EQ(error_of(relogin(saved.players[0].id, "right")), "NOT_FOUND");
}

}  // namespace
}  // namespace olvex::account::authlib_injector
