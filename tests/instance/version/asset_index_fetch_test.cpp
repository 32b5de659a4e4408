// The asset index fetch over loopback sources and the checks of the objects on disk.

#include <gtest/gtest.h>

#include <fstream>

#include "instance/version/asset_index_fetch.hpp"
#include "instance/version/asset_objects.hpp"
#include "network_test_support.hpp"
#include "support/test_data.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::version {
namespace {

using tasks::net::SourceType;
using test::http::json_reply;
using test::http::status_reply;

// Runs the asset index fetch against two loopback servers, one official and one mirror, and checks
// the download tasks it returns and the files it leaves in a temporary directory. The fixture
// builds index text from short strings and their real SHA-1 values, so a test can put an object on
// disk and know whether it should still be listed. A typical test puts an index on disk or routes
// one on a server, calls fetch and compares the file names of the destinations. Folders and
// request counts belong to one fixture, so a second fetch in a test sees what the first one left
// behind.
constexpr const char* kSha1 = "a21e1ded7ac04e4ba4ad0c2d7a3c2eaea5b0b9a1";

class AssetIndexFetchTest : public ::testing::Test {
 protected:
  // Makes only the assets folder. The indexes and objects folders appear when a test, a helper or
  // the fetch makes them, so a test of a missing index starts without either.
  void SetUp() override { std::filesystem::create_directories(assets()); }

  std::filesystem::path assets() const { return dir.path() / "assets"; }
  // Objects lie in a folder named by the first two digits of their hash: "a21e..." is at
  // objects/a2/a21e...
  std::filesystem::path object_path(const std::string& hash) const { return assets() / "objects" / hash.substr(0, 2) / hash; }

  // An index of the contents (name -> content); the hashes are those of the contents.
  std::string index_text(const std::vector<std::pair<std::string, std::string>>& named) {
    AssetIndex index;
    for (const auto& [name, content] : named) {
      // A name given twice keeps the last content. Two names with equal content get equal hashes,
      // which SharedObjectsGiveOneDownload builds on.
      index.objects.insert_or_assign(name, AssetIndexItem{sha1_of(content), static_cast<std::int64_t>(content.size())});
    }
    return codec::encode_compact(index).value();
  }
  // Gets the hash by writing the content to a scratch file and hashing that file. Each call
  // overwrites the same file, which lies beside assets and so never counts as an object.
  std::string sha1_of(const std::string& content) {
    const auto scratch = dir.path() / "scratch";
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns a string.
    EXPECT_TRUE(utils::write_file_atomically(scratch, content));
    return tasks::net::file_sha1_hex(scratch).value();
  }
  // Stores an object under the hash of the content. A non-empty second argument replaces the bytes
  // but not the name, which gives a damaged object; an empty one means the content itself.
  void place_object(const std::string& content, const std::string& as = {}) {
    const std::string hash = sha1_of(content);
    std::filesystem::create_directories(object_path(hash).parent_path());
    ASSERT_TRUE(utils::write_file_atomically(object_path(hash), as.empty() ? content : as));
  }

  // The record's own address lies under /own/, apart from the packages and mirror paths, so the
  // requests to each of the three can be counted separately.
  AssetIndexInfo info(std::string id = "1.12") const {
    return AssetIndexInfo{std::move(id), kSha1, 100, 200, sources.official.url("/own/1.12.json")};
  }

  // Runs the fetch to its end on the test runtime and returns its result. The waits between
  // attempts go to the fixture's sleeper, where the retry test reads them.
  utils::Result<std::vector<tasks::PTaskParam>, utils::OlvexError> fetch(AssetIndexInfo record, bool verify,
                                                                        tasks::net::SourcePriority order = {
                                                                            SourceType::Official,
                                                                            SourceType::BMCLAPIMirror}) {
    AssetFetchOptions options;
    options.json.sleeper = &sleeper;
    options.parallelism = 3;
    return rt.run(asset_index_fetch(rt.client(), std::move(order), assets(), std::move(record), verify, options));
  }

  // The file name of a destination is the object's hash, so the result compares directly with
  // sha1_of. Order is kept, which means the tests also fix the order of the tasks. The params must
  // all be downloads.
  static std::vector<std::string> destinations(const std::vector<tasks::PTaskParam>& params) {
    std::vector<std::string> out;
    for (const auto& p : params) out.push_back(p.download()->dest().path().filename().string());
    return out;
  }

  // Members are destroyed in reverse order, so the runtime goes first, before the sleeper, the
  // servers and the directory that its work uses.
  testing::TempDir dir;
  testing::LoopbackSources sources;
  testing::NoWaitSleeper sleeper;
  testing::RuntimeWithClient rt;
};

TEST_F(AssetIndexFetchTest, MissingIndexIsFetchedSavedAndItsObjectsListed) {
  const std::vector<std::pair<std::string, std::string>> named = {
      {"icons/icon_16x16.png", "sixteen"}, {"lang/en_us.json", "english"}, {"sounds/a.ogg", "present"}};
  // Cutting the opening brace off the index text lets another member go in front: {"objects":...}
  // becomes {"virtual":false,"objects":...}.
  const std::string served = R"({"virtual":false,)" + index_text(named).substr(1);
  sources.official.route(std::string("/v1/packages/") + kSha1 + "/1.12.json", json_reply(served));
  // Of the three objects only this one is on disk before the fetch, so the other two are expected,
  // in the order of the index.
  place_object("present");

  auto params = fetch(info(), false);
  ASSERT_TRUE(params) << params.error().message;
  EXPECT_EQ(destinations(*params), (std::vector<std::string>{sha1_of("sixteen"), sha1_of("english")}));

  // The saved index: pretty, "objects" alone.
  const std::string saved = utils::read_file(assets() / "indexes" / "1.12.json").value();
  // The expected text is made by decoding the served index and encoding it again, because the file
  // holds the record written anew and not the bytes of the reply.
  AssetIndex expected;
  ASSERT_TRUE(codec::decode_text(served, expected));
  EXPECT_EQ(saved, codec::encode_pretty(expected).value());
  EXPECT_EQ(saved.find("virtual"), std::string::npos);

  // One descriptor in full: official object address first, the mirror's as fallback.
  const std::string hash = sha1_of("sixteen");
  const std::string object = hash.substr(0, 2) + "/" + hash;
  // Comparing the whole text also fixes the key order and the members written as null. The path
  // goes in unescaped, so it must hold no character that JSON escapes.
  EXPECT_EQ(codec::encode_compact((*params)[0]).value(),
            R"({"taskType":"download","src":")" + sources.official.url("/" + object) + R"(","dest":")" +
                object_path(hash).string() + R"(","filename":null,"sha1":")" + hash +
                R"(","customHeaders":null,"transferOptions":{"fallbackSources":[")" +
                sources.mirror.url("/assets/" + object) +
                R"("],"retryPolicy":{"strategy":"resumable","maxAttempts":10}}})");
}

TEST_F(AssetIndexFetchTest, ExistingIndexIsUsedUnchangedAndUnhashed) {
  std::filesystem::create_directories(assets() / "indexes");
  // An index that belongs to some other sha1: it is used all the same.
  const std::string on_disk = index_text({{"a", "alpha"}});
  ASSERT_TRUE(utils::write_file_atomically(assets() / "indexes" / "1.12.json", on_disk));
  auto params = fetch(info(), false);
  ASSERT_TRUE(params) << params.error().message;
  EXPECT_EQ(destinations(*params), std::vector<std::string>{sha1_of("alpha")});
  // Neither server was asked, although the object is missing: the fetch only describes the object
  // downloads and does not start them.
  EXPECT_TRUE(sources.official.requests().empty());
  EXPECT_TRUE(sources.mirror.requests().empty());
  // The file is still compact. Had the fetch saved it again, it would now have the pretty layout
  // that the previous test expects.
  EXPECT_EQ(utils::read_file(assets() / "indexes" / "1.12.json").value(), on_disk);

  // With the one object in place the same call succeeds with an empty list, so having nothing to
  // do is not an error.
  place_object("alpha");
  EXPECT_TRUE(fetch(info(), false).value().empty());
}

TEST_F(AssetIndexFetchTest, UnreadableIndexOnDiskIsReportedAndKept) {
  std::filesystem::create_directories(assets() / "indexes");
  // The four texts fail in different ways: no JSON at all, an array where a map is needed, an
  // empty file, and a valid index followed by more text. All must give the same error code.
  for (const std::string bad : {"not json", R"({"objects":[]})", "", "{\"objects\":{}} trailing"}) {
    ASSERT_TRUE(utils::write_file_atomically(assets() / "indexes" / "1.12.json", bad));
    EXPECT_EQ(fetch(info(), false).error().message, "ASSET_INDEX_PARSE_ERROR") << bad;
    EXPECT_EQ(utils::read_file(assets() / "indexes" / "1.12.json").value(), bad);
  }
  // The file has to go first, since a directory cannot be made under a name that is taken. The
  // directory then counts as an index that is present but cannot be read, so it is reported and
  // not replaced by a download.
  std::filesystem::remove(assets() / "indexes" / "1.12.json");
  std::filesystem::create_directory(assets() / "indexes" / "1.12.json");
  EXPECT_EQ(fetch(info(), false).error().message, "ASSET_INDEX_PARSE_ERROR");
  EXPECT_TRUE(sources.official.requests().empty());
}

TEST_F(AssetIndexFetchTest, CandidatesTakeTurnsUntilTheAttemptsAreSpent) {
  // Both servers fail every path, with different statuses, so neither a 500 nor a 404 ends the
  // round early.
  sources.official.route("*", status_reply(500));
  sources.mirror.route("*", status_reply(404));
  auto failed = fetch(info(), false);
  ASSERT_FALSE(failed);
  // The last attempt went to the packages address again.
  EXPECT_NE(failed.error().message.find("/v1/packages/"), std::string::npos) << failed.error().message;
  EXPECT_FALSE(std::filesystem::exists(assets() / "indexes" / "1.12.json"));
  // Ten attempts have nine waits between them. The wait grows by one each time and stays at 5 from
  // the fifth on.
  EXPECT_EQ(sleeper.waits(), (std::vector<long>{1, 2, 3, 4, 5, 5, 5, 5, 5}));

  const std::string packages = std::string("/v1/packages/") + kSha1 + "/1.12.json";
  // Three addresses in turn over ten attempts: packages gets attempts 1, 4, 7 and 10, the mirror
  // 2, 5 and 8, and the record's own address 3, 6 and 9. Hence 4, 3 and 3.
  EXPECT_EQ(sources.official.request_count(packages), 4u);
  EXPECT_EQ(sources.official.request_count("/own/1.12.json"), 3u);
  EXPECT_EQ(sources.mirror.request_count("/assets/indexes/1.12.json"), 3u);

  // Sources come in the order given, and the record's own address comes after them. Swapping the
  // sources below puts the mirror in front.
  auto candidates = asset_index_candidates(info(), {SourceType::Official, SourceType::BMCLAPIMirror}).value();
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].text(), sources.official.url(packages));
  EXPECT_EQ(candidates[1].text(), sources.mirror.url("/assets/indexes/1.12.json"));
  EXPECT_EQ(candidates[2].text(), sources.official.url("/own/1.12.json"));
  auto mirror_first = asset_index_candidates(info(), {SourceType::BMCLAPIMirror, SourceType::Official}).value();
  EXPECT_EQ(mirror_first[0].text(), sources.mirror.url("/assets/indexes/1.12.json"));
}

TEST_F(AssetIndexFetchTest, CandidateRules) {
  AssetIndexInfo same = info();
  same.url = sources.official.url(std::string("/v1/packages/") + kSha1 + "/1.12.json");
  // The record's address equals the packages address here, and equal candidates are kept once.
  EXPECT_EQ(asset_index_candidates(same, {SourceType::Official}).value().size(), 1u);
  // With no sources at all the record's own address is still a candidate.
  EXPECT_EQ(asset_index_candidates(same, {}).value().size(), 1u);
  AssetIndexInfo broken = info();
  // One malformed address fails the whole list, even though the official packages address could
  // still be built.
  broken.url = "not a url";
  EXPECT_EQ(asset_index_candidates(broken, {SourceType::Official}).error().message, "NETWORK_ERROR");
}

TEST_F(AssetIndexFetchTest, VerifyHashesPresentObjects) {
  std::filesystem::create_directories(assets() / "indexes");
  ASSERT_TRUE(utils::write_file_atomically(assets() / "indexes" / "1.12.json",
                                           index_text({{"good", "good bytes"}, {"bad", "bad bytes"}})));
  place_object("good bytes");
  // The damaged file has the right name and the wrong bytes. Without verify its presence is enough
  // and nothing is listed; with verify its hash differs and it alone is downloaded again.
  place_object("bad bytes", "damaged");
  EXPECT_TRUE(fetch(info(), false).value().empty());
  EXPECT_EQ(destinations(fetch(info(), true).value()), std::vector<std::string>{sha1_of("bad bytes")});
}

// Real indexes name one object under several names: it is described once.
TEST_F(AssetIndexFetchTest, SharedObjectsGiveOneDownload) {
  std::filesystem::create_directories(assets() / "indexes");
  ASSERT_TRUE(utils::write_file_atomically(
      assets() / "indexes" / "1.12.json", index_text({{"a", "same"}, {"b", "other"}, {"c", "same"}, {"d", "same"}})));
  // Four names lead to two hashes, listed in the order in which each first appears: "same" from a,
  // then "other" from b.
  EXPECT_EQ(destinations(fetch(info(), false).value()), (std::vector<std::string>{sha1_of("same"), sha1_of("other")}));
}

TEST_F(AssetIndexFetchTest, UnsafeNamesAreRefused) {
  // The id becomes part of a file name, so separators, ".." and an empty id are refused before any
  // request is made. The message repeats the id as given.
  for (const char* id : {"../escape", "a/b", "..", ""}) {
    EXPECT_EQ(fetch(info(id), false).error().message, "unsafe asset index id: " + std::string(id)) << id;
  }
  EXPECT_TRUE(sources.official.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.json"));

  std::filesystem::create_directories(assets() / "indexes");
  ASSERT_TRUE(utils::write_file_atomically(
      assets() / "indexes" / "1.12.json",
      R"({"objects":{"ok":{"hash":"5b66fbf4330bc6bbc8651a9dbe51df9901480b66"},"evil":{"hash":"../../../../../../outside"},"x":{"hash":"a"}}})"));
  // A bad hash fails the whole fetch: the valid entry "ok" gives no task, and the message quotes
  // the hash of "evil".
  EXPECT_EQ(fetch(info(), false).error().message, "invalid asset object hash: ../../../../../../outside");
  // On POSIX systems "objects/.." exists only if objects does, so this shows that no objects
  // folder was made.
  EXPECT_FALSE(std::filesystem::exists(assets() / "objects" / ".."));
}

TEST_F(AssetIndexFetchTest, RealIndexAllPresentYieldsNothing) {
  // The real index's hashes are its own; give every object a file of the right name.
  AssetIndex index;
  ASSERT_TRUE(codec::decode_text(test::read_data_file("mojang/asset_index_1.12.json"), index));
  std::filesystem::create_directories(assets() / "indexes");
  ASSERT_TRUE(utils::write_file_atomically(assets() / "indexes" / "1.12.json", codec::encode_pretty(index).value()));
  for (const auto& hash : distinct_object_hashes(index)) {
    std::filesystem::create_directories(object_path(hash).parent_path());
    // The temporary stream closes at the end of the statement, so the byte is on disk before the
    // fetch looks. It is the wrong content for the hash, which the verify run below relies on.
    std::ofstream(object_path(hash)) << "x";
  }
  EXPECT_TRUE(fetch(info(), false).value().empty());
  const auto damaged = fetch(info(), true).value();
  // With verify every object counts as damaged and is listed once per distinct hash. That is fewer
  // than the names in the index, because some names share an object.
  EXPECT_EQ(damaged.size(), distinct_object_hashes(index).size());
  EXPECT_LT(damaged.size(), index.objects.size());
}

}  // namespace
}  // namespace olvex::instance::version
