// The platform's answers as the client reads them: the launcher account (with its
// progression), the user information, the profile list's four shapes and the friends list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/helpers/vkelm/vkelm_account.hpp"
#include "account/helpers/vkelm/vkelm_answers.hpp"
#include "account/helpers/vkelm/vkelm_request.hpp"
#include "utils/codec/api.hpp"

namespace olvex::account::helpers::vkelm {
namespace {

template <class T>
utils::Result<T, std::string> read(const std::string& text, json::Status (*decode)(const json::Value&, T&)) {
  auto value = json::parse(text);
  if (!value) return utils::fail("not JSON: " + value.error().to_string());
  T out{};
  if (auto done = decode(*value, out); !done) return utils::fail(done.error().to_string());
  return out;
}

TEST(VkelmAnswersTest, LauncherAccountAndItsProgression) {
  struct Case {
    const char* text;
    bool read;
  };
  const std::vector<Case> cases = {
      {R"({"id":7,"username":"u"})", true},
      {R"({"username":"u"})", false},
      {R"({"id":7})", false},
      {R"({"id":-1,"username":"u"})", false},
      {R"({"id":7.0,"username":"u"})", false},
      {R"({"id":18446744073709551615,"username":"u"})", true},
      {R"({"id":18446744073709551616,"username":"u"})", false},
      {R"({"id":7,"username":null})", false},
      {R"({"id":7,"username":"u","last_checkin":null})", true},
      {R"({"id":7,"username":"u","progression":null})", false},
      {R"({"id":7,"username":"u","progression":{"level":255}})", true},
      {R"({"id":7,"username":"u","progression":{"level":256}})", false},
      {R"({"id":7,"username":"u","progression":{"level":3.0}})", false},
      {R"({"id":7,"username":"u","progression":{"experience":-1}})", false},
      {R"({"id":7,"username":"u","progression":{"maxLevel":3,"max_level":3}})", false},
      {R"({"id":7,"username":"u","progression":{"max_level":3,"isMaxLevel":true}})", true},
      {R"({"id":7,"username":"u","displayName":"camel is skipped","extra":[1]})", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read<LauncherAccountResponse>(c.text, &decode_launcher_account).has_value(), c.read) << c.text;
  }
  auto snake = read<LauncherAccountResponse>(
      R"({"id":7,"username":"u","progression":{"max_level":30,"play_time_seconds":9,"level":2}})",
      &decode_launcher_account);
  ASSERT_TRUE(snake);
  EXPECT_EQ(snake->progression.max_level, 30);
  EXPECT_EQ(snake->progression.play_time_seconds, 9u);
  // Written camelCase, experience first.
  EXPECT_EQ(codec::encode_compact(snake->progression).value(),
            R"({"experience":0,"level":2,"maxLevel":30,"maxExperience":0,"levelStartExperience":0,)"
            R"("nextLevelExperience":0,"experienceIntoLevel":0,"experienceForNextLevel":0,"isMaxLevel":false,)"
            R"("checkinDays":0,"playTimeSeconds":9})");
}

TEST(VkelmAnswersTest, UserGroupUnderAnyOfItsThreeKeys) {
  struct Case {
    const char* text;
    std::string answer;  // "!" for refused
  };
  for (const Case& c : {Case{R"({"user_group":"staff","sub":"7"})", "staff"}, Case{R"({"userGroup":"a"})", "a"},
                        Case{R"({"group":"g"})", "g"}, Case{"{}", ""}, Case{R"({"user_group":null})", "!"},
                        Case{R"({"user_group":"a","group":"b"})", "!"}, Case{R"({"user_group":1})", "!"},
                        Case{R"(["positional"])", "positional"}, Case{R"("text")", "!"}}) {
    auto read_back = read<UserInfoResponse>(c.text, &decode_user_info);
    EXPECT_EQ(read_back ? read_back->user_group : std::string("!"), c.answer) << c.text;
  }
}

TEST(VkelmAnswersTest, ProfileListsInEachShape) {
  const std::string p = R"({"id":"p1","name":"Alex","selected":true})";
  const std::string q = R"({"uuid":"q2","username":"Max"})";
  const auto ids = [](const std::vector<VkelmProfile>& list) {
    std::string out;
    for (const VkelmProfile& profile : list) out += "[" + profile.id + "|" + profile.name + (profile.selected ? "|s" : "") + "]";
    return out;
  };
  struct Case {
    std::string text;
    std::string profiles;
  };
  const std::vector<Case> cases = {
      {R"({"profiles":[)" + p + "," + q + "]}", "[p1|Alex|s][q2|Max]"},
      {R"({"data":[)" + q + "]}", "[q2|Max]"},
      {R"({"profiles":[],"data":[)" + p + "]}", ""},
      {R"({"profiles":"text"})", "[|]"},
      {R"({"profiles":[1],"data":[)" + q + "]}", "[q2|Max]"},
      {p, "[p1|Alex|s]"},
      {"{}", "[|]"},
      {"[" + p + "," + q + "]", "[p1|Alex|s][q2|Max]"},
      {"[]", ""},
      {R"({"id":5})", "!data did not match any variant of untagged enum ProfilesResponse"},
      {R"("text")", "!data did not match any variant of untagged enum ProfilesResponse"},
      {"12", "!data did not match any variant of untagged enum ProfilesResponse"},
  };
  for (const Case& c : cases) {
    auto list = read<std::vector<VkelmProfile>>(c.text, &decode_profiles);
    EXPECT_EQ(list ? ids(*list) : "!" + list.error(), c.profiles) << c.text;
  }
}

TEST(VkelmAnswersTest, FriendsBySnakeCaseKeysOnly) {
  const std::string full =
      R"({"friendship_id":1,"id":18446744073709551615,"username":"u","display_name":"D","avatar_url":"/a.png",)"
      R"("online":true,"instance_name":"Pack","last_seen_at":"2026-12-01T10:00:00Z","extra":{"x":1}})";
  const std::string required =
      R"({"friendship_id":2,"id":3,"username":"v","display_name":"E","avatar_url":"","online":false,"instance_name":null})";
  auto friends = read<std::vector<LauncherFriendResponse>>("[" + full + "," + required + "]", &decode_friends);
  ASSERT_TRUE(friends) << friends.error();
  EXPECT_EQ(json::to_compact_string(friends_to_value(*friends)),
            R"([{"friendshipId":1,"id":18446744073709551615,"username":"u","displayName":"D","avatarUrl":"/a.png",)"
            R"("online":true,"instanceName":"Pack","lastSeenAt":"2026-12-01T10:00:00Z"},)"
            R"({"friendshipId":2,"id":3,"username":"v","displayName":"E","avatarUrl":"","online":false,)"
            R"("instanceName":null,"lastSeenAt":null}])");
  // A repeated key of the answer counts once, with its last value.
  auto repeated = read<std::vector<LauncherFriendResponse>>(
      R"([{"friendship_id":1,"id":1,"username":"first","username":"last","display_name":"D","avatar_url":"","online":true}])",
      &decode_friends);
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->at(0).username, "last");
  for (const std::string& refused :
       {std::string(R"([{"friendshipId":1,"id":1,"username":"u","displayName":"D","avatarUrl":"","online":true}])"),
        "[" + full + R"(,{"friendship_id":-1,"id":1,"username":"u","display_name":"D","avatar_url":"","online":true}])",
        std::string(R"([{"friendship_id":1.5,"id":1,"username":"u","display_name":"D","avatar_url":"","online":true}])"),
        std::string(R"([{"friendship_id":1,"id":1,"username":"u","display_name":null,"avatar_url":"","online":true}])"),
        std::string(R"([{"friendship_id":1,"id":1,"username":"u","display_name":"D","avatar_url":"","online":1}])"),
        std::string("{}")}) {
    EXPECT_FALSE(read<std::vector<LauncherFriendResponse>>(refused, &decode_friends)) << refused;
  }
}

TEST(VkelmAnswersTest, TheAccountRecordOfTheThreeAnswers) {
  LauncherAccountResponse account;
  account.id = 0;
  account.username = "name";
  account.avatar_url = "avatars/7.png";
  account.pixel_points = -3;
  UserInfoResponse info{"staff"};
  VkelmAccount built = build_vkelm_account(account, info, {VkelmProfile{"p", "Alex", true}}, "player-1");
  EXPECT_EQ(built.subject, "0");
  EXPECT_EQ(built.username, "name");
  EXPECT_EQ(built.avatar_url, vkelm_base_url() + "/avatars/7.png");
  account.id = 18446744073709551615u;
  account.display_name = "Shown";
  built = build_vkelm_account(account, info, {}, "");
  EXPECT_EQ(built.subject, "18446744073709551615");
  EXPECT_EQ(built.username, "Shown");
  EXPECT_EQ(codec::encode_compact(built).value(),
            R"({"subject":"18446744073709551615","username":"Shown","avatarUrl":")" + vkelm_base_url() +
                R"(/avatars/7.png","userGroup":"staff","pixelPoints":-3,"shellPoints":0,"profiles":[],)"
                R"("progression":{"experience":0,"level":0,"maxLevel":0,"maxExperience":0,"levelStartExperience":0,)"
                R"("nextLevelExperience":0,"experienceIntoLevel":0,"experienceForNextLevel":0,"isMaxLevel":false,)"
                R"("checkinDays":0,"playTimeSeconds":0},"lastCheckin":null,"playerId":""})");
}

TEST(VkelmAnswersTest, UrlsMadeAbsoluteAgainstThePlatformOrigin) {
  const std::string origin = vkelm_base_url();
  ASSERT_FALSE(origin.ends_with("/"));
  for (const auto& [given, wanted] : std::vector<std::pair<std::string, std::string>>{
           {"", ""},
           {"https://cdn.test/a.png", "https://cdn.test/a.png"},
           {"http://cdn.test/a.png", "http://cdn.test/a.png"},
           {"/a.png", origin + "/a.png"},
           {"a.png", origin + "/a.png"},
           {"HTTPS://cdn.test/a.png", origin + "/HTTPS://cdn.test/a.png"},
           {"/p?client_id=x", origin + "/p?client_id=x"}}) {
    EXPECT_EQ(absolutize_vkelm_url(given), wanted) << given;
  }
  std::vector<VkelmTexture> textures(2);
  textures[0].url = "/t/1.png";
  textures[1].url = "https://cdn.test/2.png";
  absolutize_vkelm_texture_urls(textures);
  EXPECT_EQ(textures[0].url, origin + "/t/1.png");
  EXPECT_EQ(textures[1].url, "https://cdn.test/2.png");
}

}  // namespace
}  // namespace olvex::account::helpers::vkelm
