// The resolution of a CurseForge pack's files against the loopback mirror: the cache read,
// served and written back, the items (folder by class, CDN addresses, keys, optional marks),
// the names and addresses refused, the summary line, and what a failure leaves behind.

#include <fstream>
#include <regex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "resource/helpers/curseforge/client.hpp"
#include "resource/helpers/modpack/curseforge_cache.hpp"
#include "resource/helpers/modpack/curseforge_files.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

namespace asio = boost::asio;
using enum resource::helpers::ResourceApiSource;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;

// Finishes without suspending, so waits that the resolution asks of its sleeper take no test time.
class NoWait final : public runtime::Sleeper {
 public:
  asio::awaitable<void> sleep(runtime::Duration) override { co_return; }
};

// Takes the text between the first "[" and the first "]" and collects its digit runs, so [987,999]
// gives "987" and "999". Order and repeats are kept. The body has to hold a flat array of numbers,
// with no earlier bracket.
std::vector<std::string> ids_in(const std::string& body) {
  std::vector<std::string> out;
  const auto open = body.find('[');
  const std::string list = body.substr(open + 1, body.find(']') - open - 1);
  std::regex number("[0-9]+");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), number); it != std::sregex_iterator(); ++it) {
    out.push_back(it->str());
  }
  return out;
}

class CurseForgeFilesTest : public resource::helpers::testing::PlatformFakesTest {
 protected:
  CurseForgeFilesTest() {
    // Answers in the order asked and leaves out ids that files does not hold. An unknown file
    // therefore gives a shorter list with a success status, not an error.
    mirror.route("/curseforge/v1/mods/files", [this](const RecordedRequest& request) {
      std::string data;
      for (const std::string& id : ids_in(request.body)) {
        const auto found = files.find(id);
        if (found == files.end()) continue;
        data += (data.empty() ? "" : ",") + found->second;
      }
      return json_reply(R"({"data":[)" + data + "]}");
    });
    // An unknown project is still returned, but without a classId: asking for 1 and 2 gives
    // {"id":1} and {"id":2,"classId":6945}. This is how project 1 exercises the folder used when
    // no class is known.
    mirror.route("/curseforge/v1/mods", [this](const RecordedRequest& request) {
      std::string data;
      for (const std::string& id : ids_in(request.body)) {
        const auto found = classes.find(id);
        data += (data.empty() ? "" : ",") + std::string(R"({"id":)") + id +
                (found == classes.end() ? "" : R"(,"classId":)" + found->second) + "}";
      }
      return json_reply(R"({"data":[)" + data + "]}");
    });
    // The three records differ in their address: absent, given and empty. The handlers read both
    // maps at request time, so a test may change an entry before it resolves.
    files["987"] = R"({"id":987,"modId":1,"fileName":"My Mod+1.jar","fileLength":5,"hashes":[{"value":"s987","algo":1}]})";
    files["999"] = R"({"id":999,"fileName":"pack.zip","downloadUrl":"https://files.example/pack.zip"})";
    files["50"] = R"({"id":50,"fileName":"shader.zip","downloadUrl":""})";
    classes["2"] = "6945";
    classes["3"] = "6552";
  }

  // Without a cache path the resolution neither reads nor writes a cache file. The sleeper is a
  // borrowed pointer to a fixture member, so the result must not be used beyond the test.
  CurseForgeResolution resolution(bool with_cache = true) {
    CurseForgeResolution out;
    out.target = dir.path() / "game";
    if (with_cache) out.cache_path = cache_path;
    out.sleeper = &no_wait;
    return out;
  }
  utils::Result<std::vector<ModpackDownloadItem>, std::string> resolve(std::vector<CurseForgeFiles> entries,
                                                                       CurseForgeResolution how) {
    // The API object lives on this stack frame while the coroutine uses it, which works because
    // run() hands back the finished result before the frame ends.
    HttpCurseForgeModpackApi api({Official, Mcim}, handle().state<tasks::net::ApiClient>().client);
    return run(resolve_curseforge_items(api, std::move(entries), std::move(how)));
  }
  static std::vector<std::string> summaries() { return warnings("CurseForge modpack metadata: "); }
  // Counts everything the mirror has recorded since the fixture was built, so a later step has to
  // compare with an earlier count.
  std::size_t api_requests() const { return mirror.requests().size(); }

  test::TempDir dir{"olvex-cf-files"};
  // Relies on dir being declared above it.
  std::filesystem::path cache_path = dir.path() / "data" / "curseforge_file_meta.json";
  NoWait no_wait;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> classes;
};

TEST_F(CurseForgeFilesTest, ColdResolutionBuildsItemsAndFillsTheCache) {
  // An entry is project, file and whether it is required. File 987 is listed twice on purpose: the
  // items keep the order and the repeat, while the fetch and the cache work on distinct files.
  auto items = resolve({{1, 987, true}, {2, 999, false}, {3, 50, true}, {1, 987, true}}, resolution());
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 4u);
  const ModpackDownloadItem& mod = (*items)[0];
  // The record has no address, so one is built from the id and the name: 987 / 1000 = 0 and 987 %
  // 1000 = 987 give "0/987". The name is percent-encoded here, with the space as %20 and the plus
  // as %2B, while the name on disk stays raw.
  EXPECT_EQ(mod.download.src.text(), "https://edge.forgecdn.net/files/0/987/My%20Mod%2B1.jar");
  EXPECT_EQ(mod.download.dest, dir.path() / "game" / "mods" / "My Mod+1.jar");
  EXPECT_EQ(mod.download.filename, "My Mod+1.jar");
  // Taken from the hash whose algo is 1.
  EXPECT_EQ(mod.download.sha1, "s987");
  EXPECT_TRUE(mod.download.transfer_options.fallback_sources.empty());
  EXPECT_EQ(mod.size, 5u);
  // The key carries the project id, not the file id.
  EXPECT_EQ(mod.key, "curseforge:1");
  EXPECT_FALSE(mod.optional);
  // Project 2 has class 6945, which leads to the datapacks folder; below, class 6552 of project 3
  // leads to shaderpacks.
  EXPECT_EQ((*items)[1].download.dest, dir.path() / "game" / "datapacks" / "pack.zip");
  EXPECT_EQ((*items)[1].download.src.text(), "https://files.example/pack.zip");
  EXPECT_TRUE((*items)[1].optional);
  // An empty address in the record counts as none, so the CDN address is built: 50 / 1000 = 0,
  // remainder 50.
  EXPECT_EQ((*items)[2].download.src.text(), "https://edge.forgecdn.net/files/0/50/shader.zip");
  EXPECT_EQ((*items)[2].download.dest, dir.path() / "game" / "shaderpacks" / "shader.zip");
  EXPECT_EQ((*items)[3], (*items)[0]);
  // One request for all the files and one for all the projects, however many entries there are.
  EXPECT_EQ(api_requests(), 2u);
  EXPECT_EQ(load_curseforge_meta_cache(cache_path).size(), 3u);
  ASSERT_EQ(summaries().size(), 1u);
  EXPECT_NE(summaries()[0].find("4 files, 0 from cache, 2 requests"), std::string::npos) << summaries()[0];

  // Again, all from the cache: no request and nothing written.
  const std::string before = utils::read_file(cache_path).value();
  // Moving the time back an hour makes a rewrite show even where the file system keeps coarse
  // times. The stamp is read back afterwards because the stored value may be rounded.
  std::filesystem::last_write_time(cache_path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  const auto stamp = std::filesystem::last_write_time(cache_path);
  resource::helpers::testing::LogLines::get().clear();
  auto again = resolve({{1, 987, true}, {2, 999, false}, {1, 987, true}}, resolution());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[0], (*items)[0]);
  EXPECT_EQ(api_requests(), 2u);
  // A run made up of hits writes nothing, so the last_used times in the file also stay as they
  // were.
  EXPECT_EQ(std::filesystem::last_write_time(cache_path), stamp);
  EXPECT_EQ(utils::read_file(cache_path).value(), before);
  // The two counts differ in kind: the three files are the entries of the pack, repeat included,
  // and the two from the cache are distinct files.
  EXPECT_NE(summaries().back().find("3 files, 2 from cache, 0 requests"), std::string::npos) << summaries().back();
}

TEST_F(CurseForgeFilesTest, EmptyPacksAndNoCacheFolder) {
  // An empty pack succeeds without asking the network or creating a cache file, yet it still logs
  // its summary.
  auto none = resolve({}, resolution());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(std::filesystem::exists(cache_path));
  EXPECT_NE(summaries().back().find("0 files, 0 from cache, 0 requests"), std::string::npos);

  auto uncached = resolve({{1, 987, true}}, resolution(false));
  ASSERT_TRUE(uncached);
  EXPECT_FALSE(std::filesystem::exists(cache_path));
  EXPECT_NE(summaries().back().find("1 files, 0 from cache, 2 requests"), std::string::npos);
}

TEST_F(CurseForgeFilesTest, ACachedFileOfAnotherProjectIsFetchedAgain) {
  // The entry has the right file id but belongs to project 77, while the pack asks for project 1.
  // The id alone does not make a hit: the file is fetched and the entry overwritten.
  ASSERT_TRUE(store_curseforge_meta_cache(cache_path, {{987, CurseForgeFileMeta{77, 12, std::nullopt, "old.jar", 1, std::nullopt}}},
                                          {}, utils::system_file_ops(), 1));
  auto items = resolve({{1, 987, true}}, resolution());
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0].download.filename, "My Mod+1.jar");
  EXPECT_EQ(load_curseforge_meta_cache(cache_path).at(987).meta.project_id, 1u);
}

TEST_F(CurseForgeFilesTest, UnsafeNamesAndAddressesAreRefused) {
  // These names step out of the folder with either separator, are just "..", carry a drive prefix
  // or hold a control character. The last two records have a plain name, so it is their address
  // that is refused: one has a file scheme and the other does not parse.
  for (const char* record : {
           R"({"id":5,"fileName":"..\\evil.jar"})",
           R"({"id":5,"fileName":"../evil.jar"})",
           R"({"id":5,"fileName":".."})",
           R"({"id":5,"fileName":"C:evil.jar"})",
           R"({"id":5,"fileName":"a\u0001.jar"})",
           R"({"id":5,"fileName":"a.jar","downloadUrl":"file:///etc/passwd"})",
           R"({"id":5,"fileName":"a.jar","downloadUrl":"not a url"})",
       }) {
    files["5"] = record;
    auto items = resolve({{1, 5, true}}, resolution(false));
    ASSERT_FALSE(items) << record;
    EXPECT_EQ(items.error(), "INVALID_SOURCE_PATH") << record;
  }
  // The same name from the cache file.
  ASSERT_TRUE(store_curseforge_meta_cache(cache_path, {{6, CurseForgeFileMeta{1, 6, std::nullopt, "..\\evil.jar", 1, std::nullopt}}},
                                          {}, utils::system_file_ops(), 1));
  // The cached entry matches project 1, so no request is made and the refusal comes from the
  // cached name itself. The check therefore has to cover metadata from both origins.
  const std::size_t asked = api_requests();
  auto cached = resolve({{1, 6, true}}, resolution());
  EXPECT_EQ(cached.error(), "INVALID_SOURCE_PATH");
  EXPECT_EQ(api_requests(), asked);
}

TEST_F(CurseForgeFilesTest, AFileWithoutAnAddressGetsTheCdnsOrNone) {
  // File 4567012 splits into 4567 and 12: the remainder is written as a number, so its leading
  // zero is dropped. The characters ~ _ - . stay as they are, and ô becomes its two UTF-8 bytes,
  // %C3%B4. The names "." and ".." have no usable address and fail the resolution.
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {R"("My Mod 1.0.jar")", "https://edge.forgecdn.net/files/4567/12/My%20Mod%201.0.jar"},
      {R"("M\u00f4d~_-.jar")", "https://edge.forgecdn.net/files/4567/12/M%C3%B4d~_-.jar"},
      {R"(".")", std::nullopt},
      {R"("..")", std::nullopt},
  };
  for (const auto& [name, address] : rows) {
    SCOPED_TRACE(name);
    // The name in the table already includes its JSON quotes, so none are added here.
    files["4567012"] = R"({"id":4567012,"fileName":)" + name + "}";
    auto items = resolve({{1, 4567012, true}}, resolution(false));
    if (!address) {
      ASSERT_FALSE(items);
      EXPECT_EQ(items.error(), "INVALID_SOURCE_PATH");
      continue;
    }
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ((*items)[0].download.src.text(), *address);
  }
}

TEST_F(CurseForgeFilesTest, AFailedSingleRequestWritesNoCache) {
  // File 404 is not in the map, so the list reply leaves it out and the resolution asks for it
  // alone at this route. That failure ends the whole resolution: file 987, though it was found, is
  // not cached, and no summary is logged.
  mirror.route("/curseforge/v1/mods/1/files/404", test::http::status_reply(404));
  auto items = resolve({{1, 987, true}, {1, 404, true}}, resolution());
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error(), "NETWORK_ERROR");
  EXPECT_FALSE(std::filesystem::exists(cache_path));
  EXPECT_TRUE(summaries().empty());
}

TEST_F(CurseForgeFilesTest, AFailedStoreOnlyLogs) {
  ASSERT_TRUE(utils::create_dir_all(dir.path()));
  // A regular file in the place of the folder makes the store fail. The cache is a convenience, so
  // the items are still returned and the failure is just logged.
  std::ofstream(dir.path() / "data") << "a file where the folder should be";
  auto items = resolve({{1, 987, true}}, resolution());
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(warnings("Failed to store CurseForge metadata cache: ").size(), 1u);
}

// Takes the API by reference, so the caller has to keep it alive until both resolutions are done.
asio::awaitable<std::pair<bool, bool>> two_at_once(const HttpCurseForgeModpackApi& api, CurseForgeResolution a,
                                                   CurseForgeResolution b) {
  auto executor = co_await asio::this_coro::executor;
  // With deferred, neither coroutine starts until the group is awaited; then both are launched on
  // the same executor.
  auto group = asio::experimental::make_parallel_group(
      asio::co_spawn(executor, resolve_curseforge_items(api, {{1, 987, true}}, std::move(a)), asio::deferred),
      asio::co_spawn(executor, resolve_curseforge_items(api, {{2, 999, true}}, std::move(b)), asio::deferred));
  // A resolution counts as successful when it ended without an exception and its result holds a
  // value; checking just one of the two would hide the other kind of failure.
  auto [order, e1, r1, e2, r2] = co_await group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  co_return std::pair<bool, bool>{!e1 && r1.has_value(), !e2 && r2.has_value()};
}

TEST_F(CurseForgeFilesTest, TwoResolutionsAtOnceKeepBothEntries) {
  HttpCurseForgeModpackApi api({Mcim}, handle().state<tasks::net::ApiClient>().client);
  // Both resolutions write to the same cache path. Whichever store comes last has to merge with
  // the file on disk; if it wrote just its own entry, the id of the other would be lost.
  auto [first, second] = run(two_at_once(api, resolution(), resolution()));
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  const CurseForgeMetaCache cache = load_curseforge_meta_cache(cache_path);
  EXPECT_TRUE(cache.contains(987));
  EXPECT_TRUE(cache.contains(999));
}

// 999 is the largest id with a first part of 0, and 4567890 splits into 4567 and 890. The é is
// encoded byte by byte from UTF-8, giving %C3%A9.
TEST(CurseForgeFolderTest, CdnNames) {
  EXPECT_EQ(curseforge::curseforge_cdn_url(999, "a~b_c-d.e"), "https://edge.forgecdn.net/files/0/999/a~b_c-d.e");
  EXPECT_EQ(curseforge::curseforge_cdn_url(4567890, "é"), "https://edge.forgecdn.net/files/4567/890/%C3%A9");
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
