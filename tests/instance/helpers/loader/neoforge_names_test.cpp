// NeoForge version texts: their channel, the local names of their files and the URLs of the
// installer jar on each download source.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/loader/neoforge_names.hpp"
#include "instance/version/library_names.hpp"

namespace olvex::instance::helpers::loader {
namespace {

namespace net = tasks::net;
using net::SourceType;

// Flattens the candidates into one list, primary first and then the fallbacks in order, so a
// single comparison checks both which source is tried first and that no extra URL is present.
std::vector<std::string> texts(const net::SplitCandidates& c) {
  std::vector<std::string> out{c.primary.text()};
  for (const auto& url : c.fallbacks) out.push_back(url.text());
  return out;
}

TEST(NeoForgeNames, ChannelIsDecidedByTheFirstSevenBytes) {
  // The prefix alone is enough: "1.20.1-" is exactly seven bytes, and nothing after it is needed
  // for Legacy.
  EXPECT_EQ(neoforge_channel("1.20.1-"), NeoForgeChannel::Legacy);
  EXPECT_EQ(neoforge_channel("1.20.1-47.1.106"), NeoForgeChannel::Legacy);
  // One byte short of the prefix, so the bare game version counts as Current. In the next case the
  // seventh byte is "0" instead of "-", which keeps "1.20.10-1" from being taken for 1.20.1.
  EXPECT_EQ(neoforge_channel("1.20.1"), NeoForgeChannel::Current);
  EXPECT_EQ(neoforge_channel("1.20.10-1"), NeoForgeChannel::Current);
  EXPECT_EQ(neoforge_channel(""), NeoForgeChannel::Current);

  // The local folder carries the "-installer" suffix as well as the file name, unlike the download
  // URLs below, whose folder is the plain version.
  EXPECT_EQ(*version::convert_library_name_to_path(neoforge_installer_coordinate("21.1.77")),
            "net/neoforged/neoforge/21.1.77-installer/neoforge-21.1.77-installer.jar");
  EXPECT_EQ(*version::convert_library_name_to_path(neoforge_clientdata_coordinate("1.20.1-47.1.106")),
            "net/neoforged/forge/1.20.1-47.1.106/forge-1.20.1-47.1.106-clientdata.lzma");
}

TEST(NeoForgeNames, InstallerUrlsFollowTheSourceOrderOnlyOnTheCurrentChannel) {
  const std::string mirror = "https://bmclapi2.bangbang93.com/neoforge/version/21.1.77/download/installer";
  const std::string official =
      "https://maven.neoforged.net/releases/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-installer.jar";
  const std::vector<SourceType> mirror_first{SourceType::BMCLAPIMirror, SourceType::Official};
  const std::vector<SourceType> official_first{SourceType::Official, SourceType::BMCLAPIMirror};
  // The mirror serves this channel from a version endpoint and not from a Maven path, so the two
  // URLs share no common tail and swapping the host would not turn one into the other.
  EXPECT_EQ(texts(*neoforge_installer_urls(mirror_first, "21.1.77")), (std::vector<std::string>{mirror, official}));
  EXPECT_EQ(texts(*neoforge_installer_urls(official_first, "21.1.77")), (std::vector<std::string>{official, mirror}));

  // On the legacy channel the artifact is "forge", both URLs use the Maven layout, and the
  // official one stays primary even when the caller asks for the mirror first.
  const std::vector<std::string> legacy = {
      "https://maven.neoforged.net/releases/net/neoforged/forge/1.20.1-47.1.106/forge-1.20.1-47.1.106-installer.jar",
      "https://bmclapi2.bangbang93.com/maven/net/neoforged/forge/1.20.1-47.1.106/forge-1.20.1-47.1.106-installer.jar"};
  EXPECT_EQ(texts(*neoforge_installer_urls(mirror_first, "1.20.1-47.1.106")), legacy);
  EXPECT_EQ(texts(*neoforge_installer_urls(official_first, "1.20.1-47.1.106")), legacy);

  // A version from outside stays one path segment and never climbs out of the repository.
  auto odd = neoforge_installer_urls(official_first, "../../x?y");
  // The text lacks the legacy prefix, so it takes the Current form. Each "/" becomes %2F and "?"
  // becomes %3F, which leaves the dots harmless inside a longer segment.
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->primary.text(),
            "https://maven.neoforged.net/releases/net/neoforged/neoforge/..%2F..%2Fx%3Fy/"
            "neoforge-..%2F..%2Fx%3Fy-installer.jar");
  // Here escaping changes nothing, and ".." as a whole segment would mean the parent folder, so
  // the call answers an error instead of a URL.
  EXPECT_EQ(neoforge_installer_urls(official_first, "..").error(), "INVALID_SOURCE_PATH");
}

TEST(NeoForgeNames, UrlCandidatesMoveLibraryUrlsOntoEachSource) {
  const net::ResourceType kinds[] = {net::ResourceType::NeoForgeMaven, net::ResourceType::Libraries};
  const std::vector<SourceType> mirror_first{SourceType::BMCLAPIMirror, SourceType::Official};
  auto mojang = utils::url::Url::parse("https://libraries.minecraft.net/com/mojang/brigadier/1.0/brigadier-1.0.jar");
  // The path after the host is kept under the mirror's maven root, and the original URL remains as
  // the fallback.
  EXPECT_EQ(texts(*neoforge_url_candidates(*mojang, kinds, mirror_first)),
            (std::vector<std::string>{"https://bmclapi2.bangbang93.com/maven/com/mojang/brigadier/1.0/brigadier-1.0.jar",
                                      mojang->text()}));
  // A host that belongs to neither kind has no mirror form, so the URL comes back as its own only
  // candidate.
  auto elsewhere = utils::url::Url::parse("https://example.org/a.jar");
  EXPECT_EQ(texts(*neoforge_url_candidates(*elsewhere, kinds, mirror_first)),
            (std::vector<std::string>{"https://example.org/a.jar"}));
}

}  // namespace
}  // namespace olvex::instance::helpers::loader
