// Server addresses in their comparison form, the platform-player test, and the view of a
// stored server entry.

#include <gtest/gtest.h>

#include <string>

#include "account/account_info.hpp"
#include "account/auth_server.hpp"
#include "account/platform_settings.hpp"
#include "utils/json/value.hpp"

namespace olvex::account {
namespace {

// Checks account functions in-process: text or a small JSON document goes in, and the returned
// value is compared with a written expectation. The tests start no server and share no state, so
// they can run in any order. Addresses of the built-in server are assembled from
// builtin_server_root() and platform_host(), so the expectations follow the platform settings. The
// address tests establish the loose comparison by normalised form, and the view tests then show
// where exact text is required instead.
TEST(NormalizeUrl, MatchesTheWhatwgParserOfABrowser) {
  // Expected values from Node's URL class running the same steps (with the non-default port kept).
  const std::pair<std::string, std::string> cases[] = {
      {"https://Auth.Example.COM:443/api/yggdrasil/", "https://auth.example.com/api/yggdrasil"},
      {"https://auth.example.com/api/yggdrasil", "https://auth.example.com/api/yggdrasil"},
      {"https://auth.example.com", "https://auth.example.com/"},
      {"https://auth.example.com/api///", "https://auth.example.com/api"},
      {"https://auth.example.com/x/?q=1#frag", "https://auth.example.com/x?q=1#frag"},
      {"https://user:pw@auth.example.com/api/", "https://auth.example.com/api"},
      {"https://auth.example.com:8443/api/", "https://auth.example.com:8443/api"},
      {"http://auth.example.com:80/", "http://auth.example.com/"},
      {"auth.example.com/api", "auth.example.com/api"},
      {"urn:isbn:0451450523", "urn:isbn:0451450523"},
      {"HTTPS://AUTH.EXAMPLE.COM/A/B/", "https://auth.example.com/A/B"},
      {"https://[::1]:8080/x//", "https://[::1]:8080/x"},
      {"https://auth.example.com////", "https://auth.example.com/"},
      {"https://auth.example.com/a/./b/../c/", "https://auth.example.com/a/c"},
  };
  // Trailing slashes are cut from the path alone, so "/x/?q=1#frag" becomes "/x?q=1#frag", while a
  // bare root keeps one slash. Text without a scheme, such as "auth.example.com/api", comes back
  // unchanged.
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(normalize_url(input), expected);
  }
  EXPECT_TRUE(is_builtin_auth_server_url(builtin_server_root()));
  // Relies on the built-in root ending in a slash, the one character pop_back removes.
  std::string without_slash = builtin_server_root();
  without_slash.pop_back();
  EXPECT_TRUE(is_builtin_auth_server_url(without_slash));
  EXPECT_FALSE(is_builtin_auth_server_url("https://auth.example.com/skinapi/"));
}

TEST(PlatformPlayer, OnlyThePlatformsSkinApiOverHttpsQualifies) {
  const std::string host = platform_host();
  ASSERT_FALSE(host.empty());
  std::string upper = host;
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Expected values from Node's URL class.
  const std::pair<std::string, bool> cases[] = {
      {"https://" + host + "/skinapi/", true},
      {"https://" + host + "/skinapi", true},
      {"https://" + host + "/skinapi///", true},
      {"https://" + host + ":443/skinapi/", true},
      {"https://" + upper + "/skinapi/", true},
      {"https://" + host + ":8443/skinapi/", false},
      {"https://" + host + "/skinapi/?", false},
      {"https://" + host + "/skinapi/#x", false},
      {"http://" + host + "/skinapi/", false},
      {"https://" + host + "/skinapi/x", false},
      {"not a url", false},
  };
  PlayerInfo player;
  player.player_type = PlayerType::ThirdParty;
  // Port 443 is the https default and drops out, while 8443 stays and disqualifies. Even an empty
  // query, "/skinapi/?", is enough to turn the answer to false.
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    player.auth_server_url = url;
    EXPECT_EQ(is_vkelm_player(player), expected);
  }
  // The address now qualifies, so the player type alone has to make the answer false.
  player.player_type = PlayerType::Offline;
  player.auth_server_url = builtin_server_root();
  EXPECT_FALSE(is_vkelm_player(player));
}

TEST(ServerView, ReadsTheMetadataAndGivesTheBuiltinServerItsClient) {
  // The dotted names are single member names directly under meta, not paths into nested objects.
  // The 5 under "register" is the wrong type on purpose.
  auto meta = json::parse(R"({"meta":{"serverName":"Blessing","links":{"homepage":"https://h/","register":5},)"
                          R"("feature.non_email_login":true,"feature.openid_configuration_url":"https://o/"}})");
  ASSERT_TRUE(meta);
  const AuthServerInfo entry{"https://auth.example/api/", "client", SortedDocument{*meta}, 7};
  const AuthServer view = auth_server_from_info(entry);
  EXPECT_EQ(view.name, "Blessing");
  EXPECT_EQ(view.homepage_url, "https://h/");
  EXPECT_EQ(view.register_url, "") << "a number is not a link";
  EXPECT_TRUE(view.features.non_email_login);
  EXPECT_EQ(view.features.openid_configuration_url, "https://o/");
  EXPECT_EQ(view.client_id, "client");
  // The expression is true as soon as one optional is set, so this demands that both are absent.
  EXPECT_FALSE(view.redirect_uri || view.client_secret);

  const AuthServer empty = auth_server_from_info(AuthServerInfo{});
  EXPECT_EQ(empty.name, "");
  EXPECT_FALSE(empty.features.non_email_login);

  // Depends on the built-in server being the first default entry.
  const AuthServer builtin = auth_server_from_info(default_auth_servers().front());
  EXPECT_EQ(builtin.name, kBuiltinServerName);
  EXPECT_EQ(builtin.redirect_uri, platform_redirect_uri());
  EXPECT_TRUE(builtin.client_secret);
  // Only the exact text counts for the view.
  std::string other_form = builtin_server_root();
  other_form.pop_back();
  // is_builtin_auth_server_url accepts this slashless form, yet the view gives it no redirect
  // address.
  EXPECT_FALSE(auth_server_from_info(AuthServerInfo{other_form, {}, {}, 0}).redirect_uri);
}

TEST(ServerView, BuiltinDefaultsFillOnlyWhatIsMissing) {
  struct Case {
    std::string document;
    std::string server_name_kind;  // what meta.serverName is afterwards
  };
  // A document or meta that is not an object gives way to one, but a member already present is
  // kept even with the wrong type: serverName 5 is still a number afterwards.
  const Case cases[] = {{"null", "string"}, {"{}", "string"}, {R"({"meta":"text"})", "string"},
                        {R"({"meta":{"serverName":5}})", "number"}, {"[1,2]", "string"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto document = json::parse(c.document);
    ASSERT_TRUE(document);
    fill_builtin_server_meta(*document);
    const json::Value* meta = document->find("meta");
    ASSERT_TRUE(meta && meta->is_object());
    EXPECT_EQ(meta->find("serverName")->is_string(), c.server_name_kind == "string");
    EXPECT_EQ(meta->find("links")->find("homepage")->as_string(), platform_root_url());
    EXPECT_TRUE(meta->find("feature.non_email_login")->as_bool());
    EXPECT_EQ(meta->find("feature.openid_configuration_url")->as_string(), platform_openid_configuration_url());
  }
  EXPECT_EQ(builtin_client_id_for_host(platform_host()), std::string(kPlatformClientId));
  EXPECT_FALSE(builtin_client_id_for_host("127.0.0.1"));
}

}  // namespace
}  // namespace olvex::account
