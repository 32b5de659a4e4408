// The batch lookups of the local mod enrichment against the loopback fakes of the official APIs
// and of the mirror: the exact requests, which keys reach the second source, and which end in
// `found`, in `not_found` or in neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "resource/helpers/local_mods/mod_lookups.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/http/query_pairs.hpp"

namespace olvex::resource::helpers::local_mods {
namespace {

using test::http::json_reply;
using test::http::Reply;

// Collects a map's keys in an ordered set, for tests that care which keys were found and check the
// values apart.
template <class Map>
std::set<typename Map::key_type> keys_of(const Map& map) {
  std::set<typename Map::key_type> out;
  for (const auto& [key, value] : map) out.insert(key);
  return out;
}
// Copies into an ordered set, so a comparison does not depend on the order in which the source
// container is walked.
template <class Set>
std::set<typename Set::value_type> sorted(const Set& set) {
  return {set.begin(), set.end()};
}

class ModLookupsTest : public testing::PlatformFakesTest {};

TEST_F(ModLookupsTest, VersionFilesAskTheSecondSourceOnlyForWhatTheFirstLeft) {
  const Reply fail = json_reply("{}", 500);
  const Reply missing = json_reply("{}", 404);
  // One pair of scripted replies and what must come of it. Digests that are neither in found nor
  // in not_found are still undecided, and the rows check for that by leaving them out of both.
  struct Row {
    std::string name;
    Reply official;
    std::optional<Reply> mirror;  // none: the mirror must not be asked
    // The exact body the mirror must receive, listing just the digests that the official answer
    // left open; none when nothing was left to ask.
    std::optional<std::string> mirror_body;
    std::map<std::string, std::string> found;
    std::set<std::string> not_found;
    std::size_t warnings;
  };
  // The rows show when a digest counts as not found: the second source must have answered without
  // it. If the first fails and the mirror knows only "aa", then "bb" is not found; if the mirror
  // fails after the official source named "aa", then "bb" stays in neither set. In the first row
  // "AA" is matched in lower case, and "cc", which was not asked for, is dropped.
  const std::vector<Row> rows = {
      {"both answered, names in upper case",
       json_reply(R"({"AA":{"project_id":"P1","x":[1]},"bb":{"project_id":"P2"},"cc":{"project_id":"P3"}})"),
       std::nullopt, std::nullopt, {{"aa", "P1"}, {"bb", "P2"}}, {}, 0},
      {"first fails", fail, json_reply(R"({"aa":{"project_id":"P1"}})"),
       R"({"algorithm":"sha1","hashes":["aa","bb"]})", {{"aa", "P1"}}, {"bb"}, 1},
      {"second fails", json_reply(R"({"aa":{"project_id":"P1"}})"), fail, R"({"algorithm":"sha1","hashes":["bb"]})",
       {{"aa", "P1"}}, {}, 1},
      {"both fail", fail, fail, R"({"algorithm":"sha1","hashes":["aa","bb"]})", {}, {}, 2},
      {"a 404 is a failure, not an answer", missing, json_reply("{}"), R"({"algorithm":"sha1","hashes":["aa","bb"]})",
       {}, {"aa", "bb"}, 1},
      {"an empty project leaves the digest pending", json_reply(R"({"aa":{"project_id":""},"bb":{}})"),
       json_reply(R"({"bb":{"project_id":"P2"}})"), R"({"algorithm":"sha1","hashes":["aa","bb"]})", {{"bb", "P2"}},
       {"aa"}, 0},
      {"trailing text", json_reply(R"({"aa":{"project_id":"P1"}} x)"), json_reply(R"({"aa":{"project_id":"P9"}})"),
       R"({"algorithm":"sha1","hashes":["aa","bb"]})", {{"aa", "P9"}}, {"bb"}, 1},
      {"a null project is unreadable", json_reply(R"({"aa":{"project_id":null}})"), json_reply("{}"),
       R"({"algorithm":"sha1","hashes":["aa","bb"]})", {}, {"aa", "bb"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Requests and log lines pile up over the rows, so they are cleared before each run; otherwise
    // the counts below would include those of earlier rows.
    modrinth.clear_requests();
    mirror.clear_requests();
    testing::LogLines::get().clear();
    modrinth.route("/v2/version_files", row.official);
    // A row that expects no mirror request still gets a failing route here, so a needless request
    // would show up as a warning too.
    mirror.route("/modrinth/v2/version_files", row.mirror.value_or(fail));
    const auto outcome = run(modrinth_version_files_lookup(handle(), {"aa", "bb"}));
    // The outcome repeats the keys that were asked, in their order, whatever became of them.
    EXPECT_EQ(outcome.keys, (std::vector<std::string>{"aa", "bb"}));
    EXPECT_EQ((std::map<std::string, std::string>(outcome.found.begin(), outcome.found.end())), row.found);
    EXPECT_EQ(sorted(outcome.not_found), row.not_found);
    const auto official = modrinth.requests();
    ASSERT_EQ(official.size(), 1u);
    EXPECT_EQ(official[0].method, "POST");
    EXPECT_EQ(official[0].body, R"({"algorithm":"sha1","hashes":["aa","bb"]})");
    EXPECT_EQ(official[0].header("content-type"), "application/json");
    const auto second = mirror.requests();
    if (row.mirror_body) {
      ASSERT_EQ(second.size(), 1u);
      EXPECT_EQ(second[0].body, *row.mirror_body);
    } else {
      EXPECT_TRUE(second.empty());
    }
    // One warning for each source that failed. A readable answer that merely lacks a digest adds
    // none.
    EXPECT_EQ(warnings("Modrinth https://").size(), row.warnings);
  }
  // The line names the address without its query, the source, and the error's debug form.
  testing::LogLines::get().clear();
  modrinth.route("/v2/version_files", fail);
  // An unclosed list with status 200 arrives well but cannot be parsed. That sets its PARSE_ERROR
  // apart from the official source's 500, which is logged as NETWORK_ERROR.
  mirror.route("/modrinth/v2/version_files", json_reply("[", 200));
  run(modrinth_version_files_lookup(handle(), {"aa"}));
  const auto lines = warnings("Modrinth https://mod.mcimirror.top/modrinth/v2/version_files via Mcim failed: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("PARSE_ERROR"), std::string::npos) << lines[0];
  EXPECT_EQ(warnings("NETWORK_ERROR").size(), 1u);
}

TEST_F(ModLookupsTest, ProjectsAreAskedByAJsonListInTheQuery) {
  // Entries are picked by their id: the first has none and PX was not asked for, so both are
  // passed over and only P1 is found. The unsettled p2 goes to the mirror, whose empty list makes
  // it not found.
  modrinth.route("/v2/projects", json_reply(R"([{"slug":"nameless"},{"id":"P1","slug":"sodium","project_type":"mod"},
                                               {"id":"PX","slug":"other"}])"));
  mirror.route("/modrinth/v2/projects", json_reply("[]"));
  const auto outcome = run(modrinth_projects_lookup(handle(), {"P1", "p2"}));
  ASSERT_EQ(outcome.found.size(), 1u);
  EXPECT_EQ(outcome.found.at("P1"), (instance::platforms::modrinth::ModrinthProjectBrief{"P1", "sodium", "mod"}));
  EXPECT_EQ(sorted(outcome.not_found), (std::set<std::string>{"p2"}));
  const auto official = modrinth.requests();
  ASSERT_EQ(official.size(), 1u);
  EXPECT_EQ(official[0].method, "GET");
  EXPECT_EQ(official[0].path, "/v2/projects");
  // The ids travel as one query parameter that holds a JSON list, not as one parameter per id.
  EXPECT_EQ(test::http::query_pairs(official[0].target), (std::map<std::string, std::string>{{"ids", R"(["P1","p2"])"}}));
  ASSERT_EQ(mirror.requests().size(), 1u);
  EXPECT_EQ(test::http::query_pairs(mirror.requests()[0].target).at("ids"), R"(["p2"])");
}

TEST_F(ModLookupsTest, CurseForgeModsFollowTheKeyRule) {
  const std::string mod = R"({"id":7,"name":"F","slug":"faithful","summary":"","downloadCount":1,"classId":12,
                             "dateModified":"2024-01-01T00:00:00Z","authors":[],"categories":[]})";
  // Without a key only the mirror is asked, whatever the order; it failing leaves nothing.
  mirror.route("/curseforge/v1/mods", json_reply("{}", 500));
  // The only source asked fails, so 7 and 8 are in neither set. Nothing was learned about them,
  // and they must not be reported as absent.
  auto outcome = run(curseforge_mods_lookup(handle(), {7, 8}));
  EXPECT_TRUE(outcome.found.empty());
  EXPECT_TRUE(outcome.not_found.empty());
  EXPECT_TRUE(curseforge.requests().empty());
  ASSERT_EQ(mirror.requests().size(), 1u);
  EXPECT_EQ(mirror.requests()[0].body, R"({"modIds":[7,8],"filterPcOnly":false})");
  EXPECT_EQ(mirror.requests()[0].header("accept"), "application/json");
  EXPECT_EQ(warnings("CurseForge https://mod.mcimirror.top/curseforge/v1/mods via Mcim failed").size(), 1u);

  // A refused key: the status, the failure, then the mirror.
  set_key("key-1");
  mirror.clear_requests();
  testing::LogLines::get().clear();
  curseforge.route("/v1/mods", json_reply("{}", 403));
  mirror.route("/curseforge/v1/mods", json_reply(R"({"data":[)" + mod + "]}"));
  // The official API refuses, so the mirror decides: it returns mod 7, which is found, and leaves
  // out 8, which is then not found.
  outcome = run(curseforge_mods_lookup(handle(), {7, 8}));
  ASSERT_EQ(keys_of(outcome.found), (std::set<std::uint64_t>{7}));
  EXPECT_EQ(outcome.found.at(7).slug, "faithful");
  EXPECT_EQ(outcome.found.at(7).class_id, 12u);
  EXPECT_EQ(sorted(outcome.not_found), (std::set<std::uint64_t>{8}));
  ASSERT_EQ(curseforge.requests().size(), 1u);
  EXPECT_EQ(curseforge.requests()[0].header("x-api-key"), "key-1");
  // The API key belongs to the official API alone and must not be sent along to the mirror.
  EXPECT_FALSE(mirror.requests()[0].header("x-api-key"));
  // A refused request leaves two lines: one with the status, and one that says this source failed
  // for the lookup.
  EXPECT_EQ(warnings("CurseForge request to https://api.curseforge.com/v1/mods failed with status 403").size(), 1u);
  EXPECT_EQ(warnings("CurseForge https://api.curseforge.com/v1/mods via Official failed").size(), 1u);

  // An answer without "data" is unreadable.
  curseforge.route("/v1/mods", json_reply(R"({"mods":[]})"));
  mirror.route("/curseforge/v1/mods", json_reply(R"({"data":[]})"));
  outcome = run(curseforge_mods_lookup(handle(), {7}));
  // The official reply is a failure, but the mirror's empty list is a proper answer, and that is
  // enough to call 7 not found.
  EXPECT_EQ(sorted(outcome.not_found), (std::set<std::uint64_t>{7}));
}

TEST_F(ModLookupsTest, AnEmptyBatchSendsNothing) {
  // With no keys there is nothing to ask, so no request is sent and nothing is logged, not even a
  // warning.
  EXPECT_TRUE(run(modrinth_version_files_lookup(handle(), {})).found.empty());
  EXPECT_TRUE(run(modrinth_projects_lookup(handle(), {})).not_found.empty());
  EXPECT_TRUE(modrinth.requests().empty());
  EXPECT_TRUE(mirror.requests().empty());
  EXPECT_TRUE(logged().empty());
}

}  // namespace
}  // namespace olvex::resource::helpers::local_mods
