/*
 * Runs two URL functions over tables of addresses: one tells whether a text names the mirror's
 * host, the other swaps a CDN address for its mirror twin or back. No request is sent, so each row
 * is settled by scheme, host and path alone.
 */
#include "tasks/net/mcim.hpp"

#include <gtest/gtest.h>

namespace olvex::tasks::net {
namespace {

using utils::url::Url;

TEST(Mcim, RecognisesTheMirrorDomainAndItsSubdomains) {
  // The host is matched by whole labels and without regard to case: a.b.mcimirror.top passes,
  // while notmcimirror.top shares only the ending and is refused. Text that does not parse gives
  // false, not an error.
  const std::pair<const char*, bool> cases[] = {
      {"https://mod.mcimirror.top/files/1/2/a.jar", true},
      {"https://MCIMIRROR.top/x", true},
      {"http://a.b.mcimirror.top:8080/", true},
      {"https://notmcimirror.top/x", false},
      {"https://mcimirror.top.example/x", false},
      {"not a url", false},
      {"https://edge.forgecdn.net/files/1/2/a.jar", false},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(is_mcim_url(url), expected);
  }
}

TEST(Mcim, MakesTwinsInBothDirections) {
  struct Case {
    const char* url;
    McimDirection direction;
    std::optional<std::string> twin;
  };
  // On the way back the first path segment picks the CDN: /data/ leads to cdn.modrinth.com,
  // /files/ to edge.forgecdn.net, and /other/ has no twin.
  const Case cases[] = {
      {"https://edge.forgecdn.net/files/1/2/a.jar?x=1#f", McimDirection::ToMirror,
       "https://mod.mcimirror.top/files/1/2/a.jar?x=1#f"},
      {"https://cdn.modrinth.com/data/AbC/versions/1/a.jar", McimDirection::ToMirror,
       "https://mod.mcimirror.top/data/AbC/versions/1/a.jar"},
      {"http://edge.forgecdn.net/files/1/2/a.jar", McimDirection::ToMirror, std::nullopt},
      {"https://sub.edge.forgecdn.net/files/a.jar", McimDirection::ToMirror, std::nullopt},
      {"https://mod.mcimirror.top/data/AbC/a.jar", McimDirection::FromMirror, "https://cdn.modrinth.com/data/AbC/a.jar"},
      {"https://mod.mcimirror.top/files/1/2/a.jar", McimDirection::FromMirror,
       "https://edge.forgecdn.net/files/1/2/a.jar"},
      {"https://mod.mcimirror.top/other/a.jar", McimDirection::FromMirror, std::nullopt},
      {"https://mod.mcimirror.top/files/a.jar", McimDirection::ToMirror, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto twin = rewrite_cdn_url_to_mcim(Url::parse(c.url).value(), c.direction);
    // This must stop the test on a mismatch, because the next check dereferences c.twin.
    ASSERT_EQ(twin.has_value(), c.twin.has_value());
    if (twin) {
      EXPECT_EQ(twin->text(), *c.twin);
    }
  }
}

}  // namespace
}  // namespace olvex::tasks::net
