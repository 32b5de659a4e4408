// Listings of archives written by Python's zipfile and by Info-ZIP's zip, compared field by
// field with what zipfile itself reports for them, and the listing's lossless round trip.

#include <gtest/gtest.h>

#include <vector>

#include "support/test_data.hpp"
#include "tasks/download/zip_directory.hpp"
#include "tasks/download/zip_listing.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::tasks::download {
namespace {

// The end record holds the entry count at offset 10, the directory's size at 12 and its start at
// 16, so the parser is handed just the directory's own bytes. EXPECT is used because gtest's
// ASSERT macros return void and cannot stand in a function with a result. On failure the list
// comes back empty, which the caller's comparison with a non-empty report then fails as well.
std::vector<ZipEntry> list_archive(const std::string& bytes) {
  const auto end = find_end_record(bytes);
  EXPECT_TRUE(end);
  if (!end) return {};
  const std::uint64_t count = read_le_u16(bytes, *end + 10);
  const std::uint64_t size = read_le_u32(bytes, *end + 12);
  const std::uint64_t offset = read_le_u32(bytes, *end + 16);
  auto entries = parse_central_directory_entries(std::string_view(bytes).substr(offset, size), count);
  EXPECT_TRUE(entries);
  return entries ? *entries : std::vector<ZipEntry>{};
}

TEST(ZipListingFixtureTest, AgreesWithZipfileOnArchivesOfBothTools) {
  const auto expected = json::parse(test::read_data_file("modpack_update/zip_listings_by_zipfile.json"));
  ASSERT_TRUE(expected);
  for (const char* archive : {"py.zip", "zip.zip"}) {
    SCOPED_TRACE(archive);
    const std::vector<ZipEntry> listed = list_archive(test::read_data_file(std::string("modpack_update/") + archive));
    std::vector<ZipEntry> reported;
    ASSERT_TRUE(codec::decode_value(*expected->find(archive), reported));
    // Without this, two empty lists would compare equal and the test would pass having compared
    // nothing.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(listed, reported);

    const std::string bytes = test::read_data_file(std::string("modpack_update/") + archive);
    const ZipListing listing{bytes.size(), 0, listed};
    ZipListing back;
    ASSERT_TRUE(codec::decode_text(*codec::encode_compact(listing), back));
    EXPECT_EQ(back, listing);
  }
}

TEST(ZipListingFixtureTest, EntryRangesAndRequiredKeys) {
  struct Case {
    std::string_view text;
    bool ok;
    std::string_view message;
  };
  // The first case holds the largest values that fit: 4294967295 for 32 bits, 18446744073709551615
  // for 64 and 65535 for 16. 4294967296 is one too many for the second slot, and 70000 fails where
  // 65535 passed. The object form may not leave out `madeBy`, and the array form needs 9 elements,
  // where the last case has 8.
  for (const Case& c : std::initializer_list<Case>{
           {R"(["a",4294967295,18446744073709551615,0,0,65535,0,0,4294967295])", true, ""},
           {R"(["a",4294967296,1,1,0,0,0,0,0])", false, "invalid value: integer `4294967296`, expected u32"},
           {R"(["a",1,1,1,0,70000,0,0,0])", false, "invalid value: integer `70000`, expected u16"},
           {R"({"name":"a","crc32":1,"size":1,"compressedSize":1,"headerOffset":0,"method":0,"flags":0,)"
            R"("externalAttributes":0})",
            false, "missing field `madeBy`"},
           {R"(["a",1,1,1,0,0,0,0])", false, "invalid length 8, expected struct ZipEntry with 9 elements"},
       }) {
    ZipEntry entry;
    auto read = codec::decode_text(c.text, entry);
    EXPECT_EQ(static_cast<bool>(read), c.ok) << c.text;
    if (!read) {
      EXPECT_EQ(read.error().message, c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace olvex::tasks::download
