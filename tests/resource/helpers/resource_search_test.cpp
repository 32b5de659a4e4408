/*
 * Tests of search_remote_resources: how a query turns into request parameters, how sources are
 * tried in turn, and how an answer becomes a page of records with database names and cached
 * translations. A test registers replies, calls search, then compares the parameters sent as a
 * whole map and the page returned with the reply. The category map, the translation cache and the
 * database are reached through locks and are shared with the code under test, so a test fills them
 * and lets go of the lock before it searches; the last test holds the database lock on purpose.
 */
#include "resource/helpers/resource_search.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "resource/helpers/category_map.hpp"
#include "resource/helpers/search_fakes.hpp"
#include "resource/helpers/translation_cache.hpp"

namespace olvex::resource::helpers {
namespace {

using models::OtherResourceSearchQuery;
using models::OtherResourceSearchRes;
using models::OtherResourceSource;
using test::http::json_reply;
using test::http::status_reply;
using testing::query_pairs;

const std::string kSodium = "\xE9\x92\xA0";  // 钠

// The defaults describe a plain first page of mods by popularity; the two empty strings leave game
// version and tag unset, and tests fill in those fields afterwards.
OtherResourceSearchQuery query(std::string type = "mod", std::string text = "", std::uint32_t page = 0,
                               std::uint32_t page_size = 20) {
  return OtherResourceSearchQuery{std::move(type), std::move(text), "", "", "Popularity", page, page_size};
}

// The pagination numbers are fixed and do not follow the mods passed in. A total of 345 for a
// one-mod page thus proves that the value came from the answer and not from counting the list.
std::string curseforge_page(const std::vector<std::string>& mods, bool pagination = true) {
  std::string data;
  for (const std::string& mod : mods) data += (data.empty() ? "" : ",") + mod;
  std::string body = R"({"data":[)" + data + "]";
  if (pagination) body += R"(,"pagination":{"index":0,"pageSize":20,"resultCount":1,"totalCount":345})";
  return body + "}";
}

class ResourceSearchTest : public testing::SearchFakesTest {
 protected:
  // The map outlives a test. A class left in it by an earlier one would suppress the category
  // requests that are counted below.
  ResourceSearchTest() {
    LockedCategoryMap categories;
    categories->clear();
  }
  utils::Result<OtherResourceSearchRes, utils::OlvexError> search(OtherResourceSource source,
                                                                 OtherResourceSearchQuery q) {
    return run(search_remote_resources(handle(), source, std::move(q)));
  }
  std::size_t all_requests() const {
    return curseforge.requests().size() + modrinth.requests().size() + mirror.requests().size();
  }
};

TEST_F(ResourceSearchTest, PlatformsWithoutSearchAndTypesWithoutClassAskNothing) {
  for (auto source : {OtherResourceSource::MultiMc, OtherResourceSource::Unknown}) {
    auto answer = search(source, query());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "NO_DOWNLOAD_API");
  }
  // "plugin" has no CurseForge class to search in, and that is found out before a request is sent,
  // as the zero total over all three fakes shows.
  auto plugin = search(OtherResourceSource::CurseForge, query("plugin"));
  ASSERT_FALSE(plugin);
  EXPECT_EQ(plugin.error().message, "PARSE_ERROR");
  EXPECT_EQ(all_requests(), 0u);
}

TEST_F(ResourceSearchTest, CurseForgeQueryPairsFollowTheQuery) {
  mirror.route("/curseforge/v1/mods/search", json_reply(curseforge_page({})));
  struct Case {
    std::string name;
    OtherResourceSearchQuery query;
    std::map<std::string, std::string> pairs;
  };
  // Starts from the pairs of a default mod query and replaces or adds the given ones: {pageSize 1,
  // index 3} changes two entries and leaves the other four.
  const auto base = [](std::map<std::string, std::string> changed) {
    std::map<std::string, std::string> pairs{{"gameId", "432"},  {"classId", "6"},       {"index", "0"},
                                             {"pageSize", "20"}, {"sortField", "2"},     {"sortOrder", "desc"}};
    for (auto& [key, value] : changed) pairs[key] = value;
    return pairs;
  };
  // The text is trimmed and its inner runs of spaces shrink to one. Page 2 of 20 gives index 40.
  OtherResourceSearchQuery filtered = query("shader", "  just   enough ", 2, 20);
  filtered.game_version = "1.20.1";
  filtered.sort_by = "A-Z";
  // "All" must leave out gameVersion and categoryId altogether. It must not fetch the category
  // list either, or the check for a single request would fail.
  OtherResourceSearchQuery all = query("datapack");
  all.game_version = "All";
  all.selected_tag = "All";
  all.sort_by = "Latest update";
  OtherResourceSearchQuery unknown_sort = query("world");
  unknown_sort.sort_by = "Name";
  // The index is the page times the clamped size, not the size asked for: size 0 becomes 1, so
  // page 3 starts at 3; size 200 becomes 50, so page 3 starts at 150. In the last row 4294967295 *
  // 50 is taken modulo 2^32, which leaves 4294967246.
  const Case cases[] = {
      {"page size 0 gives 1", query("mod", "", 3, 0), base({{"pageSize", "1"}, {"index", "3"}})},
      {"page size 200 gives 50", query("resourcepack", "", 3, 200),
       base({{"classId", "12"}, {"pageSize", "50"}, {"index", "150"}})},
      {"filters, A-Z and the normalised text", filtered,
       base({{"classId", "6552"}, {"index", "40"}, {"searchFilter", "just enough"}, {"gameVersion", "1.20.1"},
             {"sortField", "4"}, {"sortOrder", "asc"}})},
      {"All filters nothing", all, base({{"classId", "6945"}, {"sortField", "3"}})},
      {"an unknown sort is popularity", unknown_sort, base({{"classId", "17"}})},
      {"the index wraps in 32 bits", query("modpack", "", 4294967295u, 50),
       base({{"classId", "4471"}, {"pageSize", "50"}, {"index", std::to_string((4294967295ull * 50) % 4294967296ull)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second row would find two requests and compare the first row's parameters.
    mirror.clear_requests();
    auto answer = search(OtherResourceSource::CurseForge, c.query);
    ASSERT_TRUE(answer) << answer.error().message;
    const auto requests = mirror.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/curseforge/v1/mods/search");
    // Comparing whole maps also catches a parameter that should not have been sent.
    EXPECT_EQ(query_pairs(requests[0].target), c.pairs);
    // The page is the one asked for, even in the row whose index wrapped.
    EXPECT_EQ(answer->page, c.query.page);
  }
  // Without a key the official API is never asked for a search.
  EXPECT_TRUE(curseforge.requests().empty());
}

TEST_F(ResourceSearchTest, CurseForgeResultsAreRecordsWithTheDatabaseAndCachedTranslations) {
  load_database("77,jei-mr,jei," + kSodium + ",Just Enough Items,\n");
  {
    // 9901 has a stored text; 9902 is stored as having none, which differs from not being stored.
    // The block ends before the search, which reads this cache.
    LockedTranslationCache cache;
    translation_cache_insert(*cache, TranslationPlatform::CurseForge, "9901", std::string("translated 9901"));
    translation_cache_insert(*cache, TranslationPlatform::CurseForge, "9902", std::nullopt);
  }
  mirror.route("/curseforge/v1/mods/search",
               json_reply(curseforge_page({testing::curseforge_mod_json(9901, "jei"), testing::curseforge_mod_json(9902, "other")},
                                          /*pagination=*/false)));
  // Size 0 is clamped to 1, and that is the size answered below, although the reply holds two
  // mods.
  auto answer = search(OtherResourceSource::CurseForge, query("mod", "", 1, 0));
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(answer->list.size(), 2u);
  EXPECT_EQ(answer->list[0].id, "9901");
  EXPECT_EQ(answer->list[0].mcmod_id, 77u);
  EXPECT_EQ(answer->list[0].translated_name, kSodium);
  EXPECT_EQ(answer->list[0].translated_description, "translated 9901");
  EXPECT_EQ(answer->list[1].mcmod_id, 0u);
  EXPECT_FALSE(answer->list[1].translated_description);
  // Without pagination: the page's own count and the clamped size.
  EXPECT_EQ(answer->total, 2u);
  EXPECT_EQ(answer->page_size, 1u);
  EXPECT_EQ(answer->page, 1u);
  // Both ids are in the cache, one of them as "none", so neither needs the translation service.
  EXPECT_EQ(mirror.request_count("/translate/curseforge"), 0u);

  // Registering the path again replaces the earlier reply. This one has pagination, so total and
  // page size come from the answer, 345 and 20 where 10 was asked for, while the page stays the
  // query's 4 although the answer's index is 0.
  mirror.route("/curseforge/v1/mods/search", json_reply(curseforge_page({testing::curseforge_mod_json(9903, "x")})));
  auto paged = search(OtherResourceSource::CurseForge, query("mod", "", 4, 10));
  ASSERT_TRUE(paged);
  EXPECT_EQ(paged->total, 345u);
  EXPECT_EQ(paged->page_size, 20u);
  EXPECT_EQ(paged->page, 4u);
}

TEST_F(ResourceSearchTest, TheCategoryListIsAskedOncePerClassAndAMissingNameFiltersNothing) {
  // No key, official first: categories still try the official API first, the search does not.
  curseforge.route("/v1/categories", status_reply(503));
  // Two entries share the name "Magic" so that the id sent shows which of them the name leads to.
  mirror.route("/curseforge/v1/categories",
               json_reply(R"({"data":[{"id":5,"name":"Magic"},{"id":6,"name":"Tech"},{"id":7,"name":"Magic"}]})"));
  mirror.route("/curseforge/v1/mods/search", json_reply(curseforge_page({})));
  OtherResourceSearchQuery magic = query();
  magic.selected_tag = "Magic";
  auto first = search(OtherResourceSource::CurseForge, magic);
  ASSERT_TRUE(first) << first.error().message;
  // An assertion that stops the test, because the next check indexes the first request.
  ASSERT_EQ(curseforge.request_count("/v1/categories"), 1u);
  EXPECT_EQ(query_pairs(curseforge.requests()[0].target),
            (std::map<std::string, std::string>{{"gameId", "432"}, {"classId", "6"}}));
  EXPECT_EQ(mirror.request_count("/curseforge/v1/categories"), 1u);
  // A single warning, for the category request: without a key the search itself skips the official
  // API and has nothing there to fail.
  EXPECT_EQ(warnings("failed with status 503 Service Unavailable").size(), 1u);

  // The list for class 6 is already known, so an unlisted tag is settled from it: the search goes
  // out without categoryId and the list is not fetched again.
  OtherResourceSearchQuery unknown = query();
  unknown.selected_tag = "Nothing Like It";
  ASSERT_TRUE(search(OtherResourceSource::CurseForge, unknown));
  OtherResourceSearchQuery tech = query();
  tech.selected_tag = "Tech";
  ASSERT_TRUE(search(OtherResourceSource::CurseForge, tech));
  EXPECT_EQ(curseforge.request_count("/v1/categories"), 1u);
  EXPECT_EQ(mirror.request_count("/curseforge/v1/categories"), 1u);

  // Collects the categoryId of each search in the order sent, with "-" where the pair is absent.
  // Category requests reached the same fake and have to be passed over.
  std::vector<std::string> category_ids;
  for (const auto& request : mirror.requests()) {
    if (request.path != "/curseforge/v1/mods/search") continue;
    const auto pairs = query_pairs(request.target);
    category_ids.push_back(pairs.contains("categoryId") ? pairs.at("categoryId") : "-");
  }
  // The later of two categories of one name wins.
  EXPECT_EQ(category_ids, (std::vector<std::string>{"7", "-", "6"}));

  // Another class asks again.
  OtherResourceSearchQuery pack = query("resourcepack");
  pack.selected_tag = "Magic";
  ASSERT_TRUE(search(OtherResourceSource::CurseForge, pack));
  // Lists are kept per class. "Magic" is known for mods, but resource packs have no list yet, so
  // the mirror's count goes from 1 to 2.
  EXPECT_EQ(mirror.request_count("/curseforge/v1/categories"), 2u);
}

TEST_F(ResourceSearchTest, FailedSourcesFallOverAndTheLastErrorIsAnswered) {
  // A key brings the official API into the search, ahead of the mirror; without one the 403 below
  // would never be met.
  set_key("test-key");
  curseforge.route("/v1/mods/search", status_reply(403));
  mirror.route("/curseforge/v1/mods/search", json_reply(curseforge_page({testing::curseforge_mod_json(1, "a")})));
  auto answer = search(OtherResourceSource::CurseForge, query());
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->list.size(), 1u);
  EXPECT_EQ(curseforge.requests().at(0).header("x-api-key"), "test-key");
  // The key goes to the official host alone and must not travel on to the mirror.
  EXPECT_FALSE(mirror.requests().at(0).header("x-api-key"));
  EXPECT_EQ(warnings("CurseForge request to https://api.curseforge.com/v1/mods/search failed with status 403 Forbidden")
                .size(),
            1u);
  EXPECT_EQ(warnings("CurseForge request via Official failed: NETWORK_ERROR").size(), 1u);

  // The two sources now fail differently, a status error first and unreadable text second, so the
  // code answered tells whose error is kept: the last one's.
  curseforge.route("/v1/mods/search", status_reply(500));
  mirror.route("/curseforge/v1/mods/search", json_reply("not json"));
  auto broken = search(OtherResourceSource::CurseForge, query());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "PARSE_ERROR");

  modrinth.route("/v2/search", status_reply(500));
  // Status 200 is not enough: this reply lacks "limit", so it does not read as a search answer and
  // counts as a failed source.
  mirror.route("/modrinth/v2/search", json_reply(R"({"hits":[],"total_hits":0,"offset":0})"));
  auto modrinth_broken = search(OtherResourceSource::Modrinth, query());
  ASSERT_FALSE(modrinth_broken);
  EXPECT_EQ(modrinth_broken.error().message, "PARSE_ERROR");
  // One line per attempt. The CurseForge failures above are logged under their own platform name
  // and do not add to these counts.
  EXPECT_EQ(warnings("Modrinth request via Official failed: NETWORK_ERROR").size(), 1u);
  EXPECT_EQ(warnings("Modrinth request via Mcim failed: PARSE_ERROR").size(), 1u);
}

TEST_F(ResourceSearchTest, ModrinthQueryPairsAndTheAnswersPage) {
  // Here the match is on the Modrinth slug "sodium"; the CurseForge slug differs so that a lookup
  // in the wrong column would find nothing.
  load_database("12,sodium,sodium-cf," + kSodium + ",Sodium,\n");
  // Offset 40 and limit 20 differ from the 63 and 9 the query leads to, so the checks can tell the
  // answer's page from the one asked for.
  modrinth.route("/v2/search", json_reply(R"({"hits":[)" + testing::modrinth_project_json("AANobbMI", "sodium") +
                                          R"(],"total_hits":1234,"offset":40,"limit":20})"));
  OtherResourceSearchQuery shader = query("shader", kSodium, 7, 9);
  // Type, version and tag each become a facet group of their own, and Modrinth wants all groups to
  // match. An unset filter adds no group, as the second search shows with its project type alone.
  shader.game_version = "1.20.1";
  shader.selected_tag = "iris";
  // The sort text is passed on unchanged as "index"; "Popularity" goes out the same way below,
  // with none of CurseForge's mapping to a number.
  shader.sort_by = "downloads";
  auto answer = search(OtherResourceSource::Modrinth, shader);
  ASSERT_TRUE(answer) << answer.error().message;
  const auto requests = modrinth.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v2/search");
  // The Chinese name of the table's mod is searched by its English name.
  EXPECT_EQ(query_pairs(requests[0].target),
            (std::map<std::string, std::string>{
                {"query", "Sodium"},
                {"facets", R"([["project_type:shader"],["versions:1.20.1"],["categories:iris"]])"},
                {"offset", "63"},
                {"limit", "9"},
                {"index", "downloads"}}));
  ASSERT_EQ(answer->list.size(), 1u);
  EXPECT_EQ(answer->list[0].mcmod_id, 12u);
  EXPECT_EQ(answer->list[0].translated_name, kSodium);
  EXPECT_EQ(answer->total, 1234u);
  // Offset 40 divided by limit 20 gives page 2, not the 7 of the query.
  EXPECT_EQ(answer->page, 2u);
  EXPECT_EQ(answer->page_size, 20u);

  modrinth.clear_requests();
  // A limit of 0 leaves nothing to divide the offset by, so the page falls back to the query's 5.
  // Unlike CurseForge, size 0 is not raised to 1: limit 0 is sent, and the offset is 5 * 0.
  modrinth.route("/v2/search", json_reply(R"({"hits":[],"total_hits":0,"offset":0,"limit":0})"));
  auto unlimited = search(OtherResourceSource::Modrinth, query("mod", "", 5, 0));
  ASSERT_TRUE(unlimited) << unlimited.error().message;
  EXPECT_EQ(unlimited->page, 5u);
  EXPECT_EQ(unlimited->page_size, 0u);
  EXPECT_EQ(query_pairs(modrinth.requests().at(0).target),
            (std::map<std::string, std::string>{
                {"query", ""}, {"facets", R"([["project_type:mod"]])"}, {"offset", "0"}, {"limit", "0"}, {"index", "Popularity"}}));
}

TEST_F(ResourceSearchTest, ASearchDuringTheDatabaseLoadAnswersAfterIt) {
  modrinth.route("/v2/search", json_reply(R"({"hits":[)" + testing::modrinth_project_json("AANobbMI", "sodium") +
                                          R"(],"total_hits":1,"offset":0,"limit":20})"));
  // Declared outside the block on purpose: the destructor of a future from std::async waits for
  // its task. Inside, it would run before the lock is returned and wait for a search that itself
  // waits for that lock.
  std::future<utils::Result<OtherResourceSearchRes, utils::OlvexError>> answer;
  {
    // Held as the loading task holds it for its whole parse.
    auto loading = database().lock();
    ASSERT_TRUE(loading);
    // The search blocks its caller, so it needs a thread of its own. std::launch::async ensures
    // one; a deferred task would not start until get and would never report a timeout.
    answer = std::async(std::launch::async, [&] { return search(OtherResourceSource::Modrinth, query("mod", kSodium)); });
    // Still unfinished after 200 ms, although the fake has its reply ready: the search is waiting
    // for the lock. The database is filled only after this check.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    **loading = mod_db::parse_mod_database(
                    "mcmod_id,modrinth_slug,curseforge_slug,name,subname,abbr\n12,sodium,," + kSodium + ",Sodium,\n")
                    .value();
  }
  // The lock has been released at the end of the block; calling get while holding it would wait
  // without end.
  auto got = answer.get();
  ASSERT_TRUE(got) << got.error().message;
  // The Chinese text was looked up in the database parsed during the wait; a search that had gone
  // ahead without it could not have sent the English name.
  EXPECT_EQ(query_pairs(modrinth.requests().at(0).target).at("query"), "Sodium");
  EXPECT_EQ(got->list.at(0).mcmod_id, 12u);
}

}  // namespace
}  // namespace olvex::resource::helpers
