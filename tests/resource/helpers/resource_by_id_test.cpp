/*
 * Tests of fetching one platform record by id and of finishing it with the mod database and a
 * translation. A fetch goes through the sources in turn, decodes the first usable answer and then
 * finishes the record; finish runs that last stage alone on a record built by hand. The checks
 * look at the record, at the requests the fakes saw and at the warnings logged, so they also show
 * which source was asked and which was left alone.
 */
#include "resource/helpers/resource_by_id.hpp"

#include <gtest/gtest.h>

#include "resource/helpers/search_fakes.hpp"
#include "resource/helpers/translation_cache.hpp"

namespace olvex::resource::helpers {
namespace {

using models::OtherResourceInfo;
using models::OtherResourceSource;
using test::http::json_reply;
using test::http::status_reply;

const std::string kSodium = "\xE9\x92\xA0";  // 钠

class ResourceByIdTest : public testing::SearchFakesTest {
 protected:
  utils::Result<OtherResourceInfo, utils::OlvexError> fetch(OtherResourceSource source, std::string id) {
    return run(fetch_remote_resource_by_id_body(handle(), source, std::move(id)));
  }
  void finish(OtherResourceInfo& record) { run(finishing(handle(), record)); }

 private:
  // Gives run a value to hand back. The record is held by reference across the suspension, which
  // works because run blocks the caller until the coroutine has ended.
  static boost::asio::awaitable<bool> finishing(shell::AppHandle app, OtherResourceInfo& record) {
    co_await finish_resource_info(std::move(app), record);
    co_return true;
  }
};

TEST_F(ResourceByIdTest, ACurseForgeModIsFinishedWithTheDatabaseAndItsTranslation) {
  // The second column is the Modrinth slug and the third the CurseForge slug. This mod's slug
  // "jei" matches the third, which yields id 31 and the Chinese name.
  load_database("31,jei-mr,jei," + kSodium + ",Just Enough Items,\n");
  // The unknown member "extra" and the white space after the object must not stop the record from
  // being read; other trailing text does, as a later case shows.
  mirror.route("/curseforge/v1/mods/238223",
               json_reply(R"({"data":)" + testing::curseforge_mod_json(238223, "jei") + R"(,"extra":{"x":1}} )" "\n"));
  mirror.route("/translate/curseforge", json_reply(R"([{"modid":238223,"translated":"物品管理器"}])"));
  auto got = fetch(OtherResourceSource::CurseForge, "238223");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->id, "238223");
  EXPECT_EQ(got->source, OtherResourceSource::CurseForge);
  EXPECT_EQ(got->mcmod_id, 31u);
  EXPECT_EQ(got->translated_name, kSodium);
  EXPECT_EQ(got->translated_description, "物品管理器");
  // No key: the official API is never asked.
  EXPECT_TRUE(curseforge.requests().empty());
  // The record is requested before its translation, whose body carries the id as a number in a
  // list even for a single mod.
  const auto requests = mirror.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/curseforge/v1/mods/238223");
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  EXPECT_EQ(requests[1].body, R"({"modids":[238223]})");
}

TEST_F(ResourceByIdTest, AModrinthProjectComesFromTheSecondSourceWhenTheFirstDoesNotKnowIt) {
  modrinth.route("/v2/project/AANobbMI", status_reply(404));
  mirror.route("/modrinth/v2/project/AANobbMI",
               json_reply(R"({"id":"AANobbMI","slug":"sodium","title":"Sodium","description":"fast","project_type":"mod",)"
                          R"("categories":[],"downloads":3,"updated":"2024-03-03T00:00:00Z"})"));
  // The translation service down: the record keeps what it had.
  mirror.route("/translate/modrinth", status_reply(502));
  auto got = fetch(OtherResourceSource::Modrinth, "AANobbMI");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->id, "AANobbMI");
  EXPECT_EQ(got->last_updated, "2024-03-03T00:00:00Z");
  EXPECT_FALSE(got->translated_description);
  // Exact counts work because the fixture's constructor emptied the log. The 404 is reported as
  // NETWORK_ERROR, and the search for an answer then moves on to the mirror.
  EXPECT_EQ(warnings("Modrinth request via Official failed: NETWORK_ERROR").size(), 1u);
  EXPECT_EQ(warnings("Translation request to https://mod.mcimirror.top/translate/modrinth returned 502 Bad Gateway")
                .size(),
            1u);
}

TEST_F(ResourceByIdTest, AnswersThatAreNotTheRecordAndUnknownIdsAreErrors) {
  struct Case {
    std::string name;
    OtherResourceSource source;
    std::string path;
    std::string body;
    int status;
    std::string error;
  };
  // Status comes before content: the rows with 200 fail in decoding and give PARSE_ERROR, while
  // the 404 row gives NETWORK_ERROR although its body is valid JSON.
  const Case cases[] = {
      {"an envelope without data", OtherResourceSource::CurseForge, "/curseforge/v1/mods/1", R"({"mod":{}})", 200,
       "PARSE_ERROR"},
      {"text after the record", OtherResourceSource::CurseForge, "/curseforge/v1/mods/1",
       R"({"data":)" + testing::curseforge_mod_json(1, "a") + "} x", 200, "PARSE_ERROR"},
      {"an id nobody knows", OtherResourceSource::CurseForge, "/curseforge/v1/mods/1", "{}", 404, "NETWORK_ERROR"},
      {"a project that is no object", OtherResourceSource::Modrinth, "/modrinth/v2/project/1", "[]", 200,
       "PARSE_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sources answer alike, so the answer's code is the one of that body.
    mirror.route(c.path, json_reply(c.body, c.status));
    curseforge.route("/v1/mods/1", json_reply(c.body, c.status));
    modrinth.route("/v2/project/1", json_reply(c.body, c.status));
    // With a key the official CurseForge API is asked as well as the mirror; with an empty one it
    // would be skipped and only one source tested.
    set_key(c.source == OtherResourceSource::CurseForge ? "test-key" : "");
    auto got = fetch(c.source, "1");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.error);
  }
  // One fixture serves all rows, so this covers each of them: a failed fetch ends before the
  // finishing stage asks for a translation.
  EXPECT_EQ(mirror.request_count("/translate/curseforge") + mirror.request_count("/translate/modrinth"), 0u);
}

TEST_F(ResourceByIdTest, IdsGoIntoThePathAsOneSegmentAndSourcesWithoutApiAskNothing) {
  // Answers on whatever path arrives, so a badly built path would still be recorded for the check
  // below.
  mirror.route("*", status_reply(404));
  // Slashes, the question mark and the equals sign are percent-encoded. Left as they are, they
  // would let the id climb out of /mods/ and start a query string.
  auto escaped = fetch(OtherResourceSource::CurseForge, "1/../../other?x=1");
  ASSERT_FALSE(escaped);
  EXPECT_EQ(mirror.requests().at(0).target, "/curseforge/v1/mods/1%2F..%2F..%2Fother%3Fx%3D1");
  // Percent-encoding leaves dots alone, so "." and ".." would still act as path steps, and an
  // empty id would name no project. They are refused before a request is made.
  for (const char* id : {"", ".", ".."}) {
    auto refused = fetch(OtherResourceSource::Modrinth, id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "PARSE_ERROR");
  }
  // Only the mirror's list is emptied; the last check on modrinth therefore covers the three
  // refused ids too.
  mirror.clear_requests();
  for (auto source : {OtherResourceSource::MultiMc, OtherResourceSource::Unknown}) {
    auto got = fetch(source, "1");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "NO_DOWNLOAD_API");
  }
  EXPECT_TRUE(mirror.requests().empty());
  EXPECT_TRUE(modrinth.requests().empty());
}

TEST_F(ResourceByIdTest, FinishingARecordWithoutPlatformOnlyAppliesTheDatabase) {
  load_database("31,jei-mr,jei," + kSodium + ",Just Enough Items,\n");
  OtherResourceInfo record;
  record.id = "x";
  record.slug = "jei";
  record.type = "mod";
  // "jei" does stand in the database row, but as a CurseForge slug; without a known platform no
  // column applies and the id stays 0.
  record.source = OtherResourceSource::Unknown;
  finish(record);
  EXPECT_EQ(record.mcmod_id, 0u);
  EXPECT_TRUE(mirror.requests().empty());

  // A cached translation replaces the one the record had; a cached "none" keeps it.
  {
    // The block returns the cache lock before finish runs, since finish looks into the same cache.
    LockedTranslationCache cache;
    translation_cache_insert(*cache, TranslationPlatform::Modrinth, "finish-1", std::string("cached text"));
    translation_cache_insert(*cache, TranslationPlatform::Modrinth, "finish-2", std::nullopt);
  }
  record.source = OtherResourceSource::Modrinth;
  // The same row is now found through its Modrinth slug, giving id 31.
  record.slug = "jei-mr";
  record.id = "finish-1";
  record.translated_description = "old";
  finish(record);
  EXPECT_EQ(record.mcmod_id, 31u);
  EXPECT_EQ(record.translated_description, "cached text");
  record.id = "finish-2";
  record.translated_description = "old";
  finish(record);
  EXPECT_EQ(record.translated_description, "old");
  // A cached "none" counts as an answer as much as a cached text, so neither record caused a
  // translation request.
  EXPECT_TRUE(mirror.requests().empty());
}

}  // namespace
}  // namespace olvex::resource::helpers
