/*
 * Runs the version pack fetch against fake Modrinth, CurseForge and mirror servers, and checks
 * both the requests that went out and the packs built from the replies. The helpers at the top
 * write reply bodies in the platforms' JSON, and the fixture's fetch runs a query to its end. The
 * CurseForge tests choose the mirror strategy before they fetch, so their routes sit on the
 * mirror. The last test calls the update lookup, which fetches in the same way and then picks one
 * file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "resource/helpers/platform_fakes.hpp"
#include "resource/helpers/version_packs.hpp"
#include "support/http/query_pairs.hpp"

namespace olvex::resource::helpers {
namespace {

using models::OtherResourceSource;
using models::OtherResourceVersionPackQuery;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::status_reply;
using Clock = std::chrono::steady_clock;

using test::http::query_pairs;

std::string modrinth_version(const std::string& id, const std::string& game, const std::string& date,
                             const std::string& sha1) {
  // The arguments are pasted in without escaping, so they must not contain quotes or backslashes.
  // The loader is always fabric, and the one file is primary.
  return R"({"id":")" + id + R"(","project_id":"P7dR8mSH","dependencies":[],"game_versions":[")" + game +
         R"("],"loaders":["fabric"],"name":"Fabric API )" + id + R"(","date_published":")" + date +
         R"(","downloads":1,"version_type":"release","files":[{"url":"https://cdn.modrinth.com/data/P7dR8mSH/)" + id +
         R"(.jar","filename":")" + id + R"(.jar","primary":true,"hashes":{"sha1":")" + sha1 + R"("}}]})";
}

std::string curseforge_file(std::uint64_t id, const std::string& labels) {
  // Labels go in raw and bring their own quotes, as in "1.20.1","Forge". The day is id % 9 + 1,
  // from 1 to 9, so the single digit after the 0 gives a valid date: file 7 is dated 2024-01-08.
  return R"({"id":)" + std::to_string(id) + R"(,"modId":238222,"fileName":"f)" + std::to_string(id) +
         R"(.jar","fileDate":"2024-01-0)" + std::to_string(id % 9 + 1) + R"(T00:00:00Z","gameVersions":[)" + labels +
         R"(],"hashes":[{"value":"aa","algo":1}]})";
}

std::string curseforge_page(const std::vector<std::string>& files) {
  std::string data;
  for (const std::string& file : files) data += (data.empty() ? "" : ",") + file;
  // The total is the number of files in this page, so the reply claims no further ones.
  return R"({"data":[)" + data + R"(],"pagination":{"pageSize":50,"totalCount":)" + std::to_string(files.size()) +
         "}}";
}

class VersionPacksFetchTest : public testing::PlatformFakesTest {
 protected:
  utils::Result<VersionPacks, utils::OlvexError> fetch(OtherResourceSource platform, OtherResourceVersionPackQuery query) {
    return run(fetch_resource_version_packs_body(handle(), platform, std::move(query)));
  }
};

TEST_F(VersionPacksFetchTest, ModrinthFiltersBecomeQueryPairs) {
  modrinth.route("/v2/project/P7dR8mSH/version",
                 json_reply("[" + modrinth_version("a", "1.20.1", "2024-01-01T00:00:00Z", "aa") + "]"));
  struct Case {
    std::string loader;
    std::vector<std::string> games;
    std::map<std::string, std::string> pairs;
  };
  // "All" as the loader sends no loaders pair; another name is sent in lower case inside a JSON
  // array. A game list of just "All" sends no pair either, but "All" behind a real version is
  // passed on as it is, and so is an empty string.
  const Case cases[] = {
      {"All", {}, {}},
      {"NeoForge", {}, {{"loaders", R"(["neoforge"])"}}},
      {"All", {"All"}, {}},
      {"All", {"", "1.20.1"}, {{"game_versions", R"(["","1.20.1"])"}}},
      {"Fabric", {"1.20.1", "All"}, {{"loaders", R"(["fabric"])"}, {"game_versions", R"(["1.20.1","All"])"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loader + " " + std::to_string(c.games.size()));
    // Without this, requests of earlier cases would be counted and requests[0] would belong to the
    // first case.
    modrinth.clear_requests();
    auto packs = fetch(OtherResourceSource::Modrinth, {"P7dR8mSH", c.loader, c.games});
    ASSERT_TRUE(packs) << packs.error().message;
    // The route gives the same Fabric version in all cases, and the pack survives even when
    // NeoForge was asked for. Filtering by loader is left to the server here.
    ASSERT_EQ(packs->size(), 1u);
    const auto requests = modrinth.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(query_pairs(requests[0].target), c.pairs);
  }
}

TEST_F(VersionPacksFetchTest, OtherPlatformsHaveNoApi) {
  for (auto platform : {OtherResourceSource::MultiMc, OtherResourceSource::Unknown}) {
    auto packs = fetch(platform, {"P7dR8mSH", "All", {}});
    ASSERT_FALSE(packs);
    EXPECT_EQ(packs.error().message, "NO_DOWNLOAD_API");
  }
  // The refusal comes before any request is sent.
  EXPECT_TRUE(modrinth.requests().empty());
  EXPECT_TRUE(curseforge.requests().empty());
  EXPECT_TRUE(mirror.requests().empty());
}

TEST_F(VersionPacksFetchTest, CurseForgeAsksInWavesOfFourAndKeepsTheFirstCopyOfAFile) {
  // No API key: the mirror alone answers.
  std::mutex mutex;
  // Requests of one wave can be handled at the same time, so the handler guards this list and
  // slow_done with the mutex. The checks read them after fetch has returned.
  std::vector<std::pair<std::string, Clock::time_point>> arrived;
  Clock::time_point slow_done{};
  mirror.route("/curseforge/v1/mods/238222/files", [&](const RecordedRequest& request) {
    const std::string game = query_pairs(request.target)["gameVersion"];
    {
      std::lock_guard lock(mutex);
      arrived.emplace_back(game, Clock::now());
    }
    // The first version's page is slow: the fifth request must wait for it, not only for a
    // free mirror permit.
    std::this_thread::sleep_for(game == "1.20.1" ? std::chrono::milliseconds(400) : std::chrono::milliseconds(20));
    // Taken after the sleep and just before the reply, so a fifth request that waits for the whole
    // wave cannot arrive earlier.
    if (game == "1.20.1") {
      std::lock_guard lock(mutex);
      slow_done = Clock::now();
    }
    // File 7 is listed for 1.20.1 and 1.20.2 and comes with both pages that ask for them.
    const std::string shared = curseforge_file(7, R"("1.20.1","1.20.2","Forge")");
    if (game == "1.20.1" || game == "1.20.2") return json_reply(curseforge_page({shared}));
    // One failed page must not fail the fetch while other pages bring files.
    if (game == "1.19.2") return status_reply(500);
    // These files have no loader label, which shows as "-" in the layout below.
    return json_reply(curseforge_page({curseforge_file(game == "1.18.2" ? 3 : 4, "\"" + game + "\"")}));
  });
  set_strategy("mirror");
  // Five versions make a wave of four and a second wave with 1.16.5 alone. Three of the first four
  // are answered after about 20 ms; if a free slot were enough, the fifth would arrive long before
  // the slow one ends at 400 ms.
  auto packs = fetch(OtherResourceSource::CurseForge, {"238222", "All", {"1.20.1", "1.20.2", "1.19.2", "1.18.2", "1.16.5"}});
  ASSERT_TRUE(packs) << packs.error().message;
  ASSERT_EQ(arrived.size(), 5u);
  EXPECT_EQ(arrived.back().first, "1.16.5");
  EXPECT_GE(arrived.back().second, slow_done);
  // Rows read pack:file:loader. File 7 comes with two pages and has two version labels, which
  // would make four rows; dropping the second copy leaves two.
  std::vector<std::string> layout;
  for (const auto& pack : *packs) {
    for (const auto& item : pack.items) layout.push_back(pack.name + ":" + item.file_id + ":" + item.loader.value_or("-"));
  }
  // The failed page is dropped; file 7 once per label, not once per page.
  EXPECT_EQ(layout, (std::vector<std::string>{"1.20.2:7:Forge", "1.20.1:7:Forge", "1.18.2:3:-", "1.16.5:4:-"}));
}

TEST_F(VersionPacksFetchTest, CurseForgeWithoutGameVersionsAsksTheFirstTwoPages) {
  // Both pages return the same file 1, so the single item at the end also shows that copies are
  // dropped across pages.
  mirror.route("/curseforge/v1/mods/238222/files", json_reply(curseforge_page({curseforge_file(1, R"("1.20.1")")})));
  set_strategy("mirror");
  auto packs = fetch(OtherResourceSource::CurseForge, {"238222", "Fabric", {"All"}});
  ASSERT_TRUE(packs) << packs.error().message;
  std::vector<std::string> indexes;
  for (const auto& request : mirror.requests()) {
    auto pairs = query_pairs(request.target);
    // A list of just "All" counts as no game version, and no such filter is sent.
    EXPECT_EQ(pairs.count("gameVersion"), 0u);
    indexes.push_back(pairs["index"]);
  }
  // The two pages may arrive in either order. The second starts at index 50, right after a first
  // page of 50.
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<std::string>{"0", "50"}));
  ASSERT_EQ(packs->size(), 1u);
  EXPECT_EQ(packs->front().items.size(), 1u);
}

TEST_F(VersionPacksFetchTest, CurseForgeFailuresAndEmptyAnswers) {
  set_strategy("mirror");
  mirror.route("/curseforge/v1/mods/1/files", status_reply(503));
  // No page succeeds here, so the fetch itself fails, unlike the case where one page of several is
  // lost.
  auto failed = fetch(OtherResourceSource::CurseForge, {"1", "All", {}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "NETWORK_ERROR");
  // A successful reply without files is a result with no packs, not an error.
  mirror.route("/curseforge/v1/mods/2/files", json_reply(curseforge_page({})));
  auto empty = fetch(OtherResourceSource::CurseForge, {"2", "All", {"1.20.1"}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(VersionPacksFetchTest, UpdateCandidateOverModrinth) {
  // The newer version has its hash in upper case, to show that the candidate carries it in lower
  // case.
  modrinth.route("/v2/project/P7dR8mSH/version",
                 json_reply("[" + modrinth_version("new", "1.20.1", "2024-03-01T00:00:00Z", "ABCDEF") + "," +
                            modrinth_version("old", "1.20.1", "2024-01-01T00:00:00Z", "aa") + "]"));
  auto newer = run(fetch_resource_version_packs_for_update(handle(), OtherResourceSource::Modrinth, "P7dR8mSH", "1.20.1",
                                                           instance::ModLoaderType::Fabric, "old"));
  ASSERT_TRUE(newer) << newer.error().message;
  ASSERT_TRUE(newer->has_value());
  // The first star opens the result, the second the optional inside it.
  EXPECT_EQ(**newer, (UpdateCandidate{"new", "Fabric API new", "https://cdn.modrinth.com/data/P7dR8mSH/new.jar", "abcdef"}));
  // The loader is not part of the request. It is matched against the reply, which is why the Forge
  // lookup below gets the same versions and still finds nothing.
  EXPECT_EQ(query_pairs(modrinth.requests().back().target),
            (std::map<std::string, std::string>{{"game_versions", R"(["1.20.1"])"}}));
  auto current = run(fetch_resource_version_packs_for_update(handle(), OtherResourceSource::Modrinth, "P7dR8mSH",
                                                             "1.20.1", instance::ModLoaderType::Fabric, "new"));
  ASSERT_TRUE(current);
  // Having the newest version installed is a success with an empty optional, not a failure.
  EXPECT_FALSE(current->has_value());
  // Forge instances see no Fabric file.
  auto forge = run(fetch_resource_version_packs_for_update(handle(), OtherResourceSource::Modrinth, "P7dR8mSH", "1.20.1",
                                                           instance::ModLoaderType::Forge, "old"));
  ASSERT_TRUE(forge);
  EXPECT_FALSE(forge->has_value());
}

}  // namespace
}  // namespace olvex::resource::helpers
