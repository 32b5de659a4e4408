/*
 * Feeds raw header values to the checks a request must pass and compares the verdicts. Host and
 * Origin are held against the bridge's own port, bearer tokens and cookies are picked out of their
 * headers, and Accept-Encoding decides whether brotli may be sent. The functions take only their
 * arguments, so the tables of cases can be extended in any order.
 */
#include "shell/bridge/request_guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvex::shell::bridge {
namespace {

// Serves both the Host and the Origin table; the header is the whole value as a client would send
// it.
struct AuthorityCase {
  std::string header;
  bool allowed;
};

TEST(RequestGuardTest, HostMustNameTheBridgeItself) {
  const std::vector<AuthorityCase> cases = {
      {"127.0.0.1:41234", true},
      {"localhost:41234", true},
      {"LocalHost:41234", true},
      {"127.0.0.1:41235", false},       // another port
      {"127.0.0.1", false},             // no port
      {"127.0.0.1:041234", false},      // not the plain form of the port
      {"127.0.0.1:+41234", false},
      {"evil.example:41234", false},    // a rebound name
      {"localhost.:41234", false},
      {"127.0.0.2:41234", false},
      {"[::1]:41234", false},
      {"", false},
      {"127.0.0.1:41234 ", false},
  };
  // The port is compared in its written form: 041234 and +41234 name the same number as 41234 and
  // still fail. The host name ignores case, but a trailing dot or space is refused.
  for (const auto& c : cases) EXPECT_EQ(host_allowed(c.header, 41234), c.allowed) << '"' << c.header << '"';
}

TEST(RequestGuardTest, OriginMustBeTheBridgesOwn) {
  const std::vector<AuthorityCase> cases = {
      {"http://127.0.0.1:41234", true},
      {"http://localhost:41234", true},
      {"https://127.0.0.1:41234", false},
      {"http://127.0.0.1:8080", false},
      {"http://evil.example", false},
      {"null", false},                   // opaque origins (sandboxed frames, files)
      {"http://127.0.0.1:41234/", false},
      {"file://", false},
      {"http://", false},
  };
  // An origin is scheme, host and port with nothing after them, so even a closing slash makes it
  // foreign.
  for (const auto& c : cases) EXPECT_EQ(origin_allowed(c.header, 41234), c.allowed) << '"' << c.header << '"';
  // Both loopback spellings are accepted, but the bridge names itself by the numeric one.
  EXPECT_EQ(bridge_origin(41234), "http://127.0.0.1:41234");
}

TEST(RequestGuardTest, BearerTokens) {
  EXPECT_EQ(bearer_token("Bearer abc"), "abc");
  // The scheme ignores case and the spaces around the token are dropped. If only spaces follow the
  // scheme, the result is no token instead of an empty one.
  EXPECT_EQ(bearer_token("bearer   abc "), "abc");
  EXPECT_EQ(bearer_token("Bearer"), std::nullopt);
  EXPECT_EQ(bearer_token("Bearer "), std::nullopt);
  EXPECT_EQ(bearer_token("Basic abc"), std::nullopt);
  EXPECT_EQ(bearer_token("Bearerabc"), std::nullopt);
  EXPECT_EQ(bearer_token(""), std::nullopt);
}

TEST(RequestGuardTest, CookiesAreFoundByExactName) {
  // Covers a separator with and without a space after it, a quoted value, and a last part that has
  // no equals sign.
  const std::string header = "theme=dark; olvex_s_6d61696e=abc;olvex_s_74=\"quoted\"; flag";
  EXPECT_EQ(find_cookie(header, "olvex_s_6d61696e"), "abc");
  EXPECT_EQ(find_cookie(header, "olvex_s_74"), "quoted");
  EXPECT_EQ(find_cookie(header, "theme"), "dark");
  // This is the beginning of a name that is present, so a search by prefix would wrongly answer
  // "abc".
  EXPECT_EQ(find_cookie(header, "olvex_s_6d"), std::nullopt);
  EXPECT_EQ(find_cookie(header, "flag"), std::nullopt);
  EXPECT_EQ(find_cookie("", "theme"), std::nullopt);

  std::vector<std::string> names;
  // Returning true asks for the next cookie. The part without an equals sign is passed over, which
  // leaves three names.
  for_each_cookie(header, [&](std::string_view name, std::string_view) {
    names.emplace_back(name);
    return true;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"theme", "olvex_s_6d61696e", "olvex_s_74"}));
}

TEST(RequestGuardTest, BrotliOnlyWhenTheClientTakesIt) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"gzip, deflate, br", true},
      {"br", true},
      {"BR;q=0.5", true},
      {"gzip, br;q=0", false},
      {"br;q=0.000, *", false},
      {"*", true},
      {"*;q=0", false},
      {"gzip, deflate", false},
      {"", false},
      {"brotli", false},
  };
  // An explicit br entry outweighs the wildcard: "br;q=0.000, *" is a refusal although * alone
  // would accept. A weight of zero counts as a refusal however many decimals it has.
  for (const auto& [header, accepted] : cases) EXPECT_EQ(accepts_brotli(header), accepted) << '"' << header << '"';
}

}  // namespace
}  // namespace olvex::shell::bridge
