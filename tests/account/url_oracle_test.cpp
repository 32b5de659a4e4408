// normalize_url, the platform-player test and the resolution of a server's API location header
// against a browser's URL parser: Node's WHATWG `URL` runs the same steps over generated
// addresses, and both must agree on every one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "account/account_info.hpp"
#include "account/auth_server.hpp"
#include "account/auth_server_commands.hpp"
#include "account/platform_settings.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::account {
namespace {

// Compares the C++ address code with JavaScript that runs in node. Each test builds its inputs in
// C++, hands them to run_oracle as JSON and gets back one array whose entries stand in input
// order, so answers are matched to inputs by index alone. The first script answers each address
// with a pair, the normalized text and the platform verdict; the second answers each pair of typed
// address and header with one string. Both tests are skipped when node cannot be run.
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

// Crosses 4 schemes, 8 hosts, 5 ports, 10 paths and 6 tails into 9600 addresses and adds 8 odd
// ones, 9608 in all. One more entry in any list multiplies the total, so keep the lists short.
std::vector<std::string> generated_addresses() {
  const std::string platform = platform_host();
  std::string upper = platform;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> schemes = {"https://", "HTTPS://", "http://", "wss://"};
  const std::vector<std::string> hosts = {platform, upper, "auth.example.com", "Auth.Example.COM", "127.0.0.1",
                                          "[::1]", "user:pw@" + platform, "[2001:DB8::1]"};
  // The parser drops a port that is its scheme's default: ":443" vanishes under https and wss but
  // stays under http, and ":80" the other way round. ":0" is a port of its own, not the absence of
  // one.
  const std::vector<std::string> ports = {"", ":443", ":80", ":8443", ":0"};
  // The script first resolves dot segments and then strips all trailing slashes, so "/a/./b/../c/"
  // ends as "/a/c" and "////" as "/". "%2F" stays escaped and never acts as a separator.
  const std::vector<std::string> paths = {"", "/", "/skinapi", "/skinapi/", "/skinapi///", "/api/yggdrasil/",
                                          "/a/./b/../c/", "/SkinApi/", "////", "/x%2Fy/"};
  // A bare "?" or "#" survives the script's normalize and is enough to turn its platform verdict
  // to false.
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
  // The script's normalize returns each of these unchanged, because it does not parse or has no
  // host, and its platform verdict is false.
  for (const char* odd : {"auth.example.com/api", "urn:isbn:0451450523", "mailto:a@b.c", "", "https:", "https://",
                          "not a url", "file:///tmp/x/"}) {
    out.push_back(odd);
  }
  return out;
}

// Writes the script and its inputs to a temporary folder and runs them with node.
std::optional<json::Value> run_oracle(const char* script, json::Value inputs) {
  test::TempDir dir("olvex-url-oracle");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before node opens it.
  std::ofstream(dir / "oracle.js") << script;
  std::ofstream(dir / "inputs.json") << json::to_compact_string(inputs);
  return test::run_node_json(dir / "oracle.js", {(dir / "inputs.json").string()});
}

TEST(UrlOracle, AgreesWithTheWhatwgParserOnGeneratedAddresses) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> inputs = generated_addresses();
  json::Value::Array list;
  for (const auto& input : inputs) list.emplace_back(input);
  // The script unpacks exactly two elements, first the addresses and then the platform host, so
  // their order here is fixed.
  auto answers = run_oracle(kScript, json::Value(json::Value::Array{json::Value(std::move(list)), json::Value(platform_host())}));
  ASSERT_TRUE(answers);
  // The loop below indexes the answers by input position, so a short array has to stop the test
  // here.
  ASSERT_EQ(answers->as_array().size(), inputs.size());
  std::size_t disagreements = 0;
  PlayerInfo player;
  player.player_type = PlayerType::ThirdParty;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& expected = answers->as_array()[i].as_array();
    player.auth_server_url = inputs[i];
    const bool same = normalize_url(inputs[i]) == expected[0].as_string() &&
                      is_vkelm_player(player) == expected[1].as_bool();
    // The increment runs on every mismatch and the limit only on the printing: 300 mismatches
    // print 20 failures and still report 300 at the end.
    if (!same && ++disagreements <= 20) {
      ADD_FAILURE() << inputs[i] << ": ours " << normalize_url(inputs[i]) << " / " << is_vkelm_player(player)
                    << ", the parser's " << expected[0].as_string() << " / " << expected[1].as_bool();
    }
  }
  EXPECT_EQ(disagreements, 0u) << "of " << inputs.size();
}

// The API location header of a server's answer, resolved against the typed address: the
// parser's `new URL(header, typed)`, the header taken as it is when that fails, and a header
// with a byte other than tab and 0x20 to 0x7E counted as empty. One difference is the
// launcher's own: a "%" that starts no escape is written "%25" (its addresses stay valid URIs
// for the HTTP client), where the parser keeps it bare.
constexpr const char* kHeaderScript = R"JS(
const fs = require('fs');
const pairs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify(pairs.map(([typed, header]) => {
  const text = [...header].every(c => c === '\t' || (c >= ' ' && c <= '~')) ? header : '';
  try { return new URL(text, typed).href.replace(/%(?![0-9A-Fa-f]{2})/g, '%25'); } catch (e) { return text; }
})));
)JS";

TEST(UrlOracle, TheApiLocationHeaderResolvesAsTheWhatwgParserDoes) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> typed = {"https://auth.example.com",
                                          "https://auth.example.com/",
                                          "https://Auth.Example.com:443/a/b",
                                          "https://auth.example.com/a/b/?x=1#frag",
                                          "http://127.0.0.1:8080/api/",
                                          "https://[2001:db8::1]/x/y",
                                          "https://user:pw@auth.example.com/p;q"};
  // Against ".../a/b/?x=1#frag", "../x/" gives "/a/x/"; against ".../a/b", without the closing
  // slash, it gives "/x/". "/ä/" and "/x\x7f" hold bytes outside the accepted range and resolve
  // like the empty header, and "%zz" comes back with "%25zz".
  const std::vector<std::string> headers = {"/api/yggdrasil/", "api/yggdrasil", "../x/", "./", "..", "", "?q=1",
                                            "#f", "//other.example/x", "https://other.example:8443/a/",
                                            "http://[::1]:25565/", "HTTPS://Other.Example/A%2f/./b/../c",
                                            " /spaced ", "\t/tab", "a b", "https://", "mailto:x", "%zz",
                                            "\\back\\slash", ";p", "https://u:p@h.example/", "/ä/", "/x\x7f",
                                            "/api/%E4%B8%AD?k=v#h", "https://xn--fsq.example/"};
  json::Value::Array pairs;
  // The checking loops below must nest in the same order, typed address outside and header inside,
  // since i advances once per pair.
  for (const auto& t : typed) {
    for (const auto& h : headers) pairs.push_back(json::Value::array({json::Value(t), json::Value(h)}));
  }
  // Taken before pairs is moved into the call, after which its size can no longer be relied on.
  const std::size_t count = pairs.size();
  auto answers = run_oracle(kHeaderScript, json::Value(std::move(pairs)));
  ASSERT_TRUE(answers);
  ASSERT_EQ(answers->as_array().size(), count);
  std::size_t i = 0;
  for (const auto& t : typed) {
    const auto asked = utils::url::Url::parse(t);
    ASSERT_TRUE(asked) << t;
    for (const auto& h : headers) {
      tasks::net::Headers answer;
      answer.add("x-authlib-injector-api-location", h);
      EXPECT_EQ(resolved_api_url(*asked, answer), answers->as_array()[i++].as_string()) << t << " + [" << h << "]";
    }
  }
  // An absent header is not the same as an empty one: an empty one resolves to the typed address
  // without its fragment, while here "#f" has to stay.
  tasks::net::Headers none;
  EXPECT_EQ(resolved_api_url(*utils::url::Url::parse("https://auth.example.com/a#f"), none), "https://auth.example.com/a#f")
      << "without the header the typed address stands";
}

}  // namespace
}  // namespace olvex::account
