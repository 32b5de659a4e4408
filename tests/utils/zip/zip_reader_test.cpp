// Entry names and capped reads of the ZIP reader: names stored in code page 437 come out as
// their text, a recorded size is not trusted, and links and folders are no regular files.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"
#include "utils/zip/zip_reader.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::utils::zip {
namespace {

// Opens a prepared archive and freshly written ones, then asks for entries by index to check their
// decoded names, capped contents, kinds and streamed bytes. The indexes follow the order in which
// the entries were written. The last test streams the same content before and after its recorded
// checksums are altered, so the failure can be traced to that change alone.
TEST(ZipReaderTest, NamesThatAreNotUtf8AreReadAsCodePage437) {
  auto archive = open_zip_archive(test::data_path("zip/zip-gbk-filenames.zip"));
  ASSERT_TRUE(archive) << archive.error();
  // What Python's zipfile shows for the same entries.
  EXPECT_EQ(entry_name(archive->get(), 0).value(), "test.txt");
  EXPECT_EQ(entry_name(archive->get(), 1).value(), "\u2553\u2568\u256C\u2500.txt");
  EXPECT_EQ(find_entry(archive->get(), "\u2553\u2568\u256C\u2500.txt"), std::optional<zip_uint64_t>(1));
  // Lookup respects case, so the existing test.txt is no match here.
  EXPECT_EQ(find_entry(archive->get(), "TEST.TXT"), std::nullopt);
}

TEST(ZipReaderTest, ReadsStopAtTheCapAndKindsComeFromTheEntry) {
  test::TempDir dir;
  const auto path = test::write_zip(dir.path() / "a.zip", {{"ten.txt", "0123456789"},
                                                          test::ZipItem::link("link", "ten.txt"),
                                                          test::ZipItem::folder("dir/")});
  auto archive = open_zip_archive(path);
  ASSERT_TRUE(archive);
  zip_t* zip = archive->get();
  EXPECT_EQ(read_entry(zip, 0, 10).value(), "0123456789");
  // A cap equal to the size passes above; one byte less fails the whole read, and the error gives
  // both numbers.
  EXPECT_EQ(read_entry(zip, 0, 9).error(), "decompressed size 10 exceeds limit 9");
  // Unlike read_entry, the capped read succeeds with the leading bytes and reports the cut in a
  // flag. A content that fits exactly does not set it.
  auto capped = read_entry_capped(zip, 0, 4);
  ASSERT_TRUE(capped);
  EXPECT_TRUE(capped->limit_exceeded);
  EXPECT_EQ(capped->bytes, "0123");
  EXPECT_FALSE(read_entry_capped(zip, 0, 10)->limit_exceeded);
  EXPECT_TRUE(is_regular_entry(zip, 0));
  EXPECT_FALSE(is_regular_entry(zip, 1));
  EXPECT_FALSE(is_regular_entry(zip, 2));
  std::string streamed;
  // The returned count has to match what the callback received, here ten bytes.
  EXPECT_EQ(stream_entry(zip, 0, [&](std::string_view bytes) { streamed += bytes; }).value(), 10u);
  EXPECT_EQ(streamed, "0123456789");
}

TEST(ZipReaderTest, StreamedEntriesAreCheckedAgainstTheirCrc) {
  test::TempDir dir;
  const std::string content(300000, 'x');  // more than one stored piece
  const auto path = test::write_zip(dir.path() / "crc.zip", {{"deflated.txt", content},
                                                            {"stored.txt", content, std::nullopt, std::nullopt, true}});
  {
    // The untouched archive is streamed first, in deflated and in stored form, to show that both
    // entries are sound before the damage.
    auto archive = open_zip_archive(path);
    ASSERT_TRUE(archive);
    for (zip_uint64_t index : {0u, 1u}) {
      std::string streamed;
      EXPECT_EQ(stream_entry(archive->get(), index, [&](std::string_view bytes) { streamed += bytes; }).value(),
                content.size());
      EXPECT_EQ(streamed, content);
    }
  }
  // Both recorded CRC-32 values (local header and central directory) changed by one bit.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string& signature : {std::string("PK\x03\x04"), std::string("PK\x01\x02")}) {
    // The checksum sits 14 bytes into a local header and 16 bytes into a central directory header;
    // the third signature byte, 3 or 1, tells them apart.
    const std::size_t offset = signature[2] == '\x03' ? 14 : 16;
    for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
      // Flipping the lowest bit is certain to change the value. Both copies change alike, so they
      // still agree with each other and only the content contradicts them.
      bytes[at + offset] = static_cast<char>(bytes[at + offset] ^ 1);
    }
  }
  const auto damaged = dir.path() / "damaged.zip";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // opened below.
  std::ofstream(damaged, std::ios::binary) << bytes;
  auto archive = open_zip_archive(damaged);
  ASSERT_TRUE(archive);
  for (zip_uint64_t index : {0u, 1u}) {
    auto streamed = stream_entry(archive->get(), index, [](std::string_view) {});
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error(), "CRC error");
  }
}

}  // namespace
}  // namespace olvex::utils::zip
