// The files an archive names but does not carry: recorded at once when their SHA-1 and size are
// known, else fetched once into the instance's archive file cache through a fake download, at
// most 8 at a time, reused by later listings, and a failing fetch ending the listing.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "instance/modpack_update/remote/archive_listing.hpp"
#include "instance/modpack_update/sources/archive_download_fakes.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

namespace fs = std::filesystem;
using helpers::modpack::ModpackDownloadItem;
using testing::download_item;
using testing::FakeDownloads;

// Computes the expected digest from bytes the test holds itself, so a key in the listing is
// checked against the file's content and not against anything the listing reported.
std::string sha1_of(std::string_view bytes) {
  utils::Sha1Stream sha1;
  sha1.update(bytes);
  return sha1.finish_hex();
}

// Returns the file byte for byte. A file that cannot be opened reads as an empty string, so a
// missing cache file shows up as a failed comparison and not as an exception.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ArchiveListingTest, KnownFilesAreRecordedAndOthersFetchedOnce) {
  test::TempDir dir;
  const fs::path instance = dir.path() / "instance";
  FakeDownloads fakes;
  auto runtime = runtime::Runtime::create().value();
  // Given in capitals on purpose: the key recorded for this file is expected in lower case.
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
  // One entry for each way through the listing: "a" has both SHA-1 and size and needs no fetch;
  // "b" has a size but no SHA-1, which is not enough; "c" has neither; "b-again" repeats b's URL
  // under another path; "x" has its destination outside the instance.
  const std::vector<ModpackDownloadItem> downloads = {
      download_item(instance, "https://cdn.test/a.jar", "mods/a.jar", upper, 10),
      download_item(instance, "https://cdn.test/b.jar", "mods/b.jar", std::nullopt, 99),
      download_item(instance, "https://cdn.test/c.jar", "mods/c.jar", std::nullopt, std::nullopt),
      download_item(instance, "https://cdn.test/b.jar", "mods/b-again.jar", std::nullopt, std::nullopt),
      download_item(dir.path() / "elsewhere", "https://cdn.test/x.jar", "x.jar", std::nullopt, std::nullopt),
  };
  auto first = runtime->block_on(resolve_archive_downloads(downloads, instance, fakes.downloader())).value();
  ASSERT_TRUE(first) << first.error().message;
  // Five entries go in and four come out: the one whose destination lies outside the instance
  // folder is left out without failing the listing.
  ASSERT_EQ(first->size(), 4u);
  const StoredRemoteFile& recorded = (*first)[0];
  EXPECT_EQ(recorded.path, "mods/a.jar");
  EXPECT_EQ(recorded.key.sha1, "abcdef0123456789abcdef0123456789abcdef01");
  EXPECT_EQ(recorded.key.size, 10u);
  // A file recorded at once keeps its download as the source, so its bytes can still be fetched
  // later.
  EXPECT_EQ(std::get<StoredFileSource::Download>(recorded.source.value).param, downloads[0].download);

  std::set<std::string> fetched_paths;
  // Index 0 is the file recorded without a fetch. The paths of the rest are gathered in a set, so
  // the test does not depend on their order.
  for (std::size_t i = 1; i < first->size(); ++i) {
    const StoredRemoteFile& file = (*first)[i];
    fetched_paths.insert(file.path);
    const auto& cached = std::get<StoredFileSource::Cached>(file.source.value);
    const std::string content = read(cached.path);
    EXPECT_EQ(file.key.sha1, sha1_of(content));
    // The declared size is not kept: the cache file's length is.
    EXPECT_EQ(file.key.size, content.size());
  }
  EXPECT_EQ(fetched_paths, (std::set<std::string>{"mods/b.jar", "mods/c.jar", "mods/b-again.jar"}));
  // Three fetches for two distinct URLs: b.jar is asked for once per path, because the cache file
  // is chosen by URL and path together.
  EXPECT_EQ(fakes.asked.size(), 3u);
  EXPECT_NE(archive_file_cache_path(instance, "https://cdn.test/b.jar", "mods/b.jar"),
            archive_file_cache_path(instance, "https://cdn.test/b.jar", "mods/b-again.jar"));

  // A second listing finds every fetched file by its hash; a file edited by hand is still taken
  // when its entry names no SHA-1.
  std::ofstream(archive_file_cache_path(instance, "https://cdn.test/c.jar", "mods/c.jar")) << "edited";
  // Forgets the three fetches of the first listing, so that the check below sees only what the
  // second one asks for.
  fakes.asked.clear();
  auto second = runtime->block_on(resolve_archive_downloads(downloads, instance, fakes.downloader())).value();
  ASSERT_TRUE(second);
  EXPECT_TRUE(fakes.asked.empty());
  for (const StoredRemoteFile& file : *second) {
    if (file.path == "mods/c.jar") {
      // The hash is taken from the cache file as it stands now, not remembered from the first
      // fetch.
      EXPECT_EQ(file.key.sha1, sha1_of("edited"));
    }
  }
}

// The entry has a SHA-1 but no size, so it cannot be recorded at once and the cache file is looked
// at. "stale" does not hash to the expected value, which forces one fetch.
TEST(ArchiveListingTest, ACacheFileOfOtherContentIsFetchedAgainWhenTheShaIsKnown) {
  test::TempDir dir;
  const fs::path instance = dir.path() / "instance";
  FakeDownloads fakes;
  auto runtime = runtime::Runtime::create().value();
  const std::string url = "https://cdn.test/d.jar";
  // The fake download serves "content of " followed by the URL, so the digest of its reply can be
  // worked out before anything is fetched.
  const std::string sha1 = sha1_of("content of " + url);
  const fs::path cache = archive_file_cache_path(instance, url, "mods/d.jar");
  // No listing has run yet in this instance, so the cache folder has to be made by hand before
  // files are planted in it.
  fs::create_directories(cache.parent_path());
  std::ofstream(cache) << "stale";
  // A partial file a killed download left behind.
  const fs::path leftover = fs::path(cache.string() + ".0123456789abcdef0123456789abcdef.part");
  std::ofstream(leftover) << "half";
  auto files =
      runtime->block_on(resolve_archive_downloads({download_item(instance, url, "mods/d.jar", sha1, std::nullopt)}, instance,
                                                  fakes.downloader()))
          .value();
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(fakes.asked.size(), 1u);
  EXPECT_EQ((*files)[0].key.sha1, sha1);
  EXPECT_EQ(read(cache), "content of " + url);
  EXPECT_FALSE(fs::exists(leftover));
  // Covers the temporary file of this fetch as well as the planted one: neither may remain beside
  // the finished cache file.
  for (const auto& entry : fs::directory_iterator(cache.parent_path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
  }
}

TEST(ArchiveListingTest, AtMostEightFetchesAtOnceAndTheFirstFailureEndsTheListing) {
  test::TempDir dir;
  const fs::path instance = dir.path() / "instance";
  FakeDownloads fakes;
  fakes.expected_total = 20;
  auto runtime = runtime::Runtime::create().value();
  std::vector<ModpackDownloadItem> downloads;
  for (int i = 0; i < 20; ++i) {
    downloads.push_back(download_item(instance, "https://cdn.test/" + std::to_string(i) + ".jar",
                             "mods/" + std::to_string(i) + ".jar", std::nullopt, std::nullopt));
  }
  auto all = runtime->block_on(resolve_archive_downloads(downloads, instance, fakes.downloader())).value();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 20u);
  // An exact figure, so it fails both when the limit is exceeded and when the fetches run with
  // less overlap than allowed.
  EXPECT_EQ(fakes.most_in_flight.load(), 8);

  // A fresh instance with one refused URL: the listing fails with the download's text, and what
  // was fetched stays cached for the next listing.
  const fs::path other = dir.path() / "other";
  // Moves each destination under the new instance, keeping its relative part, as in
  // "instance/mods/0.jar" to "other/mods/0.jar". Left as they were, the entries would lie outside
  // `other` and be dropped like "x.jar" in the first test.
  for (ModpackDownloadItem& d : downloads) d.download.dest = other / d.download.dest.path().lexically_relative(instance);
  FakeDownloads failing;
  failing.refused = {"https://cdn.test/0.jar"};
  auto failed = runtime->block_on(resolve_archive_downloads(downloads, other, failing.downloader())).value();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "HTTP status client error (404 Not Found) for url (https://cdn.test/0.jar)");
  EXPECT_FALSE(fs::exists(archive_file_cache_path(other, "https://cdn.test/0.jar", "mods/0.jar")));
  EXPECT_TRUE(fs::exists(archive_file_cache_path(other, "https://cdn.test/1.jar", "mods/1.jar")));
  // Proves that the failure stops the queue: some of the 20 URLs are never asked for.
  EXPECT_LT(failing.asked.size(), 20u);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
