// normalize_url and the platform-player test against a browser's URL parser: Node's WHATWG
// `URL` runs the same steps over generated addresses, and both must agree on every one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "account/account_info.hpp"
#include "account/auth_server.hpp"
#include "account/platform_settings.hpp"
#include "support/temp_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::account {
namespace {

constexpr const char* kScript = R"JS(
const fs = require('fs');
const [inputs, host] = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
function normalize(text) {
  let u;
  try { u = new URL(text); } catch (e) { return text; }
  if (!u.host) return text;
  const colon = text.indexOf(':');
  if (text[colon + 1] !== '/' && text[colon + 1] !== '\\') return text;
  let path = u.pathname;
  if (path !== '/') path = path.replace(/\/+$/, '');
  let r;
  try { r = new URL(u.protocol + '//' + u.host); } catch (e) { return text; }
  r.pathname = path;
  // `search` and `hash` read "" for an empty query or fragment as for none; the text tells them apart.
  const beforeHash = u.href.split('#')[0];
  const query = u.search !== '' ? u.search : (beforeHash.includes('?') ? '?' : '');
  const fragment = u.hash !== '' ? u.hash : (u.href.includes('#') ? '#' : '');
  return r.href + query + fragment;
}
function platform(text) {
  let u;
  try { u = new URL(text); } catch (e) { return false; }
  const hasQuery = u.search !== '' || u.href.includes('?');
  const hasFragment = u.hash !== '' || u.href.includes('#');
  return u.protocol === 'https:' && u.hostname === host && u.port === '' &&
         u.pathname.replace(/\/+$/, '') === '/skinapi' && !hasQuery && !hasFragment;
}
process.stdout.write(JSON.stringify(inputs.map(t => [normalize(t), platform(t)])));
)JS";

std::vector<std::string> generated_addresses() {
  const std::string platform = platform_host();
  std::string upper = platform;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> schemes = {"https://", "HTTPS://", "http://", "wss://"};
  const std::vector<std::string> hosts = {platform, upper, "auth.example.com", "Auth.Example.COM", "127.0.0.1",
                                          "[::1]", "user:pw@" + platform, "[2001:DB8::1]"};
  const std::vector<std::string> ports = {"", ":443", ":80", ":8443", ":0"};
  const std::vector<std::string> paths = {"", "/", "/skinapi", "/skinapi/", "/skinapi///", "/api/yggdrasil/",
                                          "/a/./b/../c/", "/SkinApi/", "////", "/x%2Fy/"};
  const std::vector<std::string> tails = {"", "?", "?q=1", "#", "#frag", "?a=b#c"};
  std::vector<std::string> out;
  for (const auto& scheme : schemes) {
    for (const auto& host : hosts) {
      for (const auto& port : ports) {
        for (const auto& path : paths) {
          for (const auto& tail : tails) out.push_back(scheme + host + port + path + tail);
        }
      }
    }
  }
  for (const char* odd : {"auth.example.com/api", "urn:isbn:0451450523", "mailto:a@b.c", "", "https:", "https://",
                          "not a url", "file:///tmp/x/"}) {
    out.push_back(odd);
  }
  return out;
}

TEST(UrlOracle, AgreesWithTheWhatwgParserOnGeneratedAddresses) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  test::TempDir dir("olvex-url-oracle");
  const std::vector<std::string> inputs = generated_addresses();
  json::Value::Array list;
  for (const auto& input : inputs) list.emplace_back(input);
  std::ofstream(dir / "oracle.js") << kScript;
  std::ofstream(dir / "inputs.json") << json::to_compact_string(
      json::Value(json::Value::Array{json::Value(std::move(list)), json::Value(platform_host())}));
  const std::string command = "node '" + (dir / "oracle.js").string() + "' '" + (dir / "inputs.json").string() +
                              "' > '" + (dir / "out.json").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(dir / "out.json");
  std::stringstream text;
  text << in.rdbuf();
  auto answers = json::parse(text.str());
  ASSERT_TRUE(answers);
  ASSERT_EQ(answers->as_array().size(), inputs.size());
  std::size_t disagreements = 0;
  PlayerInfo player;
  player.player_type = PlayerType::ThirdParty;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& expected = answers->as_array()[i].as_array();
    player.auth_server_url = inputs[i];
    const bool same = normalize_url(inputs[i]) == expected[0].as_string() &&
                      is_vkelm_player(player) == expected[1].as_bool();
    if (!same && ++disagreements <= 20) {
      ADD_FAILURE() << inputs[i] << ": ours " << normalize_url(inputs[i]) << " / " << is_vkelm_player(player)
                    << ", the parser's " << expected[0].as_string() << " / " << expected[1].as_bool();
    }
  }
  EXPECT_EQ(disagreements, 0u) << "of " << inputs.size();
}

}  // namespace
}  // namespace olvex::account
