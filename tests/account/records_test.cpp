// The stored and exchanged records of players, servers and the platform, read and written as
// the store file and the pages have them.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "account/account_info.hpp"
#include "account/player_info.hpp"
#include "account/player_view.hpp"
#include "account/vkelm_records.hpp"
#include "support/test_data.hpp"
#include "utils/codec/api.hpp"
#include "utils/image/texture_text.hpp"
#include "utils/json/value.hpp"

namespace olvex::account {
namespace {

std::string red_pixel_text() {
  auto image = utils::image::TextureImage::from_rgba(1, 1, {255, 0, 0, 255}).value();
  return utils::image::texture_image_serialize(image).value();
}

std::string texture_json(const std::string& members) {
  return R"({"textureType":"SKIN","image":")" + red_pixel_text() + "\"" + members + "}";
}

std::string player_json(const std::string& members) {
  return R"({"id":"Steve:OFFLINE:0f8fad5b-d9cb-469f-a165-70867728950e","name":"Steve",)"
         R"("uuid":"0f8fad5b-d9cb-469f-a165-70867728950e","playerType":"offline")" +
         members + "}";
}

template <class T>
std::optional<T> read(const std::string& text) {
  T out{};
  if (!codec::decode_text(text, out)) return std::nullopt;
  return out;
}

template <class T>
std::string read_error(const std::string& text) {
  T out{};
  auto got = codec::decode_text(text, out);
  return got ? std::string("(read)") : got.error().message;
}

TEST(PlayerRecords, TexturesReadByTheirRules) {
  struct Case {
    std::string members;
    std::optional<SkinModel> model;  // none: the read fails
  };
  const Case cases[] = {
      {R"(,"model":"classic")", SkinModel::Default},
      {R"(,"model":"CLASSIC")", SkinModel::Default},
      {R"(,"model":"DeFault")", SkinModel::Default},
      {R"(,"model":"sLiM")", SkinModel::Slim},
      {R"(,"model":"wide")", std::nullopt},
      {R"(,"model":null)", std::nullopt},
      {"", std::nullopt},
      {R"(,"model":"slim","preset":"steve")", SkinModel::Slim},
      {R"(,"model":"slim","preset":"Steve")", std::nullopt},
      {R"(,"model":"slim","preset":null,"sourceHash":null,"future":[1,{"a":2}])", SkinModel::Slim},
      {R"(,"model":{"slim":null})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    auto texture = read<Texture>(texture_json(c.members));
    ASSERT_EQ(texture.has_value(), c.model.has_value());
    if (texture) {
      EXPECT_EQ(texture->model, *c.model);
    }
  }
  EXPECT_EQ(read_error<Texture>(texture_json(R"(,"model":"Wide")")),
            "unknown variant `Wide`, expected one of `default`, `classic`, `slim`");
  EXPECT_FALSE(read<Texture>(R"({"textureType":"skin","image":")" + red_pixel_text() + R"(","model":"slim"})"));

  // The positional form: 4 values (no source hash) or 5, never 3.
  const std::string img = red_pixel_text();
  auto four = read<Texture>(R"(["CAPE",")" + img + R"(","slim",null])");
  ASSERT_TRUE(four);
  EXPECT_FALSE(four->source_hash);
  EXPECT_FALSE(read<Texture>(R"(["CAPE",")" + img + R"(","slim"])"));

  // A zero-sized image is written as "" and reads back as one.
  Texture empty;
  auto written = codec::encode_compact(empty);
  ASSERT_TRUE(written);
  EXPECT_NE(written->find(R"("image":"")"), std::string::npos);
  auto back = read<Texture>(*written);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->image.empty());
}

TEST(PlayerRecords, PlayersReadWithTheirOptionalMembersAndForms) {
  const std::string textures = R"(,"textures":[])";
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {player_json(textures), true},
      {player_json(""), false},
      {player_json(R"(,"textures":null)"), false},
      {player_json(textures + R"(,"avatar":["x"])"), true},
      {R"({"id":"a","name":"a","uuid":"0F8FAD5BD9CB469FA16570867728950E","playerType":"offline","textures":[]})", true},
      {R"({"id":"a","name":"a","uuid":"{0f8fad5b-d9cb-469f-a165-70867728950e}","playerType":"offline","textures":[]})", true},
      {R"({"id":"a","name":"a","uuid":"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e","playerType":"offline","textures":[]})", true},
      {R"({"id":"a","name":"a","uuid":"not-a-uuid","playerType":"offline","textures":[]})", false},
      {R"({"id":"a","name":"a","uuid":"0f8fad5b-d9cb-469f-a165-70867728950e","playerType":"Offline","textures":[]})", false},
      {R"({"id":"a","name":"a","uuid":"0f8fad5b-d9cb-469f-a165-70867728950e","playerType":{"offline":null},"textures":[]})", true},
      {player_json(textures + R"(,"accessTokenExpires":"tomorrow")"), false},
      {R"(["a","a","0f8fad5b-d9cb-469f-a165-70867728950e","offline",null,null,null,null,null,[]])", true},
      {R"(["a","a","0f8fad5b-d9cb-469f-a165-70867728950e","offline",null,null,null,null,null])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read<PlayerInfo>(c.text).has_value(), c.reads);
  }

  auto bare = read<PlayerInfo>(player_json(textures));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->auth_account || bare->auth_server_url || bare->access_token || bare->access_token_expires ||
               bare->refresh_token);
  auto written = codec::encode_compact(*bare);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, R"({"id":"Steve:OFFLINE:0f8fad5b-d9cb-469f-a165-70867728950e","name":"Steve",)"
                      R"("uuid":"0f8fad5b-d9cb-469f-a165-70867728950e","playerType":"offline","authAccount":null,)"
                      R"("authServerUrl":null,"accessToken":null,"accessTokenExpires":null,"refreshToken":null,)"
                      R"("textures":[]})");
}

TEST(PlayerRecords, ExpiryTimesAreHeldInUtcAndWrittenWithTheirFraction) {
  struct Case {
    std::string stored;
    std::string written;
  };
  const Case cases[] = {
      {"2030-01-01T08:00:00+08:00", "2030-01-01T00:00:00Z"},
      {"2029-12-31T20:30:00-03:30", "2030-01-01T00:00:00Z"},
      {"2030-01-01T00:00:00.250Z", "2030-01-01T00:00:00.250Z"},
      {"2030-01-01T00:00:00.000001Z", "2030-01-01T00:00:00.000001Z"},
      {"2030-01-01T00:00:00.123456789Z", "2030-01-01T00:00:00.123456789Z"},
      {"2030-01-01T00:00:00.000Z", "2030-01-01T00:00:00Z"},
      {"2024-02-29T23:59:59z", "2024-02-29T23:59:59Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    auto player = read<PlayerInfo>(player_json(R"(,"textures":[],"accessTokenExpires":")" + c.stored + "\""));
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->access_token_expires);
    EXPECT_EQ(utils::format_rfc3339_z(*player->access_token_expires), c.written);
  }
  for (const std::string bad : {"2030-01-01 00:00:00", "2023-02-29T00:00:00Z", "2030-01-01T00:00:00+0800",
                                "2030-13-01T00:00:00Z", "2030-01-01T00:00Z"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(utils::parse_rfc3339(bad));
  }
  EXPECT_EQ(read_error<PlayerInfo>(player_json(R"(,"textures":[],"accessTokenExpires":"x")")).substr(0, 60),
            std::string("invalid value: string \"x\", expected an RFC 3339 formatted date and time string").substr(0, 60));
}

TEST(PlayerRecords, IdsJoinNameKindAndLowerCaseUuid) {
  PlayerInfo player;
  player.name = "Steve";
  player.uuid = *utils::Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
  const std::pair<PlayerType, std::optional<std::string>> kinds[] = {
      {PlayerType::Offline, std::nullopt},
      {PlayerType::Microsoft, "https://ignored.example"},
      {PlayerType::ThirdParty, "https://auth.example/api/"},
      {PlayerType::ThirdParty, std::nullopt},
  };
  const std::string expected[] = {
      "Steve:OFFLINE:0f8fad5b-d9cb-469f-a165-70867728950e",
      "Steve:MICROSOFT:0f8fad5b-d9cb-469f-a165-70867728950e",
      "Steve:https://auth.example/api/:0f8fad5b-d9cb-469f-a165-70867728950e",
      "Steve::0f8fad5b-d9cb-469f-a165-70867728950e",
  };
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    player.player_type = kinds[i].first;
    player.auth_server_url = kinds[i].second;
    player.gen_id();
    EXPECT_EQ(player.id, expected[i]);
  }
}

TEST(PlayerRecords, NameBasedUuidsMatchTheStandardOnes) {
  // Expected values from Python's uuid.uuid5.
  const auto dns = *utils::Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  const auto url = *utils::Uuid::parse("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  const auto own = *utils::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(utils::Uuid::v5(dns, "olvex.example").hyphenated(), "9c5b676f-f9cc-580b-a79c-ee69a8d6001f");
  EXPECT_EQ(utils::Uuid::v5(own, "Steve").hyphenated(), "5af74dbd-662f-5fcf-a246-003925925410");
  EXPECT_EQ(utils::Uuid::v5(url, "").hyphenated(), "1b4db7eb-4057-5ddf-91e0-36dec72071f5");
  EXPECT_EQ(own.simple(), "0f8fad5bd9cb469fa16570867728950e");
}

TEST(PlayerRecords, TheServicesProfileVariantIsAnOptionalModel) {
  auto profile = json::parse(test::read_data_file("account/minecraft-profile.json"));
  ASSERT_TRUE(profile);
  const json::Value& variant = *profile->find("skins")->as_array().front().find("variant");
  std::optional<SkinModel> model;
  ASSERT_TRUE(codec::decode_value(variant, model));
  EXPECT_EQ(model, SkinModel::Default);
  ASSERT_TRUE(codec::decode_text("\"SLIM\"", model));
  EXPECT_EQ(model, SkinModel::Slim);
  ASSERT_TRUE(codec::decode_text("null", model));
  EXPECT_FALSE(model);
}

TEST(ServerRecords, StoredEntriesRefuseUnknownKeysAndKeepTheirMetadata) {
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {R"({"authUrl":"https://a/","metadata":null,"timestamp":0})", true},
      {R"({"authUrl":"https://a/","clientId":null,"metadata":{"b":1,"a":[2]},"timestamp":18446744073709551615})", true},
      {R"({"authUrl":"https://a/","timestamp":0})", false},
      {R"({"authUrl":"https://a/","metadata":null,"timestamp":0,"name":"x"})", false},
      {R"({"authUrl":"https://a/","metadata":null,"timestamp":-1})", false},
      {R"({"authUrl":"https://a/","metadata":null,"timestamp":1.5})", false},
      {R"({"authUrl":"https://a/","metadata":null,"timestamp":1e3})", false},
      {R"({"authUrl":"https://a/","metadata":null,"timestamp":0,"timestamp":1})", false},
      {R"(["https://a/",null,"meta",7])", true},
      {R"(["https://a/",null,"meta"])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read<AuthServerInfo>(c.text).has_value(), c.reads);
  }
  auto entry = read<AuthServerInfo>(R"({"authUrl":"https://a/","metadata":{"z":{"y":1,"b":2},"a":null},"timestamp":5})");
  ASSERT_TRUE(entry);
  EXPECT_EQ(codec::encode_compact(*entry).value(),
            R"({"authUrl":"https://a/","clientId":null,"metadata":{"a":null,"z":{"b":2,"y":1}},"timestamp":5})");
}

TEST(ServerRecords, ViewsFromThePagesNeedTheirFeatures) {
  const std::string features = R"("features":{"nonEmailLogin":true,"openidConfigurationUrl":"o"})";
  auto read_view = [](const std::string& text) -> std::optional<AuthServer> {
    auto value = json::parse(text);
    if (!value) return std::nullopt;
    AuthServer server;
    if (!codec::decode_value(*value, server)) return std::nullopt;
    return server;
  };
  auto view = read_view(R"({"name":"n","authUrl":"a","homepageUrl":"h","registerUrl":"r",)" + features +
                        R"(,"extra":1})");
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->redirect_uri || view->client_secret);
  const std::string written = codec::encode_compact(*view).value();
  EXPECT_EQ(written, R"({"name":"n","authUrl":"a","homepageUrl":"h","registerUrl":"r",)" + features +
                         R"(,"clientId":null,"redirectUri":null,"clientSecret":null})");
  EXPECT_EQ(read_view(written), view);
  EXPECT_FALSE(read_view(R"({"name":"n","authUrl":"a","homepageUrl":"h","registerUrl":"r"})"));
  EXPECT_FALSE(read_view(R"({"name":"n","authUrl":"a","homepageUrl":"h","registerUrl":"r","features":{"openidConfigurationUrl":"o"}})"));
  EXPECT_EQ(read_error<Features>(R"({"nonEmailLogin":true})"), "missing field `openidConfigurationUrl`");
}

TEST(PlatformRecords, SecondNamesDefaultsAndRanges) {
  // Sessions: either name, never both.
  auto snake = read<VkelmSession>(R"({"access_token":"a","refresh_token":"r"})");
  ASSERT_TRUE(snake);
  EXPECT_EQ(snake, (VkelmSession{"a", "r"}));
  EXPECT_EQ(read_error<VkelmSession>(R"({"accessToken":"a","access_token":"b"})").substr(0, 30),
            "duplicate field `accessToken`");
  EXPECT_FALSE(read<VkelmSession>(R"({"refreshToken":"r"})"));
  EXPECT_EQ(codec::encode_compact(*read<VkelmSession>(R"({"access_token":"a"})")).value(),
            R"({"accessToken":"a","refreshToken":null})");

  // Accounts: the required four and profiles, the rest defaulted.
  const std::string base = R"("subject":"s","username":"u","avatarUrl":"a","userGroup":"g")";
  auto account = read<VkelmAccount>("{" + base + R"(,"profiles":[]})");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->pixel_points, 0);
  EXPECT_EQ(account->progression, VkelmProgression{});
  EXPECT_FALSE(account->last_checkin);
  EXPECT_EQ(account->player_id, "");
  const std::string written = codec::encode_compact(*account).value();
  EXPECT_NE(written.find(R"("lastCheckin":null,"playerId":"")"), std::string::npos) << written;
  const std::pair<std::string, bool> accounts[] = {
      {"{" + base + "}", false},
      {"{" + base + R"(,"profiles":[],"pixelPoints":-5})", true},
      {"{" + base + R"(,"profiles":[],"pixelPoints":2.5})", false},
      {"{" + base + R"(,"profiles":[],"pixelPoints":9223372036854775808})", false},
      {"{" + base + R"(,"profiles":[],"progression":null})", false},
      {R"(["s","u","a","g",0,0,[]])", true},
      {R"(["s","u","a","g",0,0])", false},
  };
  for (const auto& [text, reads] : accounts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read<VkelmAccount>(text).has_value(), reads);
  }

  // Progression in snake case reads as in camel case; ranges per member.
  auto progression = read<VkelmProgression>(R"({"max_level":5,"level_start_experience":7,"play_time_seconds":5000000000,"is_max_level":true})");
  ASSERT_TRUE(progression);
  EXPECT_EQ(progression->max_level, 5);
  EXPECT_EQ(progression->level_start_experience, 7u);
  EXPECT_EQ(progression->play_time_seconds, 5000000000u);
  EXPECT_TRUE(progression->is_max_level);
  EXPECT_FALSE(read<VkelmProgression>(R"({"level":256})"));
  EXPECT_FALSE(read<VkelmProgression>(R"({"experience":-1})"));

  // Profiles and textures from the platform's answers.
  EXPECT_EQ(read<VkelmProfile>(R"({"uuid":"x","username":"n"})"), (VkelmProfile{"x", "n", false}));
  EXPECT_EQ(read<VkelmProfile>("{}"), VkelmProfile{});
  auto texture_value = json::parse(R"({"hash":"h","type":"skin","name":"n","model":"slim","is_public":true,)"
                                   R"("uploader_name":"u","created_at":"t","url":"x","local_backup":true})");
  ASSERT_TRUE(texture_value);
  VkelmTexture texture;
  ASSERT_TRUE(codec::decode_value(*texture_value, texture));
  EXPECT_TRUE(texture.is_public);
  EXPECT_EQ(texture.uploader_name, "u");
  EXPECT_EQ(texture.created_at, "t");
  EXPECT_FALSE(texture.local_backup) << "localBackup has no second name";
  EXPECT_FALSE(read<VkelmTexture>(R"({"hash":"h","type":"skin","name":"n","model":"slim","url":"x"})"));

  // Server groups keep their status whole.
  const std::pair<std::string, bool> groups[] = {
      {R"({"id":1,"name":"n","messages":[]})", true},
      {R"({"id":-1,"name":"n","messages":[]})", false},
      {R"({"id":1.0,"name":"n","messages":[]})", false},
      {R"({"id":1,"name":"n"})", false},
      {R"({"id":1,"name":"n","status":{"online":3},"messages":[]})", true},
  };
  for (const auto& [text, reads] : groups) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read<VkelmServerMessageGroup>(text).has_value(), reads);
  }
  auto group = read<VkelmServerMessageGroup>(R"({"id":1,"name":"n","status":"up","messages":[]})");
  ASSERT_TRUE(group && group->status);
  EXPECT_EQ(group->status->value.as_string(), "up");
}

TEST(PlayerView, PagesRecordReadsItsAvatarAndServer) {
  auto read_player = [](const std::string& text) -> std::optional<Player> {
    auto value = json::parse(text);
    if (!value) return std::nullopt;
    Player player;
    if (!codec::decode_value(*value, player)) return std::nullopt;
    return player;
  };
  const std::string head = R"({"id":"i","name":"n","uuid":"0f8fad5b-d9cb-469f-a165-70867728950e",)";
  auto player = read_player(head + R"("avatar":[],"playerType":"3rdparty","textures":[]})");
  ASSERT_TRUE(player);
  EXPECT_FALSE(player->auth_server);
  EXPECT_FALSE(player->to_player_info().auth_server_url);
  EXPECT_FALSE(read_player(head + R"("avatar":["a",1],"playerType":"offline","textures":[]})"));
  EXPECT_FALSE(read_player(head + R"("playerType":"offline","textures":[]})"));
  EXPECT_FALSE(read_player(head + R"("avatar":[],"playerType":"offline"})"));
  auto with_server = read_player(head + R"("avatar":[],"playerType":"3rdparty","authServer":{"name":"x",)"
                                        R"("authUrl":"https://auth.example/","homepageUrl":"","registerUrl":"",)"
                                        R"("features":{"nonEmailLogin":false,"openidConfigurationUrl":""}},"textures":[]})");
  ASSERT_TRUE(with_server);
  EXPECT_EQ(with_server->to_player_info().auth_server_url, "https://auth.example/");
}

}  // namespace
}  // namespace olvex::account

namespace olvex::account {
namespace {

TEST(PlatformRecords, ProfileAnswersOfEveryShapeBecomeAList) {
  const std::pair<std::string, std::size_t> cases[] = {
      {R"([{"id":"a"},{"uuid":"b"}])", 2},
      {R"({"profiles":[{"id":"a"}]})", 1},
      {R"({"data":[{"id":"a"},{"id":"b"},{"id":"c"}]})", 3},
      {R"({"id":"a","name":"n","selected":true})", 1},
      {R"({"profiles":[]})", 0},
      {"[]", 0},
  };
  for (const auto& [text, count] : cases) {
    SCOPED_TRACE(text);
    auto list = profiles_response_into_list(*json::parse(text));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), count);
  }
  EXPECT_EQ(profiles_response_into_list(*json::parse(R"({"id":"a","name":"n","selected":true})")).value().front(),
            (VkelmProfile{"a", "n", true}));
  EXPECT_FALSE(profiles_response_into_list(*json::parse("5")));
}

TEST(ServerRecords, RemovingAServerDropsItsPlayersAndNotesTheSelection) {
  PlayerInfo a;
  a.id = "a";
  a.auth_server_url = "https://x/";
  PlayerInfo b = a;
  b.id = "b";
  PlayerInfo c;
  c.id = "c";
  bool removed = false;
  EXPECT_FALSE(auth_server_player_filter("https://x/", "b", removed, a));
  EXPECT_FALSE(removed);
  EXPECT_FALSE(auth_server_player_filter("https://x/", "b", removed, b));
  EXPECT_TRUE(removed);
  EXPECT_TRUE(auth_server_player_filter("https://x/", "b", removed, c));
  EXPECT_TRUE(auth_server_player_filter("https://x", "b", removed, a)) << "compared byte for byte";
  EXPECT_TRUE(removed) << "never set back";
}

}  // namespace
}  // namespace olvex::account

namespace olvex::account {
namespace {

template <class T>
std::string written(const std::string& text) {
  T record{};
  auto got = codec::decode_text(text, record);
  if (!got) return "(refused) " + got.error().message;
  return codec::encode_compact(record).value();
}

// `want` is the written text, or "(refused)" with a part of the reader's reason after it.
void expect_written(const std::string& got, const std::string& want) {
  if (!want.starts_with("(refused)")) {
    EXPECT_EQ(got, want);
    return;
  }
  EXPECT_TRUE(got.starts_with("(refused)")) << got;
  EXPECT_NE(got.find(want.substr(9)), std::string::npos) << got;
}

TEST(PlatformBoardRecords, ReadByTheirKeysAndWrittenInOneForm) {
  const std::string rest = R"("serverName":"s","sourceType":"g","sender":"p","content":"c","createdAt":"t")";
  const std::string tail = R"("serverName":"s","serverAddress":null,"sourceType":"g","sender":"p","content":"c","metadata":null,"createdAt":"t"})";
  struct Case {
    std::string text;
    std::string written;  // "(refused) <part of the reason>" when the read fails
  };
  const Case messages[] = {
      {R"({"id":1,"serverId":2,)" + rest + "}", R"({"id":1,"serverId":2,)" + tail},
      {R"({"id":1,"server_id":2,"server_name":"s","server_address":"a","source_type":"g","sender":"p","content":"c","created_at":"t","x":[1]})",
       R"({"id":1,"serverId":2,"serverName":"s","serverAddress":"a","sourceType":"g","sender":"p","content":"c","metadata":null,"createdAt":"t"})"},
      {R"({"id":1,"serverId":2,"server_id":2,)" + rest + "}", "(refused) duplicate field `serverId`"},
      {R"({"id":1,"serverId":2,"content":"first",)" + rest + "}", "(refused) duplicate field `content`"},
      {R"({"id":18446744073709551615,"serverId":0,)" + rest + "}", R"({"id":18446744073709551615,"serverId":0,)" + tail},
      {R"({"id":-1,"serverId":2,)" + rest + "}", "(refused)"},
      {R"({"id":1.5,"serverId":2,)" + rest + "}", "(refused)"},
      {R"({"id":"7","serverId":2,)" + rest + "}", "(refused)"},
      {R"({"id":1,"serverId":2,"createdAt":5,"serverName":"s","sourceType":"g","sender":"p","content":"c"})", "(refused)"},
      {R"({"id":1,"serverId":2,"serverAddress":5,)" + rest + "}", "(refused)"},
      {R"({"id":1,"serverId":2,"serverName":"s","sourceType":"g","sender":"p","createdAt":"t"})", "(refused) missing field `content`"},
      // Metadata keeps any JSON, its object members in byte order at every depth.
      {R"({"id":1,"serverId":2,"metadata":{"b":1,"a":[1,2],"c":{"y":[{"d":0,"a":1}],"x":null}},)" + rest + "}",
       R"({"id":1,"serverId":2,"serverName":"s","serverAddress":null,"sourceType":"g","sender":"p","content":"c",)"
       R"("metadata":{"a":[1,2],"b":1,"c":{"x":null,"y":[{"a":1,"d":0}]}},"createdAt":"t"})"},
      {R"({"id":1,"serverId":2,"metadata":"text",)" + rest + "}",
       R"({"id":1,"serverId":2,"serverName":"s","serverAddress":null,"sourceType":"g","sender":"p","content":"c","metadata":"text","createdAt":"t"})"},
      // The positional form: every value in order, no more and no fewer.
      {R"([1,2,"s",null,"g","p","c",null,"t"])", R"({"id":1,"serverId":2,)" + tail},
      {R"([1,2,"s",null,"g","p","c",null])", "(refused) invalid length"},
      {R"([1,2,"s",null,"g","p","c",null,"t",0])", "(refused)"},
  };
  for (const Case& c : messages) {
    SCOPED_TRACE(c.text);
    expect_written(written<VkelmServerMessage>(c.text), c.written);
  }

  const std::string message = R"({"id":1,"serverId":2,)" + rest + "}";
  const Case groups[] = {
      {R"({"id":3,"name":"n","online":true,"messages":[)" + message + "]}",
       R"({"id":3,"name":"n","address":null,"status":null,"messages":[{"id":1,"serverId":2,)" + tail + "]}"},
      {R"({"id":3,"name":"n","address":null,"status":{"b":[{"z":1,"y":2}],"a":0},"messages":[]})",
       R"({"id":3,"name":"n","address":null,"status":{"a":0,"b":[{"y":2,"z":1}]},"messages":[]})"},
      {R"({"id":3,"name":"n","messages":[)" + message + "," + message +
           R"(,{"id":1,"serverId":2,"serverName":"s","sourceType":"g","sender":"p","createdAt":"t"}]})",
       "(refused) missing field `content`"},
      {R"({"id":3,"name":"n"})", "(refused) missing field `messages`"},
      {R"([3,"n",null,null,[]])", R"({"id":3,"name":"n","address":null,"status":null,"messages":[]})"},
  };
  for (const Case& c : groups) {
    SCOPED_TRACE(c.text);
    expect_written(written<VkelmServerMessageGroup>(c.text), c.written);
  }

  const Case announcements[] = {
      {R"({"id":-5,"title":"t","content":"c","starts_at":"s","user_group":"x"})",
       R"({"id":-5,"title":"t","content":"c","starts_at":"s","expires_at":null})"},
      {R"({"id":1,"title":"t","content":"c","starts_at":"s","expires_at":"e"})",
       R"({"id":1,"title":"t","content":"c","starts_at":"s","expires_at":"e"})"},
      {R"({"id":1,"title":"t","content":"c","startsAt":"s"})", "(refused) missing field `starts_at`"},
      {R"({"id":1,"title":"t","content":"c","starts_at":null})", "(refused)"},
      {R"({"id":1.0,"title":"t","content":"c","starts_at":"s"})", "(refused)"},
      {R"({"id":"5","title":"t","content":"c","starts_at":"s"})", "(refused)"},
      {R"({"id":1,"title":"t","content":"c","starts_at":"s","expires_at":3})", "(refused)"},
      {R"([7,"t","c","s",null])", R"({"id":7,"title":"t","content":"c","starts_at":"s","expires_at":null})"},
  };
  for (const Case& c : announcements) {
    SCOPED_TRACE(c.text);
    expect_written(written<VkelmAnnouncement>(c.text), c.written);
  }

  const std::string texture = R"({"hash":"h","type":"skin","name":"n","model":"m","isPublic":false,"url":""})";
  EXPECT_EQ(written<VkelmTexturePage>(R"({"total":18446744073709551615,"items":[)" + texture + "]}"),
            R"({"total":18446744073709551615,"items":[{"hash":"h","type":"skin","name":"n","model":"m","isPublic":false,)"
            R"("uploaderName":"","createdAt":null,"url":"","collected":false,"localBackup":false,"localBackupId":null}]})");
  for (const std::string refused : {R"({"items":[]})", R"({"total":1})", R"({"total":-1,"items":[]})",
                                     R"({"total":1,"items":[{"hash":"h"}]})",
                                     R"({"total":1,"items":[{"hash":"h","type":"skin","name":"n","model":"m","isPublic":true,"url":null}]})"}) {
    EXPECT_TRUE(written<VkelmTexturePage>(refused).starts_with("(refused)")) << refused;
  }
}

}  // namespace
}  // namespace olvex::account
