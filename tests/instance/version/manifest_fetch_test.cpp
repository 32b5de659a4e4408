// The manifest fetch over loopback sources: source order, skipped and fatal answers, the cache
// it rewrites, and the two list commands' lookup.

#include <gtest/gtest.h>

#include "instance/version/manifest_fetch.hpp"
#include "instance/version/version_commands.hpp"
#include "network_test_support.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::version {
namespace {

using tasks::net::SourceType;
using test::http::json_reply;
using test::http::status_reply;

// The fetch asks each source for this path on its own origin, so one constant serves both the
// official and the mirror server.
constexpr const char* kManifestPath = "/mc/game/version_manifest.json";

// Builds a manifest that differs only in ids and release times: every entry gets the type
// "snapshot" and the same `time`. The strings are spliced in without escaping, so a quote or
// backslash in an argument would break the JSON. The `latest` block is fixed and need not name a
// listed entry.
std::string manifest_of(std::initializer_list<std::pair<const char*, const char*>> entries) {
  std::string text = R"({"latest":{"release":"1.20.1","snapshot":"23w31a"},"versions":[)";
  bool first = true;
  for (const auto& [id, release_time] : entries) {
    // The comma goes before every entry but the first, so an empty list still gives a valid
    // `"versions":[]`.
    if (!first) text += ",";
    first = false;
    text += std::string(R"({"id":")") + id + R"(","type":"snapshot","url":"https://example.invalid/)" + id +
            R"(.json","time":"2023-08-01T00:00:00+00:00","releaseTime":")" + release_time + R"("})";
  }
  return text + "]}";
}

// The three folders are fixed children of one root and none of these calls creates them.
// `cache_text` spells out the same "cache" child by hand, so the two must change together.
class CacheFolder : public utils::AppDirectories {
 public:
  explicit CacheFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}
  utils::Result<std::filesystem::path, std::string> app_data_dir() const override { return dir_ / "data"; }
  utils::Result<std::filesystem::path, std::string> app_cache_dir() const override { return dir_ / "cache"; }
  utils::Result<std::filesystem::path, std::string> resource_dir() const override { return dir_ / "res"; }

 private:
  std::filesystem::path dir_;
};

class ManifestFetchTest : public ::testing::Test {
 protected:
  // Blocks until the coroutine has finished, so a test can look at the cache file and the servers'
  // recorded requests right after the call.
  utils::Result<GameVersionList, utils::OlvexError> fetch(tasks::net::SourcePriority order) {
    return rt.run(get_game_version_manifest(rt.client(), std::move(order), dirs));
  }
  std::string cache_text() { return utils::read_file(dir.path() / "cache" / "game_versions.txt").value_or("<none>"); }

  // Declaration order matters here. `dirs` is built from `dir.path()`, so `dir` has to come first,
  // and `rt` comes last so that the client and runtime are destroyed while the loopback servers
  // still exist.
  testing::TempDir dir;
  CacheFolder dirs{dir.path()};
  testing::LoopbackSources sources;
  testing::RuntimeWithClient rt;
};

TEST_F(ManifestFetchTest, FirstSourceThatAnswersWins) {
  sources.official.route(kManifestPath, json_reply(manifest_of({{"23w31a", "2023-08-01T00:00:00+00:00"},
                                                                {"1.20.1", "2023-06-12T13:25:51+00:00"},
                                                                {"23w13a_or_b", "2023-04-01T10:00:00+00:00"}})));
  auto list = fetch({SourceType::Official, SourceType::BMCLAPIMirror});
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], (GameClientResourceInfo{"23w31a", "snapshot", "2023-08-01T00:00:00+00:00",
                                                 "https://example.invalid/23w31a.json"}));
  // The entry was served as "snapshot"; its release date of 1 April turns the type into
  // "april_fools".
  EXPECT_EQ((*list)[2].game_type, "april_fools");
  EXPECT_EQ(sources.mirror.requests().size(), 0u);
  // The list keeps the served order, newest first, while the cache holds the ids reversed, oldest
  // first, with no newline at the end.
  EXPECT_EQ(cache_text(), "23w13a_or_b\n1.20.1\n23w31a");
  const auto requests = sources.official.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
}

TEST_F(ManifestFetchTest, UnreachableOrRefusingSourcesArePassed) {
  sources.mirror.route(kManifestPath, json_reply(manifest_of({{"1.20.1", "2023-06-12T13:25:51+00:00"}})));
  // Points the official host at a port with no listener, so the first source fails at connecting
  // and the mirror is asked next.
  sources.official_unreachable();
  auto list = fetch({SourceType::Official, SourceType::BMCLAPIMirror});
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(list->front().id, "1.20.1");

  sources.official.route(kManifestPath, status_reply(404, {}, "not here"));
  sources.mirror.route(kManifestPath, status_reply(503));
  // With one source that refuses, or with no source at all, the order runs out without an answer,
  // and both end in the same error.
  EXPECT_EQ(fetch({SourceType::BMCLAPIMirror}).error().message, "NETWORK_ERROR");
  EXPECT_EQ(fetch({}).error().message, "NETWORK_ERROR");
  // The failed fetches left the last good list in place.
  EXPECT_EQ(cache_text(), "1.20.1");
}

TEST_F(ManifestFetchTest, BadBodyFromAnAnsweringSourceEndsTheFetch) {
  // The HTML page counts as an answer, so the fetch stops at the parse error even though the
  // mirror has a good manifest ready.
  test::http::Reply page;
  page.body = "<html>maintenance</html>";
  sources.official.route(kManifestPath, page);
  sources.mirror.route(kManifestPath, json_reply(manifest_of({{"1.20.1", "2023-06-12T13:25:51+00:00"}})));
  EXPECT_EQ(fetch({SourceType::Official, SourceType::BMCLAPIMirror}).error().message, "PARSE_ERROR");
  EXPECT_EQ(sources.mirror.requests().size(), 0u);
  // The cache is written only from a list that parsed, so no file has appeared.
  EXPECT_EQ(cache_text(), "<none>");

  // A v2 manifest's entries carry keys a v1 entry does not have.
  sources.official.route(kManifestPath, json_reply(test::read_data_file("mojang/version_manifest_v2.json")));
  EXPECT_EQ(fetch({SourceType::Official}).error().message, "PARSE_ERROR");
}

TEST_F(ManifestFetchTest, LookupOfOneVersion) {
  // "1.20.1" is listed twice on purpose: the lookup returns the first match, so the release time
  // "duplicate" must not show up.
  sources.official.route(kManifestPath, json_reply(manifest_of({{"1.20.1", "2023-06-12T13:25:51+00:00"},
                                                                {"1.20", "2023-06-02T08:36:17+00:00"},
                                                                {"1.20.1", "duplicate"}})));
  auto list = fetch({SourceType::Official});
  ASSERT_TRUE(list);
  EXPECT_EQ(find_game_version(*list, "1.20.1").value().release_time, "2023-06-12T13:25:51+00:00");
  EXPECT_EQ(find_game_version(*list, "1.20").value().id, "1.20");
  // Ids are compared whole and exactly: a trailing space or an extra suffix is enough to miss.
  for (const char* missing : {"1.19", "1.20.1 ", "1.20.1-pre1"}) {
    EXPECT_EQ(find_game_version(*list, missing).error().message, "CLIENT_VERSION_NOT_FOUND") << missing;
  }
  // Case counts too: the list holds "Rd-132211", and asking for "rd-132211" finds nothing.
  auto upper = manifest_of({{"Rd-132211", "2009-05-13T20:11:00+00:00"}});
  sources.official.route(kManifestPath, json_reply(upper));
  auto cased = fetch({SourceType::Official}).value();
  EXPECT_EQ(find_game_version(cased, "rd-132211").error().message, "CLIENT_VERSION_NOT_FOUND");
}

TEST_F(ManifestFetchTest, ConfiguredOrderAndPoisonedConfiguration) {
  // Each source serves a different id, so the first id in the result tells which one was asked
  // first.
  sources.mirror.route(kManifestPath, json_reply(manifest_of({{"from-mirror", "2023-06-12T13:25:51+00:00"}})));
  sources.official.route(kManifestPath, json_reply(manifest_of({{"from-official", "2023-06-12T13:25:51+00:00"}})));
  launcher_config::ManagedLauncherConfig config;
  {
    // The guard is dropped at the end of this block, before the command runs, because the command
    // takes the same lock to read the strategy.
    auto locked = config.lock().value();
    locked->download.source.strategy = "mirror";
  }
  auto list = rt.run(game_version_list_from_config(config, rt.client(), dirs));
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(list->front().id, "from-mirror");
  {
    auto locked = config.lock().value();
    locked->download.source.strategy = "official";
  }
  EXPECT_EQ(rt.run(game_version_list_from_config(config, rt.client(), dirs)).value().front().id, "from-official");

  // Once poisoned, the lock can't be taken, and the command hands back the lock's own text instead
  // of a code such as "NETWORK_ERROR".
  config.lock().value().poison();
  EXPECT_EQ(rt.run(game_version_list_from_config(config, rt.client(), dirs)).error().message,
            "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace olvex::instance::version
