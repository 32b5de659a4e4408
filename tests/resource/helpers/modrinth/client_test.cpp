// The Modrinth request routine against loopback fakes of the official API and the mirror:
// addresses, the source order, fallbacks with their warnings, the last failure winning, and
// the label filters of the version packs.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/helpers/modrinth/client.hpp"
#include "resource/helpers/modrinth/labels.hpp"
#include "instance/platforms/modrinth/records.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/test_data.hpp"

namespace olvex::resource::helpers::modrinth {
namespace {

using enum ResourceApiSource;
using instance::platforms::modrinth::ModrinthProject;
using instance::platforms::modrinth::ModrinthVersionPack;
using test::http::json_reply;
using test::http::status_reply;

// A healthy Project answer. Its "id" is what the record exposes as project_id, and the null
// icon_url has to decode as a missing value, not as an error.
constexpr const char* kProject = R"({"id":"AANobbMI","slug":"sodium","title":"Sodium","description":"Fast",
  "categories":["optimization"],"project_type":"mod","downloads":100,"icon_url":null,"updated":"2024-02-02"})";

// Covers three outcomes: an address, a success that holds no address because the endpoint has none
// at that source, and a failure because the id is missing or unusable.
TEST(ModrinthUrlTest, AddressesOfEachEndpoint) {
  struct Case {
    ResourceApiSource source;
    ResourceApiEndpoint endpoint;
    std::optional<std::string> id;
    std::optional<std::string> url;
    // Kept apart from url, since an empty url with fails unset means success without an address.
    bool fails = false;
  };
  for (const Case& c : std::vector<Case>{
           {Official, ResourceApiEndpoint::Search, "ignored", "https://api.modrinth.com/v2/search"},
           {Mcim, ResourceApiEndpoint::Search, std::nullopt, "https://mod.mcimirror.top/modrinth/v2/search"},
           {Official, ResourceApiEndpoint::Versions, "gvQqBUqZ", "https://api.modrinth.com/v2/project/gvQqBUqZ/version"},
           {Mcim, ResourceApiEndpoint::FileLookup, "ab12", "https://mod.mcimirror.top/modrinth/v2/version_file/ab12"},
           {Mcim, ResourceApiEndpoint::Project, "sodium", "https://mod.mcimirror.top/modrinth/v2/project/sodium"},
           {Official, ResourceApiEndpoint::Project, "a b/c?d", "https://api.modrinth.com/v2/project/a%20b%2Fc%3Fd"},
           {Official, ResourceApiEndpoint::Categories, "x", std::nullopt},
           {Mcim, ResourceApiEndpoint::Categories, std::nullopt, std::nullopt},
           {Official, ResourceApiEndpoint::FileLookup, std::nullopt, std::nullopt, true},
           {Mcim, ResourceApiEndpoint::Versions, std::nullopt, std::nullopt, true},
           {Official, ResourceApiEndpoint::Project, ".", std::nullopt, true},
       }) {
    // The id is encoded as one path segment: "a b/c?d" becomes a%20b%2Fc%3Fd, so its slash and
    // question mark cannot add a segment or start a query. A lone "." is refused because encoding
    // leaves dots alone and a URL parser would drop the segment. Search and Categories take no id
    // and ignore one that is given.
    auto url = modrinth_endpoint_url(c.source, c.endpoint, c.id);
    if (c.fails) {
      EXPECT_EQ(url.error().message, "PARSE_ERROR");
    } else {
      // Tests the result, not the optional inside it. The comparison below then also holds when
      // both sides are empty.
      ASSERT_TRUE(url);
      EXPECT_EQ(*url, c.url) << c.id.value_or("-");
    }
  }
}

// Adds a short form of the Project request to the shared fakes, where modrinth stands for the
// official API and mirror for Mcim.
class ModrinthClientTest : public testing::PlatformFakesTest {
 protected:
  // Goes through the full fallback routine, so one call may reach both servers. Tests pass another
  // id only to see it refused.
  utils::Result<ModrinthProject, utils::OlvexError> project(std::optional<std::string> id = "sodium") {
    return run(modrinth_request_with_fallback<ModrinthProject>(handle(), ResourceApiEndpoint::Project, std::move(id),
                                                               PlainPayload{}));
  }
};

TEST_F(ModrinthClientTest, AHealthyFirstSourceIsAskedAlone) {
  modrinth.route("/v2/project/sodium", json_reply(kProject));
  auto got = project();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->project_id, "AANobbMI");
  // A good first answer ends the request: the second source is not asked for confirmation, and
  // nothing is logged.
  EXPECT_EQ(modrinth.requests().size(), 1u);
  EXPECT_FALSE(modrinth.requests()[0].header("x-api-key"));
  EXPECT_TRUE(mirror.requests().empty());
  EXPECT_TRUE(logged().empty());
}

// Makes the first source fail and the second answer, so the order shows both in the request counts
// and in the name inside the warning.
TEST_F(ModrinthClientTest, SourcesPerStrategyAndTheirFallbackWarnings) {
  struct Case {
    std::string strategy;
    bool mainland;
    ResourceApiSource first;
  };
  modrinth.route("/v2/project/sodium", status_reply(500));
  mirror.route("/modrinth/v2/project/sodium", status_reply(500));
  // "official" and "mirror" fix the order whatever the region, while "auto" picks the mirror first
  // only for the mainland. The match is case-sensitive: "Auto" outside the mainland starts at
  // Mcim, where "auto" would start at Official.
  for (const Case& c : std::vector<Case>{{"official", true, Official},
                                         {"auto", false, Official},
                                         {"auto", true, Mcim},
                                         {"mirror", false, Mcim},
                                         {"Auto", false, Mcim}}) {
    set_strategy(c.strategy, c.mainland);
    testing::LogLines::get().clear();
    // The roles change from row to row, but each server keeps its own path: the /modrinth prefix
    // belongs to the mirror, whether it is asked first or second.
    test::http::TestServer& first = c.first == Official ? modrinth : mirror;
    test::http::TestServer& second = c.first == Official ? mirror : modrinth;
    first.clear_requests();
    second.clear_requests();
    // Both routes are set on every pass, because the server that fails in one row may be the one
    // that answers in the next.
    first.route(c.first == Official ? "/v2/project/sodium" : "/modrinth/v2/project/sodium", status_reply(500));
    second.route(c.first == Official ? "/modrinth/v2/project/sodium" : "/v2/project/sodium", json_reply(kProject));
    auto got = project();
    ASSERT_TRUE(got) << c.strategy << ": " << got.error().message;
    // Exactly one request: a 500 moves on to the other source without a retry at the same one.
    EXPECT_EQ(first.requests().size(), 1u) << c.strategy;
    EXPECT_EQ(second.requests().size(), 1u) << c.strategy;
    const auto lines = warnings("Modrinth request via ");
    // Only the failed source is reported; the success that follows adds no line.
    ASSERT_EQ(lines.size(), 1u) << c.strategy;
    EXPECT_NE(lines[0].find(std::string("Modrinth request via ") + std::string(resource_api_source_name(c.first)) +
                            " failed: NETWORK_ERROR"),
              std::string::npos)
        << lines[0];
  }
}

TEST_F(ModrinthClientTest, TheLastFailureIsTheAnswer) {
  modrinth.route("/v2/project/sodium", status_reply(404));
  mirror.route("/modrinth/v2/project/sodium", status_reply(404));
  EXPECT_EQ(project().error().message, "NETWORK_ERROR");
  // Valid JSON of the wrong shape: the fields of a project are missing, so decoding fails although
  // the request succeeded.
  mirror.route("/modrinth/v2/project/sodium", json_reply(R"({"hits":[]})"));
  EXPECT_EQ(project().error().message, "PARSE_ERROR");
  // A complete project followed by a stray brace. Text after the document makes the whole answer
  // invalid.
  mirror.route("/modrinth/v2/project/sodium", json_reply(std::string(kProject) + "\n}"));
  EXPECT_EQ(project().error().message, "PARSE_ERROR");
  // A status of 200 is not enough: an HTML error page sent with it fails as an answer that cannot
  // be decoded.
  mirror.route("/modrinth/v2/project/sodium", status_reply(200, "OK", "<html><title>502</title></html>"));
  EXPECT_EQ(project().error().message, "PARSE_ERROR");
  // The four calls above each fail at Official with a 404, hence four warnings. The mirror fails
  // once with a 404 and three times on its body, hence three parse warnings.
  EXPECT_EQ(warnings("Modrinth request via Official failed: NETWORK_ERROR").size(), 4u);
  EXPECT_EQ(warnings("Modrinth request via Mcim failed: PARSE_ERROR").size(), 3u);
}

// Requests that end before any address is contacted. Categories has no address at either source
// and gives NO_DOWNLOAD_API, whereas an endpoint that needs an id and gets none, or gets "..",
// gives PARSE_ERROR.
TEST_F(ModrinthClientTest, RequestsThatAreNeverSent) {
  EXPECT_EQ(run(modrinth_request_with_fallback<ModrinthProject>(handle(), ResourceApiEndpoint::Categories,
                                                                std::nullopt, PlainPayload{}))
                .error()
                .message,
            "NO_DOWNLOAD_API");
  EXPECT_EQ(run(modrinth_request_with_fallback<ModrinthVersionPack>(handle(), ResourceApiEndpoint::FileLookup,
                                                                    std::nullopt, PlainPayload{}))
                .error()
                .message,
            "PARSE_ERROR");
  EXPECT_EQ(project(std::string("..")).error().message, "PARSE_ERROR");
  EXPECT_TRUE(modrinth.requests().empty());
  EXPECT_TRUE(mirror.requests().empty());
  // Refused requests leave no fallback warning either, since no source was tried.
  EXPECT_TRUE(logged().empty());
}

TEST_F(ModrinthClientTest, AVersionListWithItsQuery) {
  set_strategy("mirror");
  mirror.route("/modrinth/v2/project/gvQqBUqZ/version",
               json_reply(test::read_data_file("resource/v2-project-lithium-versions.json")));
  // The values are JSON arrays written as text, and the client has to percent-encode them:
  // ["fabric"] travels as %5B%22fabric%22%5D.
  RequestPayload query = QueryPayload{{{"loaders", R"(["fabric"])"}, {"game_versions", R"(["1.20.1"])"}}};
  auto got = run(modrinth_request_with_fallback<std::vector<ModrinthVersionPack>>(
      handle(), ResourceApiEndpoint::Versions, std::string("gvQqBUqZ"), std::move(query)));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->size(), 43u);
  const std::string target = mirror.requests().at(0).target;
  EXPECT_NE(target.find("loaders=%5B%22fabric%22%5D"), std::string::npos) << target;
  EXPECT_NE(target.find("game_versions=%5B%221.20.1%22%5D"), std::string::npos) << target;
}

TEST(ModrinthLabelsTest, GameVersionsAndLoaders) {
  for (const char* good : {"1.20.1", "1.21-pre1", "23w13a", "1.7.10_pre4", "1.20+build.1"}) {
    EXPECT_TRUE(is_valid_game_version_string(good)) << good;
  }
  // Refused are words, the empty string, surrounding blanks, separators and non-ASCII bytes. A
  // leading letter is enough, so "b1.7.3" fails although the rest looks like a version.
  for (const char* bad : {"Forge", "", " 1.20", "1.20 ", "1.20,1", "1/20", "1.2\xC3\xA9", "b1.7.3"}) {
    EXPECT_FALSE(is_valid_game_version_string(bad)) << bad;
  }
  // Filters without reordering: the labels that are versions keep their places relative to each
  // other.
  EXPECT_EQ(valid_game_versions({"1.20.1", "Forge", "Client", "1.20"}), (std::vector<std::string>{"1.20.1", "1.20"}));
  EXPECT_EQ(loader_labels_in_list({"fabric", "Quilt", "1.20.1"}), (std::vector<std::string>{"Fabric", "Quilt"}));
  // The result follows a fixed order of loaders, not the order of the input, so NeoForge comes
  // before Forge here. Labels match in any case, come back in their standard spelling and appear
  // once, as "forge" and "Forge" show below.
  EXPECT_EQ(loader_labels_in_list({"Forge", "NeoForge"}), (std::vector<std::string>{"NeoForge", "Forge"}));
  EXPECT_EQ(loader_labels_in_list({"LITELOADER", "forge", "Forge"}), (std::vector<std::string>{"Forge", "LiteLoader"}));
  EXPECT_TRUE(loader_labels_in_list({"NeoForge-ish", "1.20"}).empty());
  EXPECT_TRUE(is_valid_loader_string({"a", "FaBrIc"}, "fabric"));
  // The whole label has to match apart from case; a trailing blank is not trimmed.
  EXPECT_FALSE(is_valid_loader_string({"fabric "}, "fabric"));
}

}  // namespace
}  // namespace olvex::resource::helpers::modrinth
