/*
 * Checks the list of addresses tried for one download, built from the source and its fallbacks in
 * that order. A GitHub address gets a proxy twin in front of it, and a CDN or mirror address is
 * turned into the twins that the priority list names. Results are compared as ordered texts, since
 * the order is the order of preference. The endpoint table supplies both the community address
 * that proxies are built on and the list of GitHub hosts.
 */
#include "tasks/net/source_expansion.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "utils/url/url.hpp"

namespace olvex::tasks::net {
namespace {

using utils::addresses::Endpoints;
using utils::url::Url;

constexpr SourceType O = SourceType::Official;
constexpr SourceType M = SourceType::BMCLAPIMirror;

Url url_of(const std::string& text) { return Url::parse(text).value(); }

// A default table has no community address, and without one no proxy twin is made.
Endpoints table_with_community() {
  Endpoints table;
  table.community_web = "https://community.example";
  return table;
}

DownloadParam param_of(const std::string& src, const std::vector<std::string>& fallbacks = {}) {
  DownloadParam param;
  param.src = url_of(src);
  param.dest = "a.jar";
  for (const std::string& f : fallbacks) param.transfer_options.fallback_sources.push_back(url_of(f));
  return param;
}

// Gives the expanded URLs as texts in their order, so that a wrong order or a repeat fails the
// comparison just as a wrong address does.
std::vector<std::string> expand(const DownloadParam& param, std::vector<SourceType> priority, const Endpoints& table) {
  std::vector<std::string> out;
  for (const Url& url : expand_download_sources(param, priority, table)) out.push_back(url.text());
  return out;
}

// The raw space is deliberate input. Parsing turns it into %20, and encoding the whole address as
// a query value turns that into %2520, so decoding once gives back the parsed address. The &
// becomes %26, which keeps x=1 inside the inner address.
const std::string kRelease = "https://objects.githubusercontent.com/github-production-release-asset/1/a.jar?sig=a b&x=1";
const std::string kReleaseText = "https://objects.githubusercontent.com/github-production-release-asset/1/a.jar?sig=a%20b&x=1";
const std::string kReleaseProxy =
    "https://community.example/api/resource-acceleration/github/proxy?url="
    "https%3A%2F%2Fobjects.githubusercontent.com%2Fgithub-production-release-asset%2F1%2Fa.jar%3Fsig%3Da%2520b%26x%3D1";
const std::string kCurse = "https://edge.forgecdn.net/files/1234/567/mod.jar";
const std::string kCurseMirror = "https://mod.mcimirror.top/files/1234/567/mod.jar";
const std::string kModrinth = "https://cdn.modrinth.com/data/AbCd/versions/1.0/mod.jar";
const std::string kModrinthMirror = "https://mod.mcimirror.top/data/AbCd/versions/1.0/mod.jar";

TEST(SourceExpansion, AddsProxyAndMirrorTwinsInOrderWithoutRepeats) {
  struct Case {
    const char* name;
    DownloadParam param;
    std::vector<SourceType> priority;
    std::vector<std::string> expected;
  };
  // The proxy twin comes before its GitHub address whatever the priority, while mirror twins
  // follow the priority. Repeats are dropped at their second appearance: with the mirror first, a
  // CDN source yields mirror then CDN, and its mirror twin as fallback yields the same pair again,
  // so two addresses remain. A priority with one type replaces the given address by that type's
  // twin; an empty one keeps it as it is.
  const Case cases[] = {
      {"unknown host alone", param_of("https://example.com/a.jar"), {O, M}, {"https://example.com/a.jar"}},
      {"GitHub release asset: proxy first", param_of(kRelease), {O, M}, {kReleaseProxy, kReleaseText}},
      {"the same GitHub URL twice", param_of(kRelease, {kRelease}), {M, O}, {kReleaseProxy, kReleaseText}},
      {"plain http on GitHub gets no proxy", param_of("http://github.com/o/r/releases/download/v1/a.jar"), {O, M},
       {"http://github.com/o/r/releases/download/v1/a.jar"}},
      {"a subdomain of a GitHub host gets no proxy", param_of("https://gist.github.com/a"), {O, M},
       {"https://gist.github.com/a"}},
      {"GitHub on another port still matches", param_of("https://github.com:8443/a"), {O, M},
       {"https://community.example/api/resource-acceleration/github/proxy?url=https%3A%2F%2Fgithub.com%3A8443%2Fa",
        "https://github.com:8443/a"}},
      {"CurseForge CDN, official first", param_of(kCurse), {O, M}, {kCurse, kCurseMirror}},
      {"CurseForge CDN, mirror first", param_of(kCurse), {M, O}, {kCurseMirror, kCurse}},
      {"MCIM data path, official first", param_of(kModrinthMirror), {O, M}, {kModrinth, kModrinthMirror}},
      {"MCIM path of neither kind", param_of("https://mod.mcimirror.top/other/a.jar"), {O, M},
       {"https://mod.mcimirror.top/other/a.jar"}},
      {"a CDN URL and its twin as fallback", param_of(kCurse, {kCurseMirror}), {M, O}, {kCurseMirror, kCurse}},
      {"empty priority: no mirror twins, proxies still", param_of(kCurse, {kRelease}), {},
       {kCurse, kReleaseProxy, kReleaseText}},
      {"official only replaces a mirror URL", param_of(kModrinthMirror), {O}, {kModrinth}},
      {"mirror only replaces a CDN URL", param_of(kCurse), {M}, {kCurseMirror}},
      {"fallbacks keep their order after src", param_of("https://a.example/x", {kModrinth, "https://b.example/x"}), {M, O},
       {"https://a.example/x", kModrinthMirror, kModrinth, "https://b.example/x"}},
      {"http CDN URLs have no twin", param_of("http://edge.forgecdn.net/files/1/2/a.jar"), {M, O},
       {"http://edge.forgecdn.net/files/1/2/a.jar"}},
  };
  const Endpoints table = table_with_community();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand(c.param, c.priority, table), c.expected);
  }
}

TEST(SourceExpansion, EveryGithubDownloadHostIsRecognisedExactly) {
  // The count is pinned, so adding or removing a default host means changing this number too.
  ASSERT_EQ(github_download_hosts().size(), 18u);
  for (const std::string_view host : github_download_hosts()) {
    SCOPED_TRACE(host);
    // The three checks per host require https and the exact name: plain http and a subdomain are
    // both refused.
    EXPECT_TRUE(is_github_download_url(url_of("https://" + std::string(host) + "/f")));
    EXPECT_FALSE(is_github_download_url(url_of("http://" + std::string(host) + "/f")));
    EXPECT_FALSE(is_github_download_url(url_of("https://x." + std::string(host) + "/f")));
  }
  EXPECT_TRUE(is_github_download_url(url_of("https://GitHub.com/o/r")));
  // The listed name must be the whole host, not just its beginning.
  EXPECT_FALSE(is_github_download_url(url_of("https://github.com.evil.example/o/r")));
}

TEST(SourceExpansion, TheGithubHostsAreTheTablesOwn) {
  Endpoints table = table_with_community();
  // The assignment replaces the default hosts, so github.com is no longer matched with this table.
  table.github_download_hosts = {"releases.test"};
  EXPECT_TRUE(is_github_download_url(url_of("https://releases.test/a.zip"), table));
  EXPECT_FALSE(is_github_download_url(url_of("https://github.com/o/r"), table));
  EXPECT_EQ(expand(param_of("https://releases.test/a.zip"), {O, M}, table),
            (std::vector<std::string>{
                "https://community.example/api/resource-acceleration/github/proxy?url=https%3A%2F%2Freleases.test%2Fa.zip",
                "https://releases.test/a.zip"}));
}

TEST(SourceExpansion, WithoutACommunityAddressNoProxyTwinIsMade) {
  const Endpoints table;
  ASSERT_FALSE(table.community_web);
  // Only the proxy depends on the community address: the release asset stands alone, while the CDN
  // fallback still gets its mirror twin.
  EXPECT_EQ(expand(param_of(kRelease, {kCurse}), {O, M}, table),
            (std::vector<std::string>{kReleaseText, kCurse, kCurseMirror}));
}

}  // namespace
}  // namespace olvex::tasks::net
