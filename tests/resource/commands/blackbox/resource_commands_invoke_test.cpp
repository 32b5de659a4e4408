// The resource commands of the real launcher (`olvex invoke` and `olvex host`), with the
// CurseForge and Modrinth APIs and the MCIM mirror routed to one loopback TLS fake that the
// launcher trusts through OLVEX_CA_FILE.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "resource/helpers/hashing.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"
#include "support/http/query_pairs.hpp"

namespace olvex::resource::commands {
namespace {

namespace fs = std::filesystem;
using namespace test::http;

// Used both for the names in the fake's certificate and for the routes to it. A host missing from
// either would not reach the fake or would fail its TLS check.
constexpr const char* kHosts[] = {"api.curseforge.com", "api.modrinth.com", "mod.mcimirror.top"};

using test::http::query_pairs;

// The slug is pasted into the JSON unescaped, so it must not contain quotes or backslashes. The
// result is one bare object, which callers wrap in "data" as a list or a single value.
std::string curseforge_mod(std::uint64_t id, const std::string& slug) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":"Mod )" + slug + R"(","slug":")" + slug +
         R"(","summary":"About","downloadCount":10,"classId":6,"dateModified":"2024-01-01T00:00:00Z","authors":[],"categories":[]})";
}

// labels is a ready list of quoted JSON strings that may mix game versions and loader names, as in
// "1.20.1","Forge". The project id is fixed to 238222, matching the routes that use these files.
std::string curseforge_file(std::uint64_t id, const std::string& date, const std::string& labels,
                            std::uint32_t fingerprint = 0) {
  return R"({"id":)" + std::to_string(id) + R"(,"modId":238222,"displayName":"f)" + std::to_string(id) +
         R"(","fileName":"f)" + std::to_string(id) + R"(.jar","releaseType":1,"fileDate":")" + date +
         R"(","downloadCount":1,"gameVersions":[)" + labels + R"(],"hashes":[],"fileFingerprint":)" +
         std::to_string(fingerprint) + "}";
}

// One fake for the three hosts; requests are told apart by their paths.
class ResourceInvokeTest : public ::testing::Test {
 protected:
  ResourceInvokeTest() {
    std::string routes;
    for (const char* host : kHosts) routes += std::string(host) + ":443:127.0.0.1:" + std::to_string(server.port()) + ",";
    env = {{"OLVEX_CONNECT_TO", routes + "::127.0.0.1:1"},
           {"OLVEX_CA_FILE", ca.write_certificate(home.root() / "ca.pem").string()}};
  }

  // The answer as JSON, and whether the command succeeded.
  std::pair<bool, json::Value> invoke(const std::string& command, const json::Value& args) {
    // Each call starts a new launcher process, so nothing kept in memory carries over from one
    // call to the next.
    auto result = test::run_launcher({"invoke", command, json::to_compact_string(args)}, home, env);
    // 0 is success and 1 a command that answered with an error; both print JSON. Another code or
    // unreadable output fails the test, and the caller then gets a null value instead of stale
    // data.
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.out << result.err;
    auto parsed = json::parse(result.out);
    EXPECT_TRUE(parsed) << result.out << result.err;
    return {result.exit_code == 0, parsed ? std::move(*parsed) : json::Value()};
  }
  // Compares the path without its query; the query stays in target, where query_pairs reads it.
  // Requests come back in the order the server recorded them.
  std::vector<RecordedRequest> requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& request : server.requests()) {
      if (request.path == path) out.push_back(request);
    }
    return out;
  }

  // Order matters: the server takes the address of ca when it is constructed, and the constructor
  // body needs the server's port and the home folder.
  TestCertificateAuthority ca;
  TestServer server{TestServer::Options{"127.0.0.1", 0, &ca, {kHosts[0], kHosts[1], kHosts[2]}}};
  test::TempHome home;
  std::map<std::string, std::string> env;
};

// The values are chosen to show what each platform does with them: the search text has spare
// spaces that must be collapsed, and 80 per page is more than the 50 that CurseForge is asked for.
json::Value search_query(const std::string& type) {
  return json::Value::object({{"resourceType", json::Value(type)},
                              {"searchQuery", json::Value("  fancy   menu ")},
                              {"gameVersion", json::Value("1.20.1")},
                              {"selectedTag", json::Value("")},
                              {"sortBy", json::Value("Total downloads")},
                              {"page", json::Value(std::uint64_t{2})},
                              {"pageSize", json::Value(std::uint64_t{80})}});
}

TEST_F(ResourceInvokeTest, ThePlatformIsReadFirstAndStrictly) {
  const std::string command = "fetch_remote_resource_by_id";
  const std::string prefix = "invalid args `downloadSource` for command `" + command + "`: ";
  // The resource id is valid throughout these calls, so a refusal can only be about the platform.
  // Names are matched exactly, hence the lower-case form is unknown.
  auto lower = invoke(command, json::Value::object({{"downloadSource", json::Value("curseforge")}, {"resourceId", json::Value("1")}}));
  EXPECT_FALSE(lower.first);
  EXPECT_EQ(lower.second.as_string(),
            prefix + "unknown variant `curseforge`, expected one of `Unknown`, `CurseForge`, `Modrinth`, `MultiMc`");
  // The object form may carry only null. With the number 1 it is refused here, while the end of
  // this test shows the null form accepted.
  auto valued = invoke(command, json::Value::object({{"downloadSource", json::Value::object({{"Modrinth", json::Value(std::uint64_t{1})}})},
                                                     {"resourceId", json::Value("1")}}));
  EXPECT_FALSE(valued.first);
  EXPECT_TRUE(valued.second.as_string().starts_with(prefix)) << valued.second.as_string();
  auto missing = invoke(command, json::Value::object({{"resourceId", json::Value("1")}}));
  EXPECT_FALSE(missing.first);
  EXPECT_TRUE(missing.second.as_string().find("downloadSource") != std::string::npos) << missing.second.as_string();
  // MultiMc is a known platform, so the argument is accepted; the command itself then answers with
  // a code because there is nothing to ask. Compare the "invalid args" text above.
  auto multimc = invoke(command, json::Value::object({{"downloadSource", json::Value("MultiMc")}, {"resourceId", json::Value("1")}}));
  EXPECT_EQ(multimc, (std::pair<bool, json::Value>{false, json::Value("NO_DOWNLOAD_API")}));

  // The search query refuses what it does not know, lacks or cannot hold.
  json::Value extra = search_query("mod");
  extra.as_object().insert_or_assign("pageToken", json::Value("x"));
  json::Value lacking = search_query("mod");
  lacking.as_object().erase("sortBy");
  json::Value huge = search_query("mod");
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold.
  huge.as_object().insert_or_assign("page", json::Value(std::uint64_t{4294967296ull}));
  // Each query differs from the valid one in a single point, so the reason in the message can be
  // tied to that change.
  for (const auto& [query, reason] : std::vector<std::pair<json::Value, std::string>>{
           {extra, "unknown field `pageToken`"}, {lacking, "missing field `sortBy`"}, {huge, "invalid value"}}) {
    auto refused = invoke("fetch_resource_list_by_name",
                          json::Value::object({{"downloadSource", json::Value("CurseForge")}, {"query", query}}));
    EXPECT_FALSE(refused.first);
    EXPECT_TRUE(refused.second.as_string().starts_with("invalid args `query` for command `fetch_resource_list_by_name`: "))
        << refused.second.as_string();
    EXPECT_NE(refused.second.as_string().find(reason), std::string::npos) << refused.second.as_string();
  }
  // None of the refusals above sent a request, so arguments are checked before the network is
  // used.
  EXPECT_TRUE(server.requests().empty());

  // The object form of a platform reads as its name.
  server.route("/v2/project/AANobbMI", json_reply(R"({"id":"AANobbMI","slug":"sodium","title":"Sodium","description":"d",)"
                                                  R"("project_type":"mod","categories":[],"downloads":1,"updated":"u"})"));
  // An empty list means no translation is known, and the lookup must still succeed without one.
  server.route("/translate/modrinth", json_reply("[]"));
  auto object_form = invoke(command, json::Value::object({{"downloadSource", json::Value::object({{"Modrinth", json::Value()}})},
                                                          {"resourceId", json::Value("AANobbMI")}}));
  ASSERT_TRUE(object_form.first) << json::to_compact_string(object_form.second);
  EXPECT_EQ(object_form.second.find("source")->as_string(), "Modrinth");
  // The address is built from the project type and the slug, not from the id that was asked for.
  EXPECT_EQ(object_form.second.find("websiteUrl")->as_string(), "https://modrinth.com/mod/sodium");
}

TEST_F(ResourceInvokeTest, SearchesSendEachPlatformItsQuery) {
  // The /curseforge prefix belongs to the mirror; the official API has the same paths without it.
  // This search is expected at the mirror.
  server.route("/curseforge/v1/mods/search",
               json_reply(R"({"data":[)" + curseforge_mod(238222, "jei") + R"(],"pagination":{"pageSize":50,"totalCount":9}})"));
  auto curseforge = invoke("fetch_resource_list_by_name",
                           json::Value::object({{"downloadSource", json::Value("CurseForge")}, {"query", search_query("mod")}}));
  ASSERT_TRUE(curseforge.first) << json::to_compact_string(curseforge.second);
  // The id is a number in the reply but text in the launcher's answer.
  EXPECT_EQ(json::to_compact_string(curseforge.second.find("list")->as_array().at(0).find("id")->as_string()), "\"238222\"");
  EXPECT_EQ(curseforge.second.find("total")->as_u64(), 9u);
  EXPECT_EQ(curseforge.second.find("page")->as_u64(), 2u);
  // The answer reports the page size actually used, 50, and not the 80 that was requested.
  EXPECT_EQ(curseforge.second.find("pageSize")->as_u64(), 50u);
  const auto sent = requests_to("/curseforge/v1/mods/search");
  ASSERT_EQ(sent.size(), 1u);
  // The index is computed from the reduced page size: page 2 times 50 gives 100, where 80 would
  // have given 160. The spaces in the search text are trimmed and collapsed, and the sort name has
  // become a field number with an order.
  EXPECT_EQ(query_pairs(sent[0].target), (std::map<std::string, std::string>{{"gameId", "432"},
                                                                             {"classId", "6"},
                                                                             {"index", "100"},
                                                                             {"pageSize", "50"},
                                                                             {"searchFilter", "fancy menu"},
                                                                             {"gameVersion", "1.20.1"},
                                                                             {"sortField", "6"},
                                                                             {"sortOrder", "desc"}}));

  server.route("/v2/search", json_reply(R"({"hits":[],"total_hits":0,"offset":160,"limit":80})"));
  auto modrinth = invoke("fetch_resource_list_by_name",
                         json::Value::object({{"downloadSource", json::Value("Modrinth")}, {"query", search_query("shader")}}));
  ASSERT_TRUE(modrinth.first) << json::to_compact_string(modrinth.second);
  EXPECT_EQ(json::to_compact_string(modrinth.second), R"({"list":[],"total":0,"page":2,"pageSize":80})");
  // Here 80 per page is kept, so the offset is 2 times 80, or 160. The sort name is passed on as
  // it came, and type and game version travel together in facets.
  EXPECT_EQ(query_pairs(requests_to("/v2/search").at(0).target),
            (std::map<std::string, std::string>{{"query", "fancy menu"},
                                                {"facets", R"([["project_type:shader"],["versions:1.20.1"]])"},
                                                {"offset", "160"},
                                                {"limit", "80"},
                                                {"index", "Total downloads"}}));

  // The searches above are still recorded, so they are cleared to let the final check show that an
  // unsupported type is refused without a request.
  server.clear_requests();
  auto plugin = invoke("fetch_resource_list_by_name",
                       json::Value::object({{"downloadSource", json::Value("CurseForge")}, {"query", search_query("plugin")}}));
  EXPECT_EQ(plugin, (std::pair<bool, json::Value>{false, json::Value("PARSE_ERROR")}));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ResourceInvokeTest, TheCategoryListIsAskedOncePerClassInARun) {
  server.route("/curseforge/v1/categories", json_reply(R"({"data":[{"id":424,"name":"Cosmetic"}]})"));
  server.route("/curseforge/v1/mods/search", json_reply(R"({"data":[]})"));
  // One running host serves all three searches, because a list remembered in memory would be lost
  // between separate invoke processes.
  test::HostDriver::Options options;
  options.env = env;
  test::HostDriver host(options);
  // The second tag is not in the list, and the third repeats the first to show that the list is
  // reused after a miss as well.
  for (const char* tag : {"Cosmetic", "Missing", "Cosmetic"}) {
    json::Value query = search_query("mod");
    query.as_object().insert_or_assign("selectedTag", json::Value(tag));
    auto answer = host.call("fetch_resource_list_by_name",
                            json::Value::object({{"downloadSource", json::Value("CurseForge")}, {"query", query}}));
    ASSERT_TRUE(answer.ok) << json::to_compact_string(answer.value) << host.err_text();
  }
  // "auto" off the mainland is official first: without a key the official list is still tried
  // (and fails here), the search never goes there.
  EXPECT_EQ(requests_to("/v1/categories").size(), 1u);
  // Three searches with a tag but one category request: the first fetched the list and the other
  // two used the kept copy.
  EXPECT_EQ(requests_to("/curseforge/v1/categories").size(), 1u);
  std::vector<std::string> categories;
  // Picks the category out of each search in the order sent; "-" marks a search that had no
  // categoryId.
  for (const auto& request : requests_to("/curseforge/v1/mods/search")) {
    const auto pairs = query_pairs(request.target);
    categories.push_back(pairs.contains("categoryId") ? pairs.at("categoryId") : "-");
  }
  // Cosmetic is translated to its id 424. The unknown tag does not fail the search, which goes out
  // without a category.
  EXPECT_EQ(categories, (std::vector<std::string>{"424", "-", "424"}));
  EXPECT_TRUE(requests_to("/v1/mods/search").empty());
}

TEST_F(ResourceInvokeTest, LookupsByIdAndByALocalFile) {
  server.route("/curseforge/v1/mods/238222", json_reply(R"({"data":)" + curseforge_mod(238222, "jei") + "}"));
  server.route("/translate/curseforge", json_reply(R"([{"modid":238222,"translated":"物品管理器"}])"));
  auto by_id = invoke("fetch_remote_resource_by_id",
                      json::Value::object({{"downloadSource", json::Value("CurseForge")}, {"resourceId", json::Value("238222")}}));
  ASSERT_TRUE(by_id.first) << json::to_compact_string(by_id.second);
  // The translation comes from a second request and is merged into the project's own data.
  EXPECT_EQ(by_id.second.find("translatedDescription")->as_string(), "物品管理器");
  EXPECT_EQ(by_id.second.find("mcmodId")->as_u64(), 0u);
  // No route exists for this id, and the failed lookup comes back as a code and not as an empty
  // result.
  auto unknown = invoke("fetch_remote_resource_by_id",
                        json::Value::object({{"downloadSource", json::Value("CurseForge")}, {"resourceId", json::Value("404")}}));
  EXPECT_EQ(unknown, (std::pair<bool, json::Value>{false, json::Value("NETWORK_ERROR")}));

  const fs::path jar = home.root() / "mods" / "jei.jar";
  fs::create_directories(jar.parent_path());
  ASSERT_TRUE(utils::write_file_atomically(jar, "jar bytes"));
  // Computed with the launcher's own helper, so this test covers what is sent and how the match is
  // read, not whether the hash itself is right.
  const auto fingerprint = helpers::curseforge_file_fingerprint(jar);
  ASSERT_TRUE(fingerprint);
  // The match carries the same fingerprint as the file on disk, so the answer can be tied to the
  // file that was asked about.
  server.route("/curseforge/v1/fingerprints",
               json_reply(R"({"data":{"exactMatches":[{"file":)" +
                          curseforge_file(4000001, "2024-01-01T00:00:00Z", R"("1.20.1","Forge")", *fingerprint) + "}]}}"));
  auto by_local = invoke("fetch_remote_resource_by_local", json::Value::object({{"downloadSource", json::Value("CurseForge")},
                                                                               {"filePath", json::Value(jar.string())}}));
  ASSERT_TRUE(by_local.first) << json::to_compact_string(by_local.second);
  EXPECT_EQ(by_local.second.find("fileId")->as_string(), "4000001");
  // The body holds this one number and nothing else, written as a JSON number and not as text.
  EXPECT_EQ(requests_to("/curseforge/v1/fingerprints").at(0).body, R"({"fingerprints":[)" + std::to_string(*fingerprint) + "]}");

  const auto sha1 = helpers::file_sha1_hex(jar);
  ASSERT_TRUE(sha1);
  // Both the official path and the mirror's path answer 404, so the result does not depend on
  // which is asked first or whether the other is tried next.
  server.route("/v2/version_file/" + *sha1, status_reply(404));
  server.route("/modrinth/v2/version_file/" + *sha1, status_reply(404));
  auto modrinth = invoke("fetch_remote_resource_by_local",
                         json::Value::object({{"downloadSource", json::Value("Modrinth")}, {"filePath", json::Value(jar.string())}}));
  EXPECT_EQ(modrinth, (std::pair<bool, json::Value>{false, json::Value("NETWORK_ERROR")}));
  // With no file to hash the failure is local, and its code differs from the network error of an
  // unknown file.
  auto missing = invoke("fetch_remote_resource_by_local",
                        json::Value::object({{"downloadSource", json::Value("CurseForge")},
                                             {"filePath", json::Value((home.root() / "none.jar").string())}}));
  EXPECT_EQ(missing, (std::pair<bool, json::Value>{false, json::Value("FILE_OPERATION_ERROR")}));
}

TEST_F(ResourceInvokeTest, VersionPacksAreGroupedNewestGameVersionFirstAndNewestFileFirst) {
  // Answers by the index parameter: the first page has two files and any later one is empty, which
  // is how the launcher learns that it has reached the end.
  server.route("/curseforge/v1/mods/238222/files", [](const RecordedRequest& request) {
    // The second page is empty.
    if (query_pairs(request.target).at("index") != "0") return json_reply(R"({"data":[]})");
    return json_reply(R"({"data":[)" + curseforge_file(1, "2023-06-01T00:00:00Z", R"("1.20.1","Forge","NeoForge")") + "," +
                      curseforge_file(2, "2024-01-01T00:00:00Z", R"("1.20.1","1.19.4")") + "]}");
  });
  // "All" and the empty version list ask for no filtering, so both files must appear with all
  // their versions and loaders.
  auto packs = invoke("fetch_resource_version_packs",
                      json::Value::object({{"downloadSource", json::Value("CurseForge")},
                                           {"query", json::Value::object({{"resourceId", json::Value("238222")},
                                                                          {"modLoader", json::Value("All")},
                                                                          {"gameVersions", json::Value::array()}})}}));
  ASSERT_TRUE(packs.first) << json::to_compact_string(packs.second);
  // Flattens the nested answer into one line per pack, with "-" for an item without a loader, so
  // that grouping and order are compared at once.
  std::vector<std::string> layout;
  for (const json::Value& pack : packs.second.as_array()) {
    std::string line = pack.find("name")->as_string() + ":";
    for (const json::Value& item : pack.find("items")->as_array()) {
      const json::Value* loader = item.find("loader");
      line += " " + item.find("fileId")->as_string() + "/" + (loader->is_null() ? "-" : loader->as_string());
    }
    layout.push_back(line);
  }
  // File 1 names two loaders and gives two items in 1.20.1, in the reverse of their label order.
  // File 2 names two versions and no loader, so it appears once in each pack; being from 2024 it
  // stands before file 1 from 2023.
  EXPECT_EQ(layout, (std::vector<std::string>{"1.20.1: 2/- 1/NeoForge 1/Forge", "1.19.4: 2/-"}));
  // The second request is the one that got the empty page; there must be no third.
  EXPECT_EQ(requests_to("/curseforge/v1/mods/238222/files").size(), 2u);
}

TEST_F(ResourceInvokeTest, TranslationsAnswerAnObjectAndNeverAnError) {
  server.route("/translate/modrinth", json_reply(R"([{"project_id":"AANobbMI","translated":"钠"}])"));
  auto translated = invoke("translate_resource_descriptions",
                           json::Value::object({{"downloadSource", json::Value("Modrinth")},
                                                {"resourceIds", json::Value::array({json::Value("AANobbMI"), json::Value("other")})}}));
  ASSERT_TRUE(translated.first);
  // "other" was asked for as well but the reply does not mention it, so it is left out of the
  // object and not given an empty text.
  EXPECT_EQ(json::to_compact_string(translated.second), R"({"AANobbMI":"钠"})");
  // Setting the route again replaces the earlier reply, so the same path now fails.
  server.route("/translate/modrinth", status_reply(500));
  auto failed = invoke("translate_resource_descriptions",
                       json::Value::object({{"downloadSource", json::Value("Modrinth")},
                                            {"resourceIds", json::Value::array({json::Value("AANobbMI")})}}));
  // The server's error is swallowed: the command reports success with an empty object, so a caller
  // cannot tell it from having no translations.
  EXPECT_EQ(failed, (std::pair<bool, json::Value>{true, json::Value::object()}));
  // MultiMc, which gives NO_DOWNLOAD_API when a resource is looked up, is accepted here and also
  // answers with an empty object.
  auto none = invoke("translate_resource_descriptions",
                     json::Value::object({{"downloadSource", json::Value("MultiMc")}, {"resourceIds", json::Value::array()}}));
  EXPECT_EQ(none, (std::pair<bool, json::Value>{true, json::Value::object()}));
}

}  // namespace
}  // namespace olvex::resource::commands
