// The CurseForge client against loopback fakes of the official API and the mirror: which
// source is asked in which order, where the API key goes (and where it never goes), what fails
// an attempt and how it is logged, the files page query, and the mirror's limit of four.

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/helpers/curseforge/client.hpp"
#include "resource/helpers/mcim_gate.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "utils/addresses/endpoints.hpp"

namespace olvex::resource::helpers::curseforge {
namespace {

using enum ResourceApiSource;
using instance::platforms::curseforge::CurseForgeDataRes;
using instance::platforms::curseforge::CurseForgeMod;
using test::http::json_reply;
using test::http::Reply;
using test::http::status_reply;

constexpr const char* kMod = R"({"data":{"id":238222,"name":"JEI","slug":"jei"}})";
constexpr const char* kKey = "$2a$10$secret-test-key";

class CurseForgeClientTest : public testing::PlatformFakesTest {
 protected:
  // Runs one Project request to its end and gives back the parsed answer or the error. The order
  // of `sources` is the order in which they are tried; an empty list is allowed and fails without
  // a request.
  utils::Result<CurseForgeDataRes<CurseForgeMod>, utils::OlvexError> project(ResourceSourceOrder sources,
                                                                           std::string id = "238222") {
    return run(curseforge_api_get<CurseForgeDataRes<CurseForgeMod>>(handle(), std::move(sources),
                                                                    ResourceApiEndpoint::Project, std::move(id),
                                                                    PlainPayload{}));
  }

  // Nothing any server received, nor any log line, holds the key.
  void expect_key_only_at_official() {
    // The official fake is left out here, since its requests are the ones that rightly carry the
    // key.
    for (const auto& request : mirror.requests()) {
      EXPECT_FALSE(request.header("x-api-key"));
      EXPECT_EQ(request.target.find(kKey), std::string::npos);
      EXPECT_EQ(request.body.find(kKey), std::string::npos);
      for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find(kKey), std::string::npos) << name;
    }
    // Looks for a part of the key rather than the whole, so a line that holds the key cut at its
    // start is caught too.
    for (const std::string& line : logged()) EXPECT_EQ(line.find("secret-test-key"), std::string::npos) << line;
  }
};

TEST_F(CurseForgeClientTest, AddressesOfEachEndpoint) {
  struct Case {
    ResourceApiSource source;
    ResourceApiEndpoint endpoint;
    std::optional<std::string> id;
    std::string url;  // empty: PARSE_ERROR
  };
  for (const Case& c : std::vector<Case>{
           {Official, ResourceApiEndpoint::Search, std::nullopt, "https://api.curseforge.com/v1/mods/search"},
           {Mcim, ResourceApiEndpoint::Search, "ignored", "https://mod.mcimirror.top/curseforge/v1/mods/search"},
           {Official, ResourceApiEndpoint::Versions, "238222", "https://api.curseforge.com/v1/mods/238222/files"},
           {Mcim, ResourceApiEndpoint::Project, "238222", "https://mod.mcimirror.top/curseforge/v1/mods/238222"},
           {Mcim, ResourceApiEndpoint::FileLookup, std::nullopt, "https://mod.mcimirror.top/curseforge/v1/fingerprints"},
           {Official, ResourceApiEndpoint::Categories, std::nullopt, "https://api.curseforge.com/v1/categories"},
           // An id is one path segment, whatever it holds.
           {Official, ResourceApiEndpoint::Project, "1/../../v2?x=1#f", "https://api.curseforge.com/v1/mods/1%2F..%2F..%2Fv2%3Fx%3D1%23f"},
           {Official, ResourceApiEndpoint::Project, std::nullopt, ""},
           {Mcim, ResourceApiEndpoint::Versions, std::nullopt, ""},
           {Official, ResourceApiEndpoint::Project, "", ""},
           {Official, ResourceApiEndpoint::Versions, "..", ""},
       }) {
    // Search takes no id and ignores one that is given. Project and Versions need one: a missing
    // or empty id, or "..", which would climb a level in the path, is refused with PARSE_ERROR.
    auto url = curseforge_endpoint_url(c.source, c.endpoint, c.id);
    if (c.url.empty()) {
      EXPECT_EQ(url.error().message, "PARSE_ERROR") << c.id.value_or("-");
    } else {
      EXPECT_EQ(url.value(), c.url);
    }
  }
}

TEST_F(CurseForgeClientTest, WithoutAKeyOnlyTheMirrorIsAsked) {
  mirror.route("/curseforge/v1/mods/238222", json_reply(kMod));
  // This route would answer any path, so an empty request list at the end proves that the official
  // API was not asked, rather than asked and failed.
  curseforge.route("*", json_reply(kMod));
  auto got = project({Official, Mcim});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->data.name, "JEI");
  EXPECT_EQ(mirror.requests().at(0).header("accept"), "application/json");
  EXPECT_FALSE(mirror.requests().at(0).header("x-api-key"));
  // With no key the official source is passed over, so no attempt is made and there is no failure
  // to hand back; the same code answers an empty list of sources.
  EXPECT_EQ(project({Official}).error().message, "NO_DOWNLOAD_API");
  EXPECT_EQ(project({}).error().message, "NO_DOWNLOAD_API");
  EXPECT_TRUE(curseforge.requests().empty());
  // Still the one request of the first call: the two calls after it had no source to ask.
  EXPECT_EQ(mirror.requests().size(), 1u);
  EXPECT_TRUE(logged().empty());
}

TEST_F(CurseForgeClientTest, TheKeyGoesToTheOfficialApiAloneAndNeverIntoTheLog) {
  set_key(kKey);
  // The error body repeats the key, so the log check at the end also fails if the text of a failed
  // answer is ever written to the log.
  curseforge.route("/v1/mods/238222", status_reply(500, "Internal Server Error", "key " + std::string(kKey)));
  mirror.route("/curseforge/v1/mods/238222", json_reply(kMod));
  auto got = project({Official, Mcim});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->data.id, 238222u);
  ASSERT_EQ(curseforge.requests().size(), 1u);
  EXPECT_EQ(curseforge.requests()[0].header("x-api-key"), kKey);
  EXPECT_EQ(curseforge.requests()[0].header("accept"), "application/json");
  ASSERT_EQ(mirror.requests().size(), 1u);
  // One failed attempt leaves two warnings, the first with the address and status and the second
  // with the source and error code. The count of all warnings below shows that the mirror's good
  // answer added none.
  EXPECT_EQ(warnings("CurseForge request to https://api.curseforge.com/v1/mods/238222 failed with status 500").size(), 1u);
  EXPECT_EQ(warnings("CurseForge request via Official failed: NETWORK_ERROR").size(), 1u);
  EXPECT_EQ(warnings("[WARN]").size(), 2u);
  expect_key_only_at_official();

  // The mirror first by the strategy: the official API is asked second, with the key.
  set_strategy("mirror");
  // Routing the same path again replaces its reply, so the two sources now swap roles: the mirror
  // fails and the official API answers.
  mirror.route("/curseforge/v1/mods/238222", status_reply(404));
  curseforge.route("/v1/mods/238222", json_reply(kMod));
  got = project(resource_source_order(handle()));
  ASSERT_TRUE(got) << got.error().message;
  // The fakes go on counting from the first half of the test, so two means one new request at
  // each.
  EXPECT_EQ(mirror.requests().size(), 2u);
  EXPECT_EQ(curseforge.requests().size(), 2u);
  EXPECT_EQ(curseforge.requests()[1].header("x-api-key"), kKey);
  EXPECT_EQ(warnings("CurseForge request via Mcim failed: NETWORK_ERROR").size(), 1u);
  expect_key_only_at_official();
}

TEST_F(CurseForgeClientTest, AKeyThatCannotBeAHeaderValueMakesTheRequestUnbuildable) {
  curseforge.route("*", json_reply(kMod));
  // Each key ends in bytes that a header value may not hold: a line break, a NUL or DEL. The NUL
  // is added as a counted string because a plain literal would be cut off at it.
  for (const std::string& key : {std::string(kKey) + "\r\nX-Injected: 1", std::string(kKey) + "\n",
                                std::string(kKey) + std::string(1, '\0') + "x", std::string(kKey) + "\x7F"}) {
    set_key(key);
    EXPECT_EQ(project({Official}).error().message, "NETWORK_ERROR");
  }
  EXPECT_TRUE(curseforge.requests().empty());
  // One warning for each of the four keys. The attempt counts as NETWORK_ERROR although nothing
  // was sent, and the warning must not repeat the header text.
  EXPECT_EQ(warnings("CurseForge request via Official failed: NETWORK_ERROR").size(), 4u);
  EXPECT_TRUE(warnings("X-Injected").empty());
  expect_key_only_at_official();
}

TEST_F(CurseForgeClientTest, EveryBrokenAnswerFailsItsAttemptAndTheNextSourceAnswers) {
  set_key(kKey);
  // The official API answers well in all the cases below, so the result always comes from it and
  // the mirror's failure is seen only in the log.
  curseforge.route("/v1/mods/238222", json_reply(kMod));
  Reply cut = json_reply(R"({"data":{"id":238222,"name":"JEI","slug":"jei"}})");
  cut.cut_after = 10;
  Reply lying = json_reply(R"({"data":{"id":1}})");
  // The body is 17 bytes long and would parse by itself, so it is only the missing rest of the 400
  // declared bytes that must fail it. Closing the connection ends the wait for that rest.
  lying.declared_length = 400;
  lying.close_after = true;
  // 33 << 20 is 34,603,008 bytes, all in one name. The JSON around it is well formed, so the size
  // is what fails the attempt.
  Reply huge = json_reply(R"({"data":{"id":1,"name":")" + std::string(33u << 20, 'a') + R"("}})");
  struct Case {
    const char* what;
    Reply reply;
    const char* code;
  };
  // A bad status, or a redirect that leads back to itself, gives NETWORK_ERROR; an answer whose
  // body cannot be read whole as the expected JSON gives PARSE_ERROR.
  for (const Case& c : std::vector<Case>{
           {"html", status_reply(200, "OK", "<!DOCTYPE html><html><body>Just a moment...</body></html>"), "PARSE_ERROR"},
           {"cut short", cut, "PARSE_ERROR"},
           {"shorter than declared", lying, "PARSE_ERROR"},
           {"over the cap", huge, "PARSE_ERROR"},
           {"wrong type", json_reply(R"({"data":{"id":"238222"}})"), "PARSE_ERROR"},
           {"trailing text", json_reply(std::string(kMod) + " <!-- cached -->"), "PARSE_ERROR"},
           {"two values", json_reply(std::string(kMod) + kMod), "PARSE_ERROR"},
           {"missing data", json_reply(R"({"error":"rate limited"})"), "PARSE_ERROR"},
           {"not found", status_reply(404), "NETWORK_ERROR"},
           {"redirect loop", test::http::redirect_reply(302, "/curseforge/v1/mods/238222"), "NETWORK_ERROR"},
       }) {
    // Each case counts its own warnings, so those of the case before must go first.
    testing::LogLines::get().clear();
    mirror.route("/curseforge/v1/mods/238222", c.reply);
    auto got = project({Mcim, Official});
    ASSERT_TRUE(got) << c.what << ": " << got.error().message;
    EXPECT_EQ(got->data.name, "JEI") << c.what;
    EXPECT_EQ(warnings(std::string("CurseForge request via Mcim failed: ") + c.code).size(), 1u) << c.what;
  }
}

TEST_F(CurseForgeClientTest, WhenEverySourceFailsTheLastFailureIsTheAnswer) {
  set_key(kKey);
  curseforge.route("/v1/mods/238222", status_reply(404));
  mirror.route("/curseforge/v1/mods/238222", json_reply("[]"));
  // The official 404 is a NETWORK_ERROR and the mirror's "[]" a PARSE_ERROR, so swapping the order
  // swaps the code and shows which failure was kept.
  EXPECT_EQ(project({Official, Mcim}).error().message, "PARSE_ERROR");
  EXPECT_EQ(project({Mcim, Official}).error().message, "NETWORK_ERROR");
  mirror.route("/curseforge/v1/mods/238222", status_reply(404));
  EXPECT_EQ(project({Official, Mcim}).error().message, "NETWORK_ERROR");
  // An address that cannot be built ends the request before any source is asked.
  EXPECT_EQ(project({Official, Mcim}, "").error().message, "PARSE_ERROR");
  // Three calls asked both sources, one request each; the fourth, with the empty id, added none.
  EXPECT_EQ(curseforge.requests().size(), 3u);
  EXPECT_EQ(mirror.requests().size(), 3u);
}

TEST_F(CurseForgeClientTest, TheBodyIsReadInTheCharsetItNames) {
  // The name is two Chinese characters in GBK, two bytes each. These bytes are not valid UTF-8, so
  // the name below, three bytes a character, comes out only if the body is converted before it is
  // parsed.
  Reply gbk = json_reply("{\"data\":{\"id\":1,\"name\":\"\xD6\xD0\xCE\xC4\"}}");
  gbk.headers = {{"Content-Type", "application/json; charset=GBK"}};
  mirror.route("/curseforge/v1/mods/1", gbk);
  auto got = project({Mcim}, "1");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->data.name, "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST_F(CurseForgeClientTest, FilesPagesAskWithTheirFilters) {
  struct Case {
    std::string loader;
    std::optional<std::string> game_version;
    std::uint32_t index;
    std::map<std::string, std::string> query;
  };
  // The loader name is matched without regard to case. "All" sends no loader filter, and neither
  // does LiteLoader, whose game version is still sent. The index is an offset in files, not a page
  // number: 50 starts the second page of 50.
  for (const Case& c : std::vector<Case>{
           {"All", std::nullopt, 0, {{"index", "0"}, {"pageSize", "50"}}},
           {"NeoForge", std::nullopt, 50, {{"index", "50"}, {"pageSize", "50"}, {"modLoaderType", "6"}}},
           {"LiteLoader", "1.12.2", 0, {{"index", "0"}, {"pageSize", "50"}, {"gameVersion", "1.12.2"}}},
           {"all", std::nullopt, 0, {{"index", "0"}, {"pageSize", "50"}}},
           {"LEGACYFORGE", "1.7.10", 0, {{"index", "0"}, {"pageSize", "50"}, {"gameVersion", "1.7.10"}, {"modLoaderType", "1"}}},
           {"fabric", std::nullopt, 0, {{"index", "0"}, {"pageSize", "50"}, {"modLoaderType", "4"}}},
           {"Quilt", std::nullopt, 0, {{"index", "0"}, {"pageSize", "50"}, {"modLoaderType", "5"}}},
       }) {
    EXPECT_EQ(curseforge_files_query(c.loader, {c.game_version, c.index}), c.query) << c.loader;
  }

  mirror.route("/curseforge/v1/mods/238222/files",
               json_reply(R"({"data":[{"id":3},{"id":2}],"pagination":{"index":0,"pageSize":50,"totalCount":2}})"));
  auto files = run(fetch_curseforge_mod_files(handle(), {Official, Mcim}, "238222", "NeoForge",
                                              {std::string("1.20.1 & more"), 0}));
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].id, 3u);
  const std::string target = mirror.requests().at(0).target;
  // The space becomes "+" and the "&" becomes "%26"; a bare "&" would end the value and start
  // another parameter.
  EXPECT_NE(target.find("gameVersion=1.20.1+%26+more"), std::string::npos) << target;
  EXPECT_NE(target.find("modLoaderType=6"), std::string::npos) << target;
  EXPECT_NE(target.find("pageSize=50"), std::string::npos) << target;
}

TEST_F(CurseForgeClientTest, TheMirrorSeesFourRequestsAtMostAdmittedInArrivalOrder) {
  // The k-th request to reach the mirror is answered once `released` is at least k.
  struct Gauge {
    // Guards every field below, which the mirror's handlers and the test's own thread share.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> arrivals;
    int released = 0;
    int in_flight = 0;
    int most = 0;
  };
  auto gauge = std::make_shared<Gauge>();
  // A failed assertion must not leave the mirror's handlers waiting forever.
  struct ReleaseAll {
    // The destructor also runs when an ASSERT returns early. 1 << 20 is far above the eight
    // arrivals expected, so every waiting handler passes its test.
    std::shared_ptr<Gauge> gauge;
    ~ReleaseAll() {
      std::lock_guard lock(gauge->mutex);
      gauge->released = 1 << 20;
      gauge->changed.notify_all();
    }
  } release_all{gauge};
  mirror.route("*", [gauge](const test::http::RecordedRequest& request) {
    std::unique_lock lock(gauge->mutex);
    gauge->arrivals.push_back(request.path);
    // Read under the same lock as the push, so each handler gets its own number: the first arrival
    // is 1.
    const int k = static_cast<int>(gauge->arrivals.size());
    gauge->most = std::max(gauge->most, ++gauge->in_flight);
    gauge->changed.notify_all();
    // The wait gives up the mutex while it sleeps, which lets further requests arrive and be
    // counted.
    gauge->changed.wait(lock, [&] { return gauge->released >= k; });
    --gauge->in_flight;
    return json_reply(R"({"data":{"id":1}})");
  });
  const auto arrived = [&] {
    std::lock_guard lock(gauge->mutex);
    return gauge->arrivals.size();
  };

  std::vector<runtime::JoinHandle<utils::Result<CurseForgeDataRes<CurseForgeMod>, utils::OlvexError>>> requests;
  // Starting the requests one at a time fixes the order in which they reach the gate; started
  // together, they could queue in any order and the arrivals could not be compared with a list.
  for (int id = 1; id <= 8; ++id) {
    requests.push_back(shell_runtime().spawn(curseforge_api_get<CurseForgeDataRes<CurseForgeMod>>(
        handle(), {Official, Mcim}, ResourceApiEndpoint::Project, std::to_string(id), PlainPayload{})));
    // Each is at the mirror, or queued at the gate, before the next one starts.
    ASSERT_TRUE(test::eventually([&] {
      // Requests 1 to 4 must arrive; from the fifth on they must queue, so for id 6 the gate shows
      // two waiters. The gate is shared, so this count relies on nobody else waiting there.
      return id <= 4 ? arrived() == static_cast<std::size_t>(id)
                     : mcim_semaphore().waiters() == static_cast<std::size_t>(id - 4);
    })) << id;
  }
  // Letting the k-th request finish frees one place for the next in the queue: after k = 1 there
  // are five arrivals, after k = 4 all eight. From k = 5 on the queue is empty, so there is no
  // arrival to wait for.
  for (int k = 1; k <= 8; ++k) {
    {
      std::lock_guard lock(gauge->mutex);
      gauge->released = k;
      gauge->changed.notify_all();
    }
    if (k <= 4) {
      ASSERT_TRUE(test::eventually([&] { return arrived() == static_cast<std::size_t>(4 + k); })) << k;
    }
  }
  for (auto& request : requests) {
    auto joined = std::move(request).wait();
    ASSERT_TRUE(joined);
    EXPECT_TRUE(*joined);
  }
  // Declared after release_all, so this lock is freed before that destructor takes the same mutex;
  // the other way round the test would hang.
  std::lock_guard lock(gauge->mutex);
  EXPECT_EQ(gauge->arrivals,
            (std::vector<std::string>{"/curseforge/v1/mods/1", "/curseforge/v1/mods/2", "/curseforge/v1/mods/3",
                                      "/curseforge/v1/mods/4", "/curseforge/v1/mods/5", "/curseforge/v1/mods/6",
                                      "/curseforge/v1/mods/7", "/curseforge/v1/mods/8"}));
  // Exactly four: more would break the limit, and fewer would mean that the requests never ran
  // side by side.
  EXPECT_EQ(gauge->most, 4);
}

TEST(CurseForgeRequestTextsTest, TheModsBodyInTheOrderOfItsCaller) {
  struct Case {
    std::vector<std::uint64_t> ids;
    ModsBodyOrder order;
    std::string body;
  };
  // The bodies are compared as text, so the order of the members counts. Ids keep the caller's
  // order and repeats, and an empty list is still written as [].
  const Case cases[] = {
      {{7, 3}, ModsBodyOrder::IdsFirst, R"({"modIds":[7,3],"filterPcOnly":false})"},
      {{7, 3}, ModsBodyOrder::Alphabetical, R"({"filterPcOnly":false,"modIds":[7,3]})"},
      {{5, 5}, ModsBodyOrder::Alphabetical, R"({"filterPcOnly":false,"modIds":[5,5]})"},
      {{}, ModsBodyOrder::IdsFirst, R"({"modIds":[],"filterPcOnly":false})"},
      {{}, ModsBodyOrder::Alphabetical, R"({"filterPcOnly":false,"modIds":[]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(curseforge_mods_body(c.ids, c.order), c.body);
}

TEST(CurseForgeRequestTextsTest, TheCdnAddressKeepsTheNameOneSegment) {
  // The file id 4567012 is split into its thousands, 4567, and the remainder, 12, which is written
  // without its leading zero.
  const std::string cdn = "https://" + utils::addresses::endpoints().curseforge_cdn_host + "/files/4567/12/";
  // Each byte outside the unreserved characters is escaped, so "/" cannot start a new segment. "."
  // and ".." have a meaning of their own in a path and an empty name leaves no file, so they give
  // no address, while "..." is an ordinary name. The literal with the accented letter is split
  // because the "d" after \xB4 would be read as another hex digit.
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"My Mod 1.0.jar", cdn + "My%20Mod%201.0.jar"},
      {"M\xC3\xB4" "d~_-.jar", cdn + "M%C3%B4d~_-.jar"},
      {"a+b/c.jar", cdn + "a%2Bb%2Fc.jar"},
      {"...", cdn + "..."},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, address] : rows) EXPECT_EQ(curseforge_cdn_url(4567012, name), address) << name;
}

TEST(CurseForgeApiKeyTest, TheVariableIsReadOnce) {
  replace_curseforge_api_key_for_tests(std::nullopt);
  const std::string first = curseforge_api_key();
  // Built from the first reading, so the new value differs from it whatever the environment held
  // before, and a second reading of the variable would show.
  const std::map<std::string, std::optional<std::string>> values = {{std::string(kApiKeyVariable), first + "-changed"}};
  test::ScopedEnvironment changed(values);
  EXPECT_EQ(curseforge_api_key(), first);

  EXPECT_EQ(api_key_from_variable(nullptr), "");
  EXPECT_EQ(api_key_from_variable(""), "");
  // A lone \xE9 is not valid UTF-8, so the value counts as no key; the same letter written as
  // \xC3\xA9 is valid and is kept unchanged.
  EXPECT_EQ(api_key_from_variable("caf\xE9"), "");
  EXPECT_EQ(api_key_from_variable("k\xC3\xA9y"), "k\xC3\xA9y");
}

}  // namespace
}  // namespace olvex::resource::helpers::curseforge
