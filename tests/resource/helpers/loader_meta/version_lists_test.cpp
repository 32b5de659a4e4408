// The loader version lists over loopback sources: which source is asked, what is passed over
// and what fails the list, how each loader's answer is read, filtered and ordered.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/helpers/loader_meta/loader_meta_test_support.hpp"
#include "resource/helpers/loader_meta/optifine_list.hpp"
#include "resource/helpers/loader_meta/version_lists.hpp"
#include "utils/codec/api.hpp"

namespace olvex::resource::helpers::loader_meta {
namespace {

using instance::ModLoaderType;
using test::http::json_reply;
using test::http::status_reply;

// An asterisk marks an unstable version, so one string list checks order and stability together:
// "20.4.80-beta*" is an unstable 20.4.80-beta.
std::vector<std::string> versions_of(const LoaderVersions& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) out.push_back(entry.version + (entry.stable ? "" : "*"));
  return out;
}

class VersionListsTest : public testing::LoaderMetaTest {
 protected:
  // Runs the list to its end with the fixture's configuration and client. The strategy is
  // "official" unless a test changes it.
  utils::Result<LoaderVersions, utils::OlvexError> list(std::string game, ModLoaderType type) {
    return run(loader_version_list_body(config, client(), std::move(game), type));
  }
};

TEST_F(VersionListsTest, ForgeComesFromTheMirrorOnlyOrderedByBuild) {
  // The builds arrive as 50, 60, 55, 55 and must come out highest first. The two with build 55
  // appear in the order given here, 47.1.5 before 47.1.4.
  mirror.route("/forge/minecraft/1.20.1", json_reply(R"([
    {"branch":null,"build":50,"files":[],"mcversion":"1.20.1","modified":"m50","version":"47.1.0"},
    {"build":60,"files":[],"mcversion":"1.20.1","modified":"m60","version":"47.2.0","branch":"1.20"},
    {"branch":7,"build":55,"files":[{"x":1}],"mcversion":"1.20.1","modified":"m55","version":"47.1.5","extra":1},
    {"build":55,"files":[],"mcversion":"1.20.1","modified":"m55b","version":"47.1.4"}])"));
  // Both kinds ask the same path, and the entries are typed Forge even when LegacyForge was
  // requested.
  for (ModLoaderType type : {ModLoaderType::Forge, ModLoaderType::LegacyForge}) {
    auto got = list("1.20.1", type);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(versions_of(*got), (std::vector<std::string>{"47.2.0", "47.1.5", "47.1.4", "47.1.0"}));
    EXPECT_EQ((*got)[0], (ModLoaderResourceInfo{ModLoaderType::Forge, "47.2.0", "m60", true, "1.20"}));
    // A branch is kept only if it is a string. Entry 1 had the number 7 and entry 3 had null, and
    // neither spoils the list.
    EXPECT_FALSE((*got)[1].branch);
    EXPECT_FALSE((*got)[3].branch);
  }
  // The official source has no Forge list: only the mirror was asked.
  EXPECT_EQ(mirror.requests().size(), 2u);

  // One item without "modified" spoils the mirror's answer; no other source has a list.
  mirror.route("/forge/minecraft/1.20.1",
               json_reply(R"([{"build":1,"files":[],"mcversion":"1.20.1","version":"47.1.0"}])"));
  // The caller sees NO_DOWNLOAD_API rather than a parse or network error. The 503 below ends in
  // the same code.
  EXPECT_EQ(list("1.20.1", ModLoaderType::Forge).error().message, "NO_DOWNLOAD_API");
  mirror.route("/forge/minecraft/1.20.1", status_reply(503));
  EXPECT_EQ(list("1.20.1", ModLoaderType::Forge).error().message, "NO_DOWNLOAD_API");
}

TEST_F(VersionListsTest, KindsWithoutAListAreRefusedWithoutARequest) {
  for (ModLoaderType type : {ModLoaderType::Quilt, ModLoaderType::LiteLoader, ModLoaderType::Unknown}) {
    EXPECT_EQ(list("1.20.1", type).error().message, "NO_DOWNLOAD_API");
  }
  // The refusal has to come before any source is contacted, so all three servers must have stayed
  // silent.
  EXPECT_TRUE(mirror.requests().empty() && fabric.requests().empty() && neoforge.requests().empty());
}

TEST_F(VersionListsTest, FabricKeepsTheServiceOrderAndFallsBackOnlyOnTransportAndStatus) {
  // V and S are placeholders that body() fills in. S stands without quotes so that it becomes a
  // JSON boolean.
  const std::string item = R"({"loader":{"separator":".","build":1,"maven":"m","version":"V","stable":S},
                               "intermediary":{},"launcherMeta":null})";
  auto body = [&](std::initializer_list<std::pair<const char*, const char*>> entries) {
    std::string out = "[";
    for (const auto& [version, stable] : entries) {
      std::string one = item;
      // Each search pattern is three characters long, matching the count that is replaced. The
      // quotes and the colon with the brace keep the search from hitting other text in the item.
      one.replace(one.find("\"V\""), 3, std::string("\"") + version + "\"");
      one.replace(one.find(":S}"), 3, std::string(":") + stable + "}");
      // The text starts as "[", so a length above 1 means that an item is already there and a
      // comma is due.
      out += (out.size() > 1 ? "," : "") + one;
    }
    return out + "]";
  };
  // Under the "official" strategy the Fabric service is asked first. Its 500 moves the walk on to
  // the mirror.
  fabric.route("/v2/versions/loader/1.20.1", status_reply(500));
  mirror.route("/fabric-meta/v2/versions/loader/1.20.1", json_reply(body({{"0.16.0", "false"}, {"0.15.11", "true"}})));
  auto got = list("1.20.1", ModLoaderType::Fabric);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(versions_of(*got), (std::vector<std::string>{"0.16.0*", "0.15.11"}));
  // The Fabric answer has neither a date nor a branch, so the first is empty and the second
  // absent.
  EXPECT_EQ((*got)[1], (ModLoaderResourceInfo{ModLoaderType::Fabric, "0.15.11", "", true, std::nullopt}));

  // A received body that is not such a list ends the walk.
  fabric.route("/v2/versions/loader/1.20.1", json_reply(R"({"not":"an array"})"));
  // The walk above did reach the mirror. Its record is cleared so that the emptiness check below
  // speaks for this walk alone.
  mirror.clear_requests();
  EXPECT_EQ(list("1.20.1", ModLoaderType::Fabric).error().message, "PARSE_ERROR");
  EXPECT_TRUE(mirror.requests().empty());

  fabric.route("/v2/versions/loader/1.20.1", status_reply(404));
  mirror.route("/fabric-meta/v2/versions/loader/1.20.1", status_reply(502));
  // A 404 counts as a failed source, not as an empty list. With the mirror failing as well, the
  // error is NETWORK_ERROR, unlike Forge's NO_DOWNLOAD_API.
  EXPECT_EQ(list("1.20.1", ModLoaderType::Fabric).error().message, "NETWORK_ERROR");
}

TEST_F(VersionListsTest, NeoForgeFromTheMavenFiltersByDerivedGameVersion) {
  // The number 3 among the strings is passed over and does not fail the document.
  neoforge.route("/api/maven/versions/releases/net/neoforged/neoforge/",
                 json_reply(R"({"is_snapshot":false,"versions":["20.2.86","20.4.80-beta","20.4.236",3,
                   "21.0.3-beta","21.0.10","21.1.77","26.1.0.3-beta+snapshot-2","26.1.1.2",
                   "0.25w14craftmine.3-beta","0.25w14craftmine.1"]})"));
  struct Case {
    std::string game;
    std::vector<std::string> versions;
  };
  const Case cases[] = {
      {"1.20.4", {"20.4.236", "20.4.80-beta*"}},
      // A game version with two parts lists its .0 builds.
      {"1.21", {"21.0.10", "21.0.3-beta*"}},
      {"1.21.1", {"21.1.77"}},
      {"26.1-snapshot-2", {"26.1.0.3-beta+snapshot-2*"}},
      {"26.1.1", {"26.1.1.2"}},
      {"25w14craftmine", {"0.25w14craftmine.3-beta*", "0.25w14craftmine.1"}},
      {"1.19.2", {}},
  };
  for (const Case& c : cases) {
    auto got = list(c.game, ModLoaderType::NeoForge);
    ASSERT_TRUE(got) << c.game << ": " << got.error().message;
    EXPECT_EQ(versions_of(*got), c.versions) << c.game;
  }
  // The empty answer of the first source is the answer: the mirror is not asked.
  EXPECT_TRUE(mirror.requests().empty());
}

TEST_F(VersionListsTest, NeoForgeLegacyDocumentAndFallbackToTheMirror) {
  // Game version 1.20.1 has a document of its own, under "forge". Entries with and without the
  // "1.20.1-" prefix are ordered together by the part after it, 100, 80, 3, and "junk" is left
  // out. All are unstable although none says beta, because "is_snapshot" is true for the document.
  neoforge.route("/api/maven/versions/releases/net/neoforged/forge/",
                 json_reply(R"({"is_snapshot":true,"versions":["1.20.1-47.1.3","47.1.80","junk","1.20.1-47.1.100"]})"));
  auto legacy = list("1.20.1", ModLoaderType::NeoForge);
  ASSERT_TRUE(legacy) << legacy.error().message;
  EXPECT_EQ(versions_of(*legacy), (std::vector<std::string>{"1.20.1-47.1.100*", "47.1.80*", "1.20.1-47.1.3*"}));

  // A number that does not fit fails the Maven source; the mirror answers instead.
  neoforge.route("/api/maven/versions/releases/net/neoforged/neoforge/",
                 json_reply(R"({"versions":["21.1.77","21.1.99999999999"]})"));
  // The mirror is asked per game version and its entries are not filtered again: 21.0.0-BETA
  // stays, though by the Maven rule it would belong to 1.21. Only a lower-case "beta" marks an
  // entry as unstable.
  mirror.route("/neoforge/list/1.21.1", json_reply(R"([
    {"rawVersion":"a","version":"21.1.9","mcversion":"1.21.1"},
    {"rawVersion":"b","version":"21.1.77","mcversion":"1.21.1"},
    {"rawVersion":"c","version":"21.1.77-beta","mcversion":"1.21.1"},
    {"rawVersion":"d","version":"21.0.0-BETA","mcversion":"1.21.1"}])"));
  auto fallback = list("1.21.1", ModLoaderType::NeoForge);
  ASSERT_TRUE(fallback) << fallback.error().message;
  // 21.1.77-beta comes out above 21.1.77 although it was listed after it, and 21.1.9 falls below
  // both because 9 is less than 77.
  EXPECT_EQ(versions_of(*fallback), (std::vector<std::string>{"21.1.77-beta*", "21.1.77", "21.1.9", "21.0.0-BETA"}));

  mirror.route("/neoforge/list/1.21.1", status_reply(500));
  // The Maven route still holds the number that does not fit, so both sources fail here.
  EXPECT_EQ(list("1.21.1", ModLoaderType::NeoForge).error().message, "NETWORK_ERROR");
}

TEST_F(VersionListsTest, GameVersionStaysOnePathSegment) {
  set_strategy("mirror");
  // The wildcard answers whatever target arrives, so a wrongly built path shows up in the
  // comparison below and not as a failed request.
  mirror.route("*", json_reply("[]"));
  auto got = list("1.20/../../x?y#z", ModLoaderType::Forge);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(mirror.requests().size(), 1u);
  // Slashes, "?" and "#" are percent-encoded. Left raw, they would split the path, start a query
  // or cut the target short. The dots need no encoding once the slashes around them are gone.
  EXPECT_EQ(mirror.requests()[0].target, "/forge/minecraft/1.20%2F..%2F..%2Fx%3Fy%23z");
}

TEST_F(VersionListsTest, OptiFineAlwaysComesFromTheMirrorInItsOrder) {
  using Builds = std::vector<OptiFineResourceInfo>;
  // The strategy is left at "official", yet the requests go to the mirror.
  auto optifine = [&](std::string game) { return run(list_optifine_versions(config, client(), std::move(game))); };
  // An item may be an object or an array holding filename, patch and type in that order. The
  // unknown "forge" key is ignored, and equal builds are both kept.
  mirror.route("/optifine/1.20.1", json_reply(R"([
    {"filename":"OptiFine_1.20.1_HD_U_I6.jar","patch":"I6","type":"HD_U","forge":"x"},
    ["OptiFine_1.20.1_HD_U_I6.jar","I6","HD_U"]])"));
  auto got = optifine("1.20.1");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, (Builds{{"OptiFine_1.20.1_HD_U_I6.jar", "I6", "HD_U"}, {"OptiFine_1.20.1_HD_U_I6.jar", "I6", "HD_U"}}));
  // Encoding gives an object with just the three known fields, so "forge" does not reappear.
  EXPECT_EQ(*codec::encode_compact(got->front()),
            R"({"filename":"OptiFine_1.20.1_HD_U_I6.jar","patch":"I6","type":"HD_U"})");

  // An empty array is a valid answer with no builds. One item without "patch", or text after the
  // closing bracket, fails the whole list.
  mirror.route("/optifine/1.20.1", json_reply("[]"));
  EXPECT_EQ(optifine("1.20.1")->size(), 0u);
  mirror.route("/optifine/1.20.1", json_reply(R"([{"filename":"a","type":"b"}])"));
  EXPECT_EQ(optifine("1.20.1").error().message, "PARSE_ERROR");
  mirror.route("/optifine/1.20.1", json_reply("[] x"));
  EXPECT_EQ(optifine("1.20.1").error().message, "PARSE_ERROR");
  mirror.route("/optifine/1.20.1", status_reply(404));
  EXPECT_EQ(optifine("1.20.1").error().message, "NETWORK_ERROR");
}

}  // namespace
}  // namespace olvex::resource::helpers::loader_meta
