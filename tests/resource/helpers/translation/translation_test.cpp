/*
 * Follows a list of project ids through deduplication, batching, the request to a fake mirror, the
 * parsing of the reply and the cache, up to the returned map of translations. The plain suites
 * call the id and reply helpers directly. The fixture's tests run translate_descriptions against
 * routes set on the mirror, then count and read the recorded request bodies. Answers stay in a
 * shared cache between calls, so the order of calls within a test matters, and an id that has been
 * answered cannot be used to provoke a second request.
 */
#include "resource/helpers/translation/translation.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "resource/helpers/platform_fakes.hpp"
#include "utils/json/value.hpp"

namespace olvex::resource::helpers::translation {
namespace {

using models::OtherResourceSource;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::status_reply;

// Just exact repeats are dropped: of six ids, the empty one, the second "a" and the second "b" go,
// while "A" stays beside "a".
TEST(TranslationIdsTest, EmptyIdsAndRepeatsGoFirstComeFirstKept) {
  EXPECT_EQ(dedup_resource_ids({"a", "", "a", "b", "A", "b"}), (std::vector<std::string>{"a", "b", "A"}));
  // A leading plus and leading zeros are accepted. 18446744073709551615 is the largest 64-bit
  // value; one more gives nullopt instead of wrapping to 0. A space, a minus sign or a lack of
  // digits also gives nullopt.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"238222", 238222}, {"+42", 42}, {"042", 42}, {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {" 1", std::nullopt},
      {"-1", std::nullopt}, {"abc", std::nullopt},
  };
  for (const auto& [id, number] : cases) EXPECT_EQ(curseforge_mod_id(id), number) << id;
}

TEST(TranslationRepliesTest, ItemsAreObjectsOrArraysAndAnythingElseSpoilsTheReply) {
  struct Case {
    std::string name;
    std::string body;
    // nullopt means that the whole reply was rejected. An empty map is a valid reply that holds no
    // translation, so the two must not be mixed up.
    std::optional<TranslationMap> map;
  };
  // In the first row the array form is read by position, id and then text, and an unknown key such
  // as "extra" is ignored. Items that lack an id or a text, or have an empty text, are skipped
  // without harm to their neighbours. A null or a repeated key, by contrast, costs the whole
  // reply.
  const Case modrinth[] = {
      {"objects and arrays", R"( [{"translated":"一","project_id":"a","extra":[1]},["b","二"],["c"],{"project_id":"d","translated":""},{"translated":"no id"}] )",
       TranslationMap{{"a", "一"}, {"b", "二"}}},
      {"the later item wins", R"([{"project_id":"a","translated":"old"},{"project_id":"a","translated":"new"}])",
       TranslationMap{{"a", "new"}}},
      {"an empty array", "[]", TranslationMap{}},
      {"a null translation", R"([{"project_id":"a","translated":null}])", std::nullopt},
      {"a key given twice", R"([{"project_id":"a","project_id":"b","translated":"x"}])", std::nullopt},
      {"too many elements", R"([["a","x","y"]])", std::nullopt},
      {"an object at the top", R"({"project_id":"a"})", std::nullopt},
      {"trailing text", R"([] x)", std::nullopt},
      {"an empty body", "", std::nullopt},
  };
  for (const Case& c : modrinth) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_modrinth_translations(c.body), c.map);
  }
  // The mod id has to be an unsigned JSON integer and becomes its decimal text as the map key,
  // 238222 giving "238222". A mod id of 0 counts as none, so "zero" is skipped, while a quoted,
  // negative or fractional one rejects the reply.
  const Case curseforge[] = {
      {"numbers", R"([{"modid":238222,"translated":"物品"},[42,"x"],{"modid":0,"translated":"zero"},{"translated":"none"}])",
       TranslationMap{{"238222", "物品"}, {"42", "x"}}},
      {"a quoted mod id", R"([{"modid":"42","translated":"x"}])", std::nullopt},
      {"a negative mod id", R"([{"modid":-1,"translated":"x"}])", std::nullopt},
      {"a fractional mod id", R"([{"modid":1.5,"translated":"x"}])", std::nullopt},
  };
  for (const Case& c : curseforge) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_curseforge_translations(c.body), c.map);
  }
}

// The reply of the fake translation service: each asked id that `known` holds.
Reply modrinth_reply(const RecordedRequest& request, const std::map<std::string, std::string>& known) {
  // The request body must be JSON with a project_ids array, as the parse and the lookup are used
  // unchecked.
  auto body = json::parse(request.body);
  std::string items;
  for (const json::Value& id : body->find("project_ids")->as_array()) {
    const auto found = known.find(id.as_string());
    // An unknown id is left out instead of being sent with a null text, because a null would make
    // the parser reject the whole reply.
    if (found == known.end()) continue;
    items += (items.empty() ? "" : ",") + json::to_compact_string(json::Value::object(
                                              {{"project_id", id}, {"translated", json::Value(found->second)}}));
  }
  return json_reply("[" + items + "]");
}

class TranslationTest : public testing::PlatformFakesTest {
 protected:
  TranslationMap translate(OtherResourceSource source, std::vector<std::string> ids) {
    return run(translate_descriptions(handle(), source, std::move(ids)));
  }
  // Bodies sent to exactly this path, in recorded order. Their number tells whether a call reached
  // the service or was answered from the cache.
  std::vector<std::string> bodies(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& request : mirror.requests()) {
      if (request.path == path) out.push_back(request.body);
    }
    return out;
  }
};

TEST_F(TranslationTest, PlatformsWithoutTranslationsAndNoIdsAskNothing) {
  EXPECT_TRUE(translate(OtherResourceSource::Unknown, {"a"}).empty());
  EXPECT_TRUE(translate(OtherResourceSource::MultiMc, {"a"}).empty());
  EXPECT_TRUE(translate(OtherResourceSource::Modrinth, {}).empty());
  // The list is not empty here, but nothing is left of it once empty ids are dropped.
  EXPECT_TRUE(translate(OtherResourceSource::Modrinth, {"", ""}).empty());
  // Needed beside the empty maps above, since a failed request would give an empty map too.
  EXPECT_TRUE(mirror.requests().empty());
}

TEST_F(TranslationTest, ModrinthIdsAreAskedOnceInBatchesOfFiftyOneAfterAnother) {
  std::map<std::string, std::string> known;
  std::vector<std::string> ids{"mr-a", "", "mr-a", "mr-b"};
  // The list has 122 entries and 120 distinct ids: mr-a, mr-b and mr-0 to mr-117. That makes
  // batches of 50, 50 and 20.
  for (int i = 0; i < 118; ++i) ids.push_back("mr-" + std::to_string(i));
  // Even numbers get a text, which is 59 of the 118; mr-b makes it 60.
  for (int i = 0; i < 118; i += 2) known["mr-" + std::to_string(i)] = "text " + std::to_string(i);
  known["mr-b"] = "text b";
  std::atomic<int> in_flight = 0;
  std::atomic<int> most = 0;
  mirror.route("/translate/modrinth", [&](const RecordedRequest& request) {
    most = std::max(most.load(), ++in_flight);
    // The pause keeps a request open long enough for an overlapping batch to raise in_flight to 2,
    // which the check on `most` would catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --in_flight;
    return modrinth_reply(request, known);
  });
  const TranslationMap first = translate(OtherResourceSource::Modrinth, ids);
  const auto sent = bodies("/translate/modrinth");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(most.load(), 1);
  // Returns by value, because the parsed document is a temporary that is gone when the lambda
  // returns.
  const auto asked = [](const std::string& body) { return json::parse(body)->find("project_ids")->as_array(); };
  // rfind from position 0 tests for a prefix. The ids keep their first-come order, without the
  // empty one and the second mr-a.
  EXPECT_EQ(sent[0].rfind(R"({"project_ids":["mr-a","mr-b","mr-0",)", 0), 0u) << sent[0];
  EXPECT_EQ(asked(sent[0]).size(), 50u);
  EXPECT_EQ(asked(sent[1]).size(), 50u);
  EXPECT_EQ(asked(sent[2]).size(), 20u);
  EXPECT_EQ(asked(sent[2]).back().as_string(), "mr-117");
  EXPECT_EQ(first.size(), 60u);
  EXPECT_EQ(first.at("mr-b"), "text b");
  // An id that was asked but not answered is absent from the map, not present with an empty text.
  EXPECT_FALSE(first.contains("mr-a"));
  ASSERT_EQ(mirror.requests().front().header("content-type"), "application/json");

  // Answered ids, with or without a translation, are not asked again.
  const TranslationMap second = translate(OtherResourceSource::Modrinth, ids);
  EXPECT_EQ(second, first);
  EXPECT_EQ(bodies("/translate/modrinth").size(), 3u);
}

TEST_F(TranslationTest, CurseForgeSendsNumericIdsAndRecordsTheOthersAsUntranslated) {
  // The entry for 7 was never asked for and must not enter the cache, which is checked below.
  mirror.route("/translate/curseforge", json_reply(R"([{"modid":238222,"translated":"物品管理器"},{"modid":42,"translated":"四十二"},{"modid":7,"translated":"not asked"}])"));
  const TranslationMap got = translate(OtherResourceSource::CurseForge, {"238222", "cf-abc", "042"});
  EXPECT_EQ(bodies("/translate/curseforge"), (std::vector<std::string>{R"({"modids":[238222,42]})"}));
  // The reply's 42 is keyed "42", and the asked id was "042". The text therefore matches no asked
  // id, and "042" is recorded as having no translation.
  EXPECT_EQ(got, (TranslationMap{{"238222", "物品管理器"}}));
  {
    // The block ends this hold on the cache before the next translate call, which uses the same
    // cache.
    LockedTranslationCache cache;
    const CachedTranslation* abc = translation_cache_get(*cache, TranslationPlatform::CurseForge, "cf-abc");
    // A null pointer would mean that the id was never settled. A pointer to an empty optional
    // means it is known to have no translation, and that is what keeps it from being asked again.
    ASSERT_NE(abc, nullptr);
    EXPECT_FALSE(abc->has_value());
    EXPECT_NE(translation_cache_get(*cache, TranslationPlatform::CurseForge, "042"), nullptr);
    EXPECT_EQ(translation_cache_get(*cache, TranslationPlatform::CurseForge, "7"), nullptr);
  }
  EXPECT_EQ(translate(OtherResourceSource::CurseForge, {"cf-abc", "042", "238222"}), got);
  EXPECT_EQ(bodies("/translate/curseforge").size(), 1u);

  // A batch without any numeric id asks nothing and knows there is nothing.
  EXPECT_TRUE(translate(OtherResourceSource::CurseForge, {"cf-x", "cf-y"}).empty());
  EXPECT_EQ(bodies("/translate/curseforge").size(), 1u);
  LockedTranslationCache cache;
  EXPECT_NE(translation_cache_get(*cache, TranslationPlatform::CurseForge, "cf-y"), nullptr);
}

TEST_F(TranslationTest, AFailedBatchLeavesItsIdsToTheNextCallAndTheNextBatchGoesOn) {
  struct Case {
    std::string name;
    Reply reply;
    std::string logged;
  };
  // The reply breaks off after 10 bytes, so the body has to be longer than that.
  Reply cut = json_reply(R"([{"project_id":"x","translated":"long enough to be cut"}])");
  cut.cut_after = 10;
  // 204 is a success status, so the failure shows up when the empty body is parsed, and the log
  // says malformed instead of naming the status.
  Reply empty = status_reply(204);
  const Case cases[] = {
      {"not found", status_reply(404), "returned 404 Not Found"},
      {"no content", empty, "is malformed"},
      {"a null translation", json_reply(R"([{"project_id":"x","translated":null}])"), "is malformed"},
      {"cut short", cut, "unreadable: "},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    std::vector<std::string> ids;
    // Sixty ids make batches of 50 and 10, so ids[55] belongs to the second one. The round number
    // keeps the ids new; ids cached in an earlier round would change the number of calls.
    for (int i = 0; i < 60; ++i) ids.push_back("fail" + std::to_string(round) + "-" + std::to_string(i));
    std::atomic<int> calls = 0;
    // Set anew in each round, because the handler refers to this round's case, ids and counter.
    mirror.route("/translate/modrinth", [&](const RecordedRequest& request) {
      // The first batch fails, the second is answered.
      if (calls++ == 0) return c.reply;
      return modrinth_reply(request, {{ids[55], "fifty-five"}});
    });
    const TranslationMap got = translate(OtherResourceSource::Modrinth, ids);
    EXPECT_EQ(got, (TranslationMap{{ids[55], "fifty-five"}}));
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(warnings("https://mod.mcimirror.top/translate/modrinth " + c.logged).size(), 1u);
    // The failed batch is asked again, the answered one is not.
    (void)translate(OtherResourceSource::Modrinth, ids);
    // The third request carries the 50 ids of the failed batch. The ten of the second batch come
    // from the cache, including the nine without a text.
    EXPECT_EQ(calls.load(), 3);
    // Two cases log the same "is malformed" text, so lines left from an earlier round would break
    // the count of one.
    testing::LogLines::get().clear();
  }
}

TEST_F(TranslationTest, RepliesAreReadInTheirCharset) {
  // "中文" in GBK; an unknown label reads as UTF-8.
  Reply gbk = json_reply("[{\"project_id\":\"gbk-1\",\"translated\":\"\xD6\xD0\xCE\xC4\"}]");
  // Drops whatever headers json_reply set, so that the one with the charset is the sole
  // Content-Type.
  gbk.headers.clear();
  gbk.header("Content-Type", "application/json; charset=gbk");
  mirror.route("/translate/modrinth", gbk);
  // The four GBK bytes come back as six bytes of UTF-8.
  EXPECT_EQ(translate(OtherResourceSource::Modrinth, {"gbk-1"}), (TranslationMap{{"gbk-1", "\xE4\xB8\xAD\xE6\x96\x87"}}));
  // A new id is needed, as gbk-1 is cached by now and would not be requested.
  Reply unknown = json_reply("[{\"project_id\":\"gbk-2\",\"translated\":\"\xE4\xB8\xAD\"}]");
  unknown.headers.clear();
  unknown.header("Content-Type", "application/json; charset=no-such-charset");
  mirror.route("/translate/modrinth", unknown);
  EXPECT_EQ(translate(OtherResourceSource::Modrinth, {"gbk-2"}), (TranslationMap{{"gbk-2", "\xE4\xB8\xAD"}}));
}

}  // namespace
}  // namespace olvex::resource::helpers::translation
