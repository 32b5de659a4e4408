// The listing cache: its compact layout, the conditions under which a stored listing is used
// (as a table), damage, keys that name no file, and a write stopped at each step.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "instance/modpack_update/workspace/listing_cache.hpp"
#include "step_faults.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

// The letters in this digest matter: its upper-case spelling is a different string, which the
// table below expects to be refused.
const std::string kSha1 = "0123456789abcdef0123456789abcdef01234567";
const std::string kOtherSha1 = "fedcba9876543210fedcba9876543210fedcba98";

// Calls with the same id build equal records, so a test can compare what it reads with a fresh
// sample instead of keeping the one it wrote. The schema stays at its default, which the layout
// test expects to be written as 1.
ListingCache sample(std::string version_id = "v1") {
  ListingCache record;
  record.platform = OriginPlatform::Curseforge;
  record.version_id = std::move(version_id);
  record.archive_sha1 = kSha1;
  record.listing.total_len = 1234;
  record.listing.directory_offset = 1000;
  tasks::download::ZipEntry entry;
  entry.name = "manifest.json";
  entry.size = 42;
  entry.compressed_size = 40;
  entry.method = 8;
  record.listing.entries = {entry};
  record.manifest_entry = "manifest.json";
  // The quotes and the line break force the writer to escape, so the round trip also covers text
  // that cannot be copied into JSON as it is.
  record.manifest = "{\"name\": \"Pack\"}\n";
  return record;
}

// The path is spelled out here instead of asking listing_cache_path, so a change of folder or
// suffix in the code makes these tests fail. For "v1" it ends in
// .olvex-update/remote/v1.listing.json.
fs::path cache_file(const fs::path& instance, const std::string& version_id) {
  return instance / ".olvex-update" / "remote" / (version_id + ".listing.json");
}

TEST(ListingCacheTest, IsWrittenCompactlyInKeyOrderAndReadBack) {
  test::TempDir dir;
  ASSERT_TRUE(write_listing_cache(dir.path(), sample()));
  const std::string text = utils::read_file(cache_file(dir.path(), "v1")).value();
  // A search backwards from position 0 can only match at the start, so a result of 0 means the
  // text begins with exactly these keys in this order.
  EXPECT_EQ(text.rfind(R"({"schema":1,"platform":"curseforge","versionId":"v1","archiveSha1":")" + kSha1 +
                           R"(","listing":{"totalLen":1234,"directoryOffset":1000,"entries":[{"name":"manifest.json")",
                       0),
            0U)
      << text;
  EXPECT_NE(text.find(R"(]},"manifestEntry":"manifest.json","manifest":"{\"name\": \"Pack\"}\n"})"), std::string::npos)
      << text;
  // The manifest's own line break must appear as a backslash and an n, so a raw one would mean
  // indented output or missing escaping.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(read_listing_cache(dir.path(), OriginPlatform::Curseforge, "v1", kSha1), sample());
}

TEST(ListingCacheTest, AStoredListingIsUsedOnlyForItsPlatformVersionArchiveAndSchema) {
  struct Case {
    const char* name;
    // Runs after the sample has been written and before the read, so each case starts from a valid
    // file and spoils one thing.
    std::function<void(const fs::path& instance)> change;
    OriginPlatform platform;
    std::string version_id;
    std::string sha1;
    bool used;
  };
  auto rewrite = [](std::function<void(ListingCache&)> edit) {
    return [edit](const fs::path& instance) {
      ListingCache record = sample();
      edit(record);
      // Written under the file name of "v1" whatever the record says.
      ListingCache named = record;
      // The file name comes from the record's version id, so the id is put back for the write and
      // the edited one is patched into the text afterwards. With "v9" the result is
      // v1.listing.json holding "versionId":"v9".
      named.version_id = "v1";
      ASSERT_TRUE(write_listing_cache(instance, named));
      std::string text = utils::read_file(cache_file(instance, "v1")).value();
      if (record.version_id != "v1") text.replace(text.find("\"v1\""), 4, "\"" + record.version_id + "\"");
      std::ofstream(cache_file(instance, "v1"), std::ios::binary | std::ios::trunc) << text;
    };
  };
  auto replace_file = [](std::string text) {
    return [text](const fs::path& instance) {
      std::ofstream(cache_file(instance, "v1"), std::ios::binary | std::ios::trunc) << text;
    };
  };
  const auto none = [](const fs::path&) {};
  // The two version cases differ: asking for "v2" finds no file of that name, while the "v9"
  // record sits in the right file and must be refused for its content.
  const std::vector<Case> cases = {
      {"as written", none, OriginPlatform::Curseforge, "v1", kSha1, true},
      {"another archive", none, OriginPlatform::Curseforge, "v1", kOtherSha1, false},
      {"the SHA-1 in upper case", none, OriginPlatform::Curseforge, "v1",
       "0123456789ABCDEF0123456789ABCDEF01234567", false},
      {"another platform", none, OriginPlatform::Modrinth, "v1", kSha1, false},
      {"another version", none, OriginPlatform::Curseforge, "v2", kSha1, false},
      {"schema 2", rewrite([](ListingCache& r) { r.schema = 2; }), OriginPlatform::Curseforge, "v1", kSha1, false},
      {"a record of another version in the file", rewrite([](ListingCache& r) { r.version_id = "v9"; }),
       OriginPlatform::Curseforge, "v1", kSha1, false},
      {"pretty and with an unknown key",
       [](const fs::path& instance) {
         std::string text = utils::read_file(cache_file(instance, "v1")).value();
         // Position 1 is just behind the opening brace and the inserted text ends in a comma, so
         // the file stays valid JSON and must still be used.
         text.insert(1, "\n  \"note\": [1, 2],\n  ");
         std::ofstream(cache_file(instance, "v1"), std::ios::binary | std::ios::trunc) << text << "\n";
       },
       OriginPlatform::Curseforge, "v1", kSha1, true},
      {"truncated", replace_file(R"({"schema":1,"platform":"curseforge")"), OriginPlatform::Curseforge, "v1", kSha1,
       false},
      {"trailing text",
       [](const fs::path& instance) {
         std::ofstream(cache_file(instance, "v1"), std::ios::binary | std::ios::app) << " 1";
       },
       OriginPlatform::Curseforge, "v1", kSha1, false},
      {"a key given twice",
       [](const fs::path& instance) {
         std::string text = utils::read_file(cache_file(instance, "v1")).value();
         // The original manifest key still follows, so a parser that silently kept the last value
         // would return the correct record. The case demands that the repetition itself is
         // refused.
         text.insert(1, R"("manifest":"x",)");
         std::ofstream(cache_file(instance, "v1"), std::ios::binary | std::ios::trunc) << text;
       },
       OriginPlatform::Curseforge, "v1", kSha1, false},
      {"an unknown platform",
       [](const fs::path& instance) {
         std::string text = utils::read_file(cache_file(instance, "v1")).value();
         // The first match is the platform's value, and 10 is the length of that word. The JSON
         // stays well formed, leaving the unknown name as the only reason to refuse it.
         text.replace(text.find("curseforge"), 10, "ftb");
         std::ofstream(cache_file(instance, "v1"), std::ios::binary | std::ios::trunc) << text;
       },
       OriginPlatform::Curseforge, "v1", kSha1, false},
      {"a folder in its place",
       [](const fs::path& instance) {
         // The file has to go first, because a folder cannot be created where a regular file
         // stands.
         fs::remove(cache_file(instance, "v1"));
         fs::create_directories(cache_file(instance, "v1"));
       },
       OriginPlatform::Curseforge, "v1", kSha1, false},
      {"removed", [](const fs::path& instance) { fs::remove(cache_file(instance, "v1")); }, OriginPlatform::Curseforge,
       "v1", kSha1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the damage done by one from reaching the next.
    test::TempDir dir;
    ASSERT_TRUE(write_listing_cache(dir.path(), sample()));
    c.change(dir.path());
    // Only whether a listing came back is compared; its content is checked by the round trip test
    // above.
    EXPECT_EQ(read_listing_cache(dir.path(), c.platform, c.version_id, c.sha1).has_value(), c.used);
  }
}

TEST(ListingCacheTest, AVersionIdThatIsNoPlainFileNameNamesNoCache) {
  test::TempDir dir;
  const fs::path instance = dir.path() / "instance";
  fs::create_directories(instance);
  // The length 3 keeps the zero byte and the "b" in the last id; built from the literal alone, the
  // string would end after "a" and be a plain name.
  for (const std::string& version_id :
       {std::string("../x"), std::string(".."), std::string("."), std::string(""), std::string("a/b"),
        std::string("a\\b"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(version_id);
    EXPECT_FALSE(listing_cache_path(instance, version_id));
    auto written = write_listing_cache(instance, sample(version_id));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), utils::IoErrorKind::InvalidInput);
    EXPECT_FALSE(read_listing_cache(instance, OriginPlatform::Curseforge, version_id, kSha1));
  }
  // The refusal must come before any folder is made. An id such as "../x", resolved from the
  // remote folder, would also land inside this one, so its absence covers that case too.
  EXPECT_FALSE(fs::exists(instance / ".olvex-update"));
  EXPECT_FALSE(fs::exists(dir.path() / "x.listing.json"));
}

TEST(ListingCacheTest, AWriteStoppedAtAnyStepLeavesTheOldListingOrTheNew) {
  test::TempDir dir;
  const ListingCache old_record = sample();
  ListingCache new_record = sample();
  // Platform, version and archive stay the same, so one read call can return either record and the
  // manifest alone tells which. A read that returns nothing equals neither of them.
  new_record.manifest = "{\"name\": \"Pack 2\"}";
  testing::expect_old_or_new_at_every_step<ListingCache>(
      [&] {
        // Removing the whole folder before writing the old record again drops whatever an
        // interrupted write left there, so no attempt starts from another's remains.
        fs::remove_all(dir.path() / ".olvex-update");
        ASSERT_TRUE(write_listing_cache(dir.path(), old_record));
      },
      [&](utils::FileOps& ops) { return write_listing_cache(dir.path(), new_record, ops).has_value(); },
      [&] { return read_listing_cache(dir.path(), OriginPlatform::Curseforge, "v1", kSha1); }, old_record,
      new_record, dir.path() / ".olvex-update" / "remote");
}

}  // namespace
}  // namespace olvex::instance::modpack_update
