// The listing and manifest of a remote pack archive: served by the listing cache without a
// request, otherwise read by ranges from archives that Python's zipfile wrote, with the
// manifest candidates in order, the manifest size limit checked before its data is read, and
// the cache written only when it can give the same manifest back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/range_pack_fixture.hpp"
#include "instance/modpack_update/workspace/listing_cache.hpp"
#include "instance/modpack_update/workspace/preview_fetch.hpp"
#include "support/http/test_server.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using apply::testing::LogLines;
using modpack_update::ListingCache;
using testing::kCurseForgeManifest;
using testing::kModrinthIndex;
using testing::parsed_entry;
using testing::python_zip;
using testing::ZipItem;

// Forty hex digits, the length of a SHA-1, and not worked out from the archives served here. key()
// and the direct cache reads must share this value, or they would ask for different records.
const std::string kArchiveSha1(40, 'c');

class RemoteArchiveListingTest : public testing::RangePackTest {
 protected:
  // The temporary folder belongs to the base class and is built first, so the instance folder can
  // be made inside it here.
  RemoteArchiveListingTest() { fs::create_directories(instance()); }

  fs::path instance() const { return dir.path() / "instance"; }
  // The path is spelt out here instead of being asked from the cache code: "v2" gives
  // .olvex-update/remote/v2.listing.json. The tests use it only to check that no file is there, so
  // it must follow any change of the writer's path, or those checks would pass without looking at
  // the right place.
  fs::path cache_file(const std::string& version = "v2") const {
    return instance() / ".olvex-update" / "remote" / (version + ".listing.json");
  }
  ListingCacheKey key(const std::string& version = "v2") const {
    return ListingCacheKey{instance(), OriginPlatform::Curseforge, version, kArchiveSha1};
  }
  // Serving again puts the new archive under the same path, which lets one test go through several
  // archives. The bytes are kept in archive_ so that a test can compare the reported length with
  // the real one.
  void serve(const std::vector<ZipItem>& items) {
    archive_ = python_zip(dir.path() / "zip", items);
    server.route("/pack.zip", test::http::static_file(archive_));
  }
  // Without a cached argument the archive is read even when a cache file lies on disk, since this
  // helper never loads one itself. The range source is a local handed over by reference, so the
  // call has to be run to its end before this returns.
  utils::Result<ArchiveListing, std::string> list(std::optional<ListingCache> cached = std::nullopt,
                                                  const std::string& version = "v2") {
    auto http = source("/pack.zip");
    return run(remote_archive_listing(handle(), std::move(cached), http, key(version)));
  }

  std::string archive_;
};

TEST_F(RemoteArchiveListingTest, ReadsTheFirstCandidateThatParsesAndCachesIt) {
  struct Case {
    const char* what;
    std::vector<ZipItem> items;
    std::string used;  // the entry the manifest came from, or the error
  };
  // A candidate is passed over when it is missing or does not parse, and the error comes only when
  // both are used up. The last case shows that the whole entry name counts: a manifest below
  // overrides/ is no candidate.
  const std::vector<Case> cases = {
      {"both parse", {{"manifest.json", kCurseForgeManifest}, {"modrinth.index.json", kModrinthIndex}}, "manifest.json"},
      {"manifest.json is no CurseForge manifest",
       {{"overrides/a.txt", "a"}, {"manifest.json", R"({"name":"x"})"}, {"modrinth.index.json", kModrinthIndex}},
       "modrinth.index.json"},
      {"only the index, stored", {{"modrinth.index.json", kModrinthIndex, false}}, "modrinth.index.json"},
      {"neither parses", {{"manifest.json", "{}"}, {"modrinth.index.json", "{}"}}, "MODPACK_MANIFEST_PARSE_ERROR"},
      {"neither present", {{"overrides/manifest.json", kCurseForgeManifest}}, "MODPACK_MANIFEST_PARSE_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one version id, so a cache file left by a case that succeeds would break the
    // check for no file in a case that fails.
    fs::remove_all(instance() / ".olvex-update");
    serve(c.items);
    auto listed = list();
    // rfind with position 0 matches only at the start, so this asks whether the expected text is
    // an error code and not an entry name.
    if (c.used.rfind("MODPACK_", 0) == 0) {
      ASSERT_FALSE(listed);
      EXPECT_EQ(listed.error(), c.used);
      EXPECT_FALSE(fs::exists(cache_file()));
      continue;
    }
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(parsed_entry(listed->manifest), c.used);
    // Stops the test on a wrong count, because the loop below indexes both lists by the items
    // served.
    ASSERT_EQ(listed->listing.entries.size(), c.items.size());
    EXPECT_EQ(listed->listing.total_len, archive_.size());
    for (std::size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(listed->listing.entries[i].name, c.items[i].name);

    const auto cached = modpack_update::read_listing_cache(instance(), OriginPlatform::Curseforge, "v2", kArchiveSha1);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->listing, listed->listing);
    EXPECT_EQ(cached->manifest_entry, c.used);
    // The cache must hold the exact text of the entry that was used, not a rewritten form of it
    // and not the text of the candidate that was passed over.
    for (const ZipItem& item : c.items) {
      if (item.name == c.used) {
        EXPECT_EQ(cached->manifest, item.content);
      }
    }
  }
}

TEST_F(RemoteArchiveListingTest, AUsableCacheAnswersWithoutARequest) {
  serve({{"manifest.json", kCurseForgeManifest}, {"overrides/a.txt", "a"}, {"overrides/b.txt", "b"}});
  auto first = list();
  ASSERT_TRUE(first) << first.error();
  // The count after a full read is the baseline for the cached call; were it zero, an unchanged
  // count would prove nothing.
  const std::size_t requests = server.requests().size();
  EXPECT_GT(requests, 0u);

  // Drops what the first call logged, so the single line expected below can only come from the
  // second.
  LogLines::get().clear();
  auto again = list(modpack_update::read_listing_cache(instance(), OriginPlatform::Curseforge, "v2", kArchiveSha1));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_EQ(again->listing, first->listing);
  EXPECT_EQ(parsed_entry(again->manifest), "manifest.json");
  EXPECT_EQ(LogLines::get().with("modpack preview range: listing of 3 entries from the cache").size(), 1u);

  // A cached manifest that no longer parses is read again from the archive, and replaced.
  auto spoilt = modpack_update::read_listing_cache(instance(), OriginPlatform::Curseforge, "v2", kArchiveSha1);
  ASSERT_TRUE(spoilt);
  // Still valid JSON, but no manifest. The listing in the record stays good, so the manifest alone
  // makes the call go back to the archive.
  spoilt->manifest = "{}";
  ASSERT_TRUE(modpack_update::write_listing_cache(instance(), *spoilt));
  auto reread = list(modpack_update::read_listing_cache(instance(), OriginPlatform::Curseforge, "v2", kArchiveSha1));
  ASSERT_TRUE(reread) << reread.error();
  EXPECT_GT(server.requests().size(), requests);
  EXPECT_EQ(modpack_update::read_listing_cache(instance(), OriginPlatform::Curseforge, "v2", kArchiveSha1)->manifest,
            kCurseForgeManifest);
}

TEST_F(RemoteArchiveListingTest, AManifestOverTheLimitIsRefusedBeforeItsDataIsRead) {
  // The big stored entry behind it keeps the manifest's data out of the archive's tail.
  serve({{"manifest.json", std::string(kManifestEntryLimit + 1, ' ')},
         {"overrides/noise.bin", test::http::pattern_bytes(500'000), false}});
  auto listed = list();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "manifest.json is larger than 33554432 bytes");
  // Only the length probe reaches the front of the archive, where the manifest lies.
  for (const auto& [first, last] : ranges_asked("/pack.zip")) {
    // A last byte of 0 is the one-byte probe 0-0; any other range must start beyond byte 300,000.
    // The run of spaces deflates to some tens of kilobytes, so the manifest's data ends far below
    // that mark, while the 500,000 stored bytes after it carry the archive's tail well past it.
    EXPECT_TRUE(last == 0 || first > 300'000) << first << "-" << last;
  }
  EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(RemoteArchiveListingTest, AManifestThatIsNotUtf8IsUsedButNotCached) {
  // The bytes 0xff and 0xfe never occur in UTF-8. The manifest type beside them is still readable,
  // so the preview succeeds, but a text record could not give these bytes back unchanged.
  serve({{"manifest.json", std::string(R"({"manifestType":"minecraftModpack","name":")") + "\xff\xfe" + "\"}"}});
  auto listed = list();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(parsed_entry(listed->manifest), "manifest.json");
  EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(RemoteArchiveListingTest, AVersionIdThatNamesNoFileKeepsTheCacheOutOfIt) {
  serve({{"manifest.json", kCurseForgeManifest}});
  // Platform, archive hash and manifest are all ones a lookup would accept, so only the version id
  // can be the reason for turning this record away.
  ListingCache planted;
  planted.platform = OriginPlatform::Curseforge;
  planted.version_id = "..";
  planted.archive_sha1 = kArchiveSha1;
  planted.manifest_entry = "manifest.json";
  planted.manifest = kCurseForgeManifest;
  // A parent step, both kinds of separator, an empty name and a Windows device name: none can
  // serve as a plain file name on every platform.
  for (const char* version : {"..", "a/b", "a\\b", "", "CON"}) {
    SCOPED_TRACE(version);
    // The requests of the pass before would otherwise satisfy the check that the archive was
    // really asked.
    server.clear_requests();
    planted.version_id = version;
    auto listed = list(planted, version);
    ASSERT_TRUE(listed) << listed.error();
    // The planted listing is empty; the archive's has the manifest.
    EXPECT_EQ(listed->listing.entries.size(), 1u);
    EXPECT_FALSE(server.requests().empty());
  }
  EXPECT_FALSE(fs::exists(instance() / ".olvex-update"));
  // With an empty id only the suffix would remain as the file name, so that name is looked for
  // above the instance as well.
  EXPECT_FALSE(fs::exists(dir.path() / ".listing.json"));
}

TEST_F(RemoteArchiveListingTest, ACacheThatCannotBeWrittenIsOnlyWarned) {
  serve({{"manifest.json", kCurseForgeManifest}});
  fs::create_directories(instance() / ".olvex-update");
  // The unnamed stream is closed at the end of this statement, so a plain file already blocks the
  // folder's name when the listing is fetched.
  std::ofstream(instance() / ".olvex-update" / "remote") << "a file in the folder's place";
  LogLines::get().clear();
  auto listed = list();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(LogLines::get().with("cannot write modpack listing cache: ").size(), 1u);
}

TEST_F(RemoteArchiveListingTest, AFailedRangeReadEndsTheCallWithItsText) {
  serve({{"manifest.json", kCurseForgeManifest}});
  // Takes the place of the archive just served, so the very first request is answered with 404.
  server.route("/pack.zip", test::http::status_reply(404));
  auto listed = list();
  ASSERT_FALSE(listed);
  EXPECT_NE(listed.error().find("404"), std::string::npos) << listed.error();
}

}  // namespace
}  // namespace olvex::instance::modpack_update
