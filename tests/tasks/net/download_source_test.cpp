#include "tasks/net/download_source.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace olvex::tasks::net {
namespace {

using utils::addresses::Endpoints;
using utils::url::Url;
using enum ResourceType;

constexpr SourceType O = SourceType::Official;
constexpr SourceType M = SourceType::BMCLAPIMirror;

Url url_of(const std::string& text) { return Url::parse(text).value(); }

std::vector<std::string> texts(const std::vector<Url>& urls) {
  std::vector<std::string> out;
  for (const Url& url : urls) out.push_back(url.text());
  return out;
}

TEST(SourcePriority, FollowsTheStrategyTextExactly) {
  struct Case {
    const char* strategy;
    bool mainland;
    SourcePriority expected;
  };
  const Case cases[] = {
      {"official", false, {O, M}}, {"official", true, {O, M}}, {"mirror", false, {M, O}}, {"mirror", true, {M, O}},
      {"auto", false, {O, M}},     {"auto", true, {M, O}},     {"OFFICIAL", false, {M, O}}, {"Auto", false, {M, O}},
      {"", false, {M, O}},         {"official ", false, {M, O}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.strategy + "' mainland=" + (c.mainland ? "yes" : "no"));
    EXPECT_EQ(source_priority_from_config(c.strategy, c.mainland), c.expected);
    EXPECT_EQ(source_priority_from_config_2(c.strategy, c.mainland), c.expected);
  }
  EXPECT_EQ(fallback_source_priority(), (SourcePriority{M, O}));
  EXPECT_EQ(source_type_name(O), "Official");
  EXPECT_EQ(source_type_name(M), "BMCLAPIMirror");
}

TEST(DownloadApi, EveryKindHasItsBaseOnEachSide) {
  struct Case {
    ResourceType kind;
    const char* official;  // nullptr: no base
    const char* mirror;
  };
  const Case cases[] = {
      {VersionManifestV1, "https://launchermeta.mojang.com/mc/game/version_manifest.json",
       "https://bmclapi2.bangbang93.com/mc/game/version_manifest.json"},
      {VersionManifestV2, "https://launchermeta.mojang.com/mc/game/version_manifest_v2.json",
       "https://bmclapi2.bangbang93.com/mc/game/version_manifest_v2.json"},
      {LauncherMeta, "https://launchermeta.mojang.com/", "https://bmclapi2.bangbang93.com/"},
      {Launcher, "https://launcher.mojang.com/", "https://bmclapi2.bangbang93.com/"},
      {Assets, "https://resources.download.minecraft.net/", "https://bmclapi2.bangbang93.com/assets/"},
      {Libraries, "https://libraries.minecraft.net/", "https://bmclapi2.bangbang93.com/maven/"},
      {JavaRuntimeList,
       "https://launchermeta.mojang.com/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json",
       "https://bmclapi2.bangbang93.com/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json"},
      {ForgeFilesMaven, "https://files.minecraftforge.net/maven/", "https://bmclapi2.bangbang93.com/maven/"},
      {ForgeApi, nullptr, "https://bmclapi2.bangbang93.com/forge/"},
      {ForgeMaven, "https://maven.minecraftforge.net/", "https://bmclapi2.bangbang93.com/maven/"},
      {ForgeArtifacts, "https://maven.minecraftforge.net/net/minecraftforge/forge/",
       "https://bmclapi2.bangbang93.com/forge/download/"},
      {LiteLoaderVersions, "https://dl.liteloader.com/versions/versions.json",
       "https://bmclapi.bangbang93.com/maven/com/mumfrey/liteloader/versions.json"},
      {OptiFineApi, nullptr, "https://bmclapi2.bangbang93.com/optifine/"},
      {AuthlibInjector, "https://authlib-injector.yushi.moe/", "https://bmclapi2.bangbang93.com/mirrors/authlib-injector/"},
      {FabricMeta, "https://meta.fabricmc.net/", "https://bmclapi2.bangbang93.com/fabric-meta/"},
      {FabricMaven, "https://maven.fabricmc.net/", "https://bmclapi2.bangbang93.com/maven/"},
      {NeoForgeLegacyVersions, "https://maven.neoforged.net/api/maven/versions/releases/net/neoforged/forge/",
       "https://bmclapi2.bangbang93.com/neoforge/"},
      {NeoForgeVersions, "https://maven.neoforged.net/api/maven/versions/releases/net/neoforged/neoforge/",
       "https://bmclapi2.bangbang93.com/neoforge/"},
      {NeoForgeReleases, "https://maven.neoforged.net/releases/", "https://bmclapi2.bangbang93.com/neoforge/version/"},
      {NeoForgeMaven, "https://maven.neoforged.net/releases/", "https://bmclapi2.bangbang93.com/maven/"},
      {QuiltMaven, "https://maven.quiltmc.org/repository/release/", "https://bmclapi2.bangbang93.com/maven/"},
      {QuiltMeta, "https://meta.quiltmc.org/", "https://bmclapi2.bangbang93.com/quilt-meta/"},
  };
  ASSERT_EQ(std::size(cases), kResourceTypeCount);
  const Endpoints table;
  for (std::size_t i = 0; i < kResourceTypeCount; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    ASSERT_EQ(static_cast<std::size_t>(c.kind), i);
    auto official = get_download_api(O, c.kind, table);
    if (c.official == nullptr) {
      ASSERT_FALSE(official);
      EXPECT_EQ(official.error(), "NO_DOWNLOAD_API");
    } else {
      ASSERT_TRUE(official) << official.error();
      EXPECT_EQ(official->text(), c.official);
    }
    auto mirror = get_download_api(M, c.kind, table);
    ASSERT_TRUE(mirror) << mirror.error();
    EXPECT_EQ(mirror->text(), c.mirror);
  }
}

TEST(DownloadApi, BasesFollowOverriddenHosts) {
  Endpoints table;
  table.mojang_libraries = "http://127.0.0.1:8080/";
  table.bmclapi = "http://127.0.0.2:9090/prefix";
  EXPECT_EQ(get_download_api(O, Libraries, table)->text(), "http://127.0.0.1:8080/");
  EXPECT_EQ(get_download_api(M, Libraries, table)->text(), "http://127.0.0.2:9090/prefix/maven/");
  table.bmclapi = "https://bad host";
  auto broken = get_download_api(M, Libraries, table);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "invalid domain character");
}

TEST(UrlConversion, FirstKindWhoseOtherBaseMatchesWins) {
  struct Case {
    const char* name;
    const char* url;
    std::vector<ResourceType> kinds;
    SourceType target;
    const char* expected;
  };
  const Case cases[] = {
      {"libraries to the mirror keep their path", "https://libraries.minecraft.net/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
       {Libraries}, M, "https://bmclapi2.bangbang93.com/maven/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"},
      {"mirror maven to Forge first", "https://bmclapi2.bangbang93.com/maven/net/x/a.jar", {ForgeMaven, Libraries}, O,
       "https://maven.minecraftforge.net/net/x/a.jar"},
      {"mirror maven to libraries first", "https://bmclapi2.bangbang93.com/maven/net/x/a.jar", {Libraries, ForgeMaven}, O,
       "https://libraries.minecraft.net/net/x/a.jar"},
      {"a kind without a target base stops the search", "https://bmclapi2.bangbang93.com/maven/net/x/a.jar",
       {OptiFineApi, Libraries}, O, "https://bmclapi2.bangbang93.com/maven/net/x/a.jar"},
      {"a kind without an other base is passed over", "https://bmclapi2.bangbang93.com/maven/a.jar",
       {Libraries}, O, "https://libraries.minecraft.net/a.jar"},
      {"to the mirror, OptiFine has no other base and is skipped", "https://libraries.minecraft.net/a.jar",
       {OptiFineApi, Libraries}, M, "https://bmclapi2.bangbang93.com/maven/a.jar"},
      {"already on the target", "https://bmclapi2.bangbang93.com/maven/a.jar", {Libraries}, M,
       "https://bmclapi2.bangbang93.com/maven/a.jar"},
      {"unknown host", "https://example.com/maven/a.jar", {Libraries, Assets}, M, "https://example.com/maven/a.jar"},
      {"no kinds", "https://libraries.minecraft.net/a.jar", {}, M, "https://libraries.minecraft.net/a.jar"},
      {"query and fragment stay", "https://resources.download.minecraft.net/ab/abcd?x=1#f", {Assets}, M,
       "https://bmclapi2.bangbang93.com/assets/ab/abcd?x=1#f"},
      {"the second mirror host", "https://dl.liteloader.com/versions/versions.json", {LiteLoaderVersions}, M,
       "https://bmclapi.bangbang93.com/maven/com/mumfrey/liteloader/versions.json"},
      {"a whole-file base", "https://bmclapi2.bangbang93.com/mc/game/version_manifest_v2.json", {VersionManifestV2}, O,
       "https://launchermeta.mojang.com/mc/game/version_manifest_v2.json"},
      {"prefix match is by text, not by path segment", "https://launchermeta.mojang.com/mc/game/version_manifest.json.bak",
       {VersionManifestV1}, M, "https://bmclapi2.bangbang93.com/mc/game/version_manifest.json.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto converted = convert_url_to_source(url_of(c.url), c.kinds, c.target, Endpoints{});
    ASSERT_TRUE(converted) << converted.error();
    EXPECT_EQ(converted->text(), c.expected);
  }
}

TEST(UrlConversion, CandidatesOnePerSourceWithoutRepeats) {
  struct Case {
    const char* name;
    const char* url;
    std::vector<ResourceType> kinds;
    std::vector<SourceType> order;
    std::vector<std::string> expected;
  };
  const std::string official = "https://libraries.minecraft.net/a/b.jar";
  const std::string mirror = "https://bmclapi2.bangbang93.com/maven/a/b.jar";
  const Case cases[] = {
      {"mirror first", official.c_str(), {Libraries}, {M, O}, {mirror, official}},
      {"official first", official.c_str(), {Libraries}, {O, M}, {official, mirror}},
      {"from the mirror side", mirror.c_str(), {Libraries}, {O, M}, {official, mirror}},
      {"unknown host gives itself once", "https://example.com/b.jar", {Libraries}, {M, O}, {"https://example.com/b.jar"}},
      {"empty order gives the URL alone", official.c_str(), {Libraries}, {}, {official}},
      {"one source", official.c_str(), {Libraries}, {M}, {mirror}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto candidates = url_candidates_by_source(url_of(c.url), c.kinds, c.order, Endpoints{});
    ASSERT_TRUE(candidates) << candidates.error();
    EXPECT_EQ(texts(*candidates), c.expected);
    auto split = split_url_candidates(url_of(c.url), c.kinds, c.order, Endpoints{});
    ASSERT_TRUE(split) << split.error();
    EXPECT_EQ(split->primary.text(), c.expected.front());
    EXPECT_EQ(texts(split->fallbacks), std::vector<std::string>(c.expected.begin() + 1, c.expected.end()));
  }
}

// A broken override is an error, not a missing base: passing the URL on unchanged would hide it.
TEST(UrlConversion, ABaseThatDoesNotParseFailsTheWholeList) {
  Endpoints table;
  table.bmclapi = "https://mirror.example:99999";
  const Url url = url_of("https://libraries.minecraft.net/a.jar");
  auto converted = convert_url_to_source(url, std::vector{Libraries}, M, table);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error(), "invalid port number");
  auto candidates = url_candidates_by_source(url, std::vector{Libraries}, std::vector{O, M}, table);
  ASSERT_FALSE(candidates);
  EXPECT_EQ(candidates.error(), "invalid port number");
}

}  // namespace
}  // namespace olvex::tasks::net
