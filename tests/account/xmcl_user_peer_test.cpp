// The request bodies of the Microsoft sign-in and of the password login and token refresh
// against a second implementation: @xmcl/user (installed by `npm ci` in tests/peers) runs with a
// fetch that records what it sends. Its own extras are taken out before comparing: the
// "clientToken" and "requestUser" members, which the launcher never sends, and null members,
// which the protocol reads as absent. Keys are compared in ascending order, the order in which
// the launcher writes its Xbox Live bodies.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "account/microsoft_signin.hpp"
#include "account/password_login.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::account {
namespace {

// Keys sorted at every level, the peer's extras and null members dropped.
json::Value canonical(const json::Value& value) {
  if (value.is_array()) {
    json::Value::Array items;
    for (const json::Value& item : value.as_array()) items.push_back(canonical(item));
    return json::Value(std::move(items));
  }
  if (!value.is_object()) return value;
  static const std::set<std::string> kPeerOnly = {"clientToken", "requestUser"};
  std::vector<std::pair<std::string, json::Value>> members;
  for (const auto& [key, member] : value.as_object()) {
    if (!kPeerOnly.contains(key) && !member.is_null()) members.emplace_back(key, canonical(member));
  }
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Value::Object object;
  for (auto& [key, member] : members) object.insert_or_assign(key, std::move(member));
  return json::Value(std::move(object));
}

std::string canonical_text(std::string_view body) { return json::to_compact_string(canonical(json::parse(body).value())); }

TEST(XmclUserPeer, TheSignInBodiesMatchThePeers) {
  if (!test::peer_installed("@xmcl/user")) GTEST_SKIP() << "run `npm ci` in tests/peers to compare with @xmcl/user";
  const json::Value inputs = json::Value::object({
      {"microsoftToken", json::Value("EwB4A+l3BAAU/ms token")},
      {"userToken", json::Value("eyJ1c2VyIjoidG9rZW4ifQ")},
      {"userHash", json::Value("34534534535345345")},
      {"xstsToken", json::Value("eyJ4c3RzIjoidG9rZW4ifQ")},
      {"server", json::Value("https://auth.example/api/yggdrasil")},
      {"username", json::Value("alice@example.com")},
      {"password", json::Value("p\"ä\\ss word")},
      {"accessToken", json::Value("0123456789abcdef")},
  });
  test::TempDir dir("olvex-xmcl-user");
  ASSERT_TRUE(utils::write_file_atomically(dir / "inputs.json", json::to_compact_string(inputs)));
  const auto recorded = test::run_node_json(test::peers_folder() / "xmcl_user_requests.js", {(dir / "inputs.json").string()});
  ASSERT_TRUE(recorded) << "node or @xmcl/user failed";
  ASSERT_EQ(recorded->as_array().size(), 5u);
  const auto text = [&](const char* key) { return inputs.find(key)->as_string(); };

  PlayerInfo player;
  player.access_token = text("accessToken");
  const utils::addresses::Endpoints& hosts = utils::addresses::endpoints();
  struct Ours {
    std::string name;
    std::string url;  // empty: not compared
    std::string body;
    bool sorted;  // written with sorted keys and nothing to drop
  };
  const std::vector<Ours> ours = {
      {"Xbox Live user authentication", hosts.xbox_user_auth + "/user/authenticate",
       microsoft::user_authenticate_body(text("microsoftToken")), true},
      {"XSTS", hosts.xbox_xsts + "/xsts/authorize", microsoft::xsts_authorize_body(text("userToken")), true},
      {"Minecraft services login", hosts.minecraft_services + "/authentication/login_with_xbox",
       microsoft::minecraft_login_body(text("userHash"), text("xstsToken")), true},
      {"password login", "", authlib_injector::password_login_body(text("username"), text("password")), true},
      {"token refresh", "", authlib_injector::token_refresh_body(player, false), false},
  };
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const json::Value& peer = recorded->as_array()[i];
    SCOPED_TRACE(ours[i].name);
    EXPECT_EQ(peer.find("method")->as_string(), "POST");
    if (!ours[i].url.empty()) {
      EXPECT_EQ(peer.find("url")->as_string(), ours[i].url);
    }
    EXPECT_EQ(canonical_text(ours[i].body), json::to_compact_string(canonical(*peer.find("body"))));
    if (ours[i].sorted) {
      EXPECT_EQ(ours[i].body, canonical_text(ours[i].body)) << "compact, keys in ascending order";
    }
  }
}

}  // namespace
}  // namespace olvex::account
