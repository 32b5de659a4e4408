/*
 * Checks the listing of a ZIP's central directory through a range source held in memory. Most
 * archives come from build_test_zip, one from libzip as an independent writer, and a few are
 * patched or put together by hand. The source counts its tail and range requests, so the tests pin
 * down the cost of a listing as well as its content. Refusals are compared by their full text,
 * which also shows which check comes first when an archive breaks several rules. The last test
 * covers the JSON forms of a listing.
 */
#include "tasks/download/zip_directory.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>

#include "tasks/download/download_test_support.hpp"
#include "tasks/download/zip_builder.hpp"
#include "utils/codec/api.hpp"

namespace olvex::tasks::download {
namespace {

using test::build_test_zip;
using test::MemorySource;
using test::TestArchiveOptions;
using test::TestEntry;

// Runs the coroutine to its end, so the tests can stay plain synchronous code.
RangeResult<ZipListing> list(const RangeSource& source) { return test::run(range_zip_central_directory(source)); }

// A listing that succeeds gives a text no refusal uses, so a test expecting an error fails with a
// readable difference.
std::string list_error(const std::string& archive) {
  MemorySource source(archive);
  auto listed = list(source);
  return listed ? std::string("(listed)") : listed.error();
}

TEST(ZipDirectoryTest, ListsEveryFieldOfStoredAndDeflatedEntriesFromOneTailRequest) {
  const std::string text(5000, 'a');
  const std::string archive = build_test_zip({
      TestEntry{.name = "mods/", .content = "", .external_attributes = 040755u << 16},
      TestEntry{.name = "mods/a.jar", .content = "plain bytes"},
      TestEntry{.name = "config/b.txt", .content = text, .deflate = true, .flags = 0x0800},
  });
  MemorySource source(archive);
  auto listed = list(source);
  ASSERT_TRUE(listed) << listed.error();
  // The archive is small enough for the tail to hold the directory and the end record, so no range
  // request may follow.
  EXPECT_EQ(source.tails, 1);
  EXPECT_EQ(source.ranges, 0);
  EXPECT_EQ(listed->total_len, archive.size());
  ASSERT_EQ(listed->entries.size(), 3u);

  const ZipEntry& dir = listed->entries[0];
  EXPECT_EQ(dir.name, "mods/");
  EXPECT_EQ(dir.size, 0u);
  EXPECT_EQ(dir.header_offset, 0u);
  EXPECT_EQ(dir.external_attributes, 040755u << 16);
  EXPECT_EQ(dir.made_by, 0x031E);

  const ZipEntry& stored = listed->entries[1];
  EXPECT_EQ(stored.name, "mods/a.jar");
  EXPECT_EQ(stored.method, 0);
  EXPECT_EQ(stored.size, 11u);
  EXPECT_EQ(stored.compressed_size, 11u);
  EXPECT_EQ(stored.crc32, test::zip_crc32("plain bytes"));
  // The second entry starts where the first ends: a 30-byte local header, the 5 bytes of "mods/",
  // the builder's 4-byte extra field and no data, so at 39.
  EXPECT_EQ(stored.header_offset, 30u + 5 + 4);

  const ZipEntry& deflated = listed->entries[2];
  EXPECT_EQ(deflated.method, 8);
  EXPECT_EQ(deflated.flags, 0x0800);
  EXPECT_EQ(deflated.size, 5000u);
  EXPECT_EQ(deflated.compressed_size, test::raw_deflate(text).size());
  // The directory begins right after the last entry's data, which ties the listed offset to the
  // listed sizes.
  EXPECT_EQ(listed->directory_offset, deflated.header_offset + 30 + deflated.name.size() + 4 + deflated.compressed_size);
}

TEST(ZipDirectoryTest, AgreesWithAnArchiveThatLibzipWrote) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"manifest.json", R"({"name":"pack"})"}, {"overrides/config/x.toml", std::string(70000, 'x')}, {"empty", ""}};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  ASSERT_NE(buffer, nullptr);
  // The archive takes over one reference to the buffer and drops it in zip_close; this extra one
  // keeps the written bytes readable afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : files) {
    // libzip does not copy the content here but reads it in zip_close, so the strings in files
    // must outlive that call.
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
  // Closing the archive has committed it to the buffer, which is now opened as a plain source to
  // learn its length and copy it out.
  ASSERT_EQ(zip_source_open(buffer), 0);
  ASSERT_EQ(zip_source_seek(buffer, 0, SEEK_END), 0);
  const zip_int64_t length = zip_source_tell(buffer);
  ASSERT_EQ(zip_source_seek(buffer, 0, SEEK_SET), 0);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ASSERT_EQ(zip_source_read(buffer, bytes.data(), bytes.size()), length);
  zip_source_close(buffer);
  // Gives back the reference kept above; bytes is a copy and stays valid.
  zip_source_free(buffer);

  MemorySource source(bytes);
  auto listed = list(source);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->entries.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(listed->entries[i].name, files[i].first);
    EXPECT_EQ(listed->entries[i].size, files[i].second.size());
    EXPECT_EQ(listed->entries[i].crc32, test::zip_crc32(files[i].second));
  }
}

TEST(ZipDirectoryTest, FindsTheEndRecordBehindTheLongestCommentAndPastFalseSignatures) {
  // A signature inside the comment whose comment length does not reach the end is passed over.
  std::string comment(65535, 'c');
  // A 22-byte end record claiming a comment of 1 byte. Placed at 100 in the comment, it would end
  // at 123, far short of the 65535 bytes there are.
  const std::string fake = std::string("PK\x05\x06", 4) + std::string(16, '\0') + std::string("\x01\x00", 2);
  comment.replace(100, fake.size(), fake);
  const std::string archive = build_test_zip({TestEntry{.name = "a", .content = "x"}}, {.comment = comment});
  MemorySource source(archive);
  auto listed = list(source);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->entries.size(), 1u);

  // One whose comment length runs exactly to the end is the highest match and wins.
  std::string tricky(40, 'c');
  // The explicit length matters, as the string contains zero bytes. They claim no entries and an
  // empty directory at offset 0.
  std::string fake_end = std::string("PK\x05\x06", 4) + std::string(16, '\0');
  // The comment has 40 bytes, 10 before the false record and 22 in it, so a comment length of 8
  // reaches exactly to the archive's end.
  test::put_u16(fake_end, static_cast<std::uint16_t>(40 - 10 - 22));
  tricky.replace(10, fake_end.size(), fake_end);
  const std::string fooled = build_test_zip({TestEntry{.name = "a", .content = "x"}}, {.comment = tricky});
  // The false record puts the directory's end at 0, while the record itself lies far behind that,
  // and this mismatch is what gets reported.
  EXPECT_EQ(list_error(fooled), "central directory does not end where the archive's records begin");
}

TEST(ZipDirectoryTest, ListsAnEmptyArchive) {
  MemorySource source(build_test_zip({}));
  auto listed = list(source);
  ASSERT_TRUE(listed) << listed.error();
  // Nothing but the 22-byte end record, with a directory of size 0 at offset 0.
  EXPECT_EQ(listed->total_len, 22u);
  EXPECT_EQ(listed->directory_offset, 0u);
  EXPECT_TRUE(listed->entries.empty());
}

TEST(ZipDirectoryTest, ReadsZip64RecordsAndExtraFields) {
  // The first entry has a 9-byte record of another kind before its zip64 field, so the reader has
  // to step over it by its length: 4 bytes of header and 5 of data. The second entry keeps
  // ordinary 32-bit values, so both kinds meet in one directory.
  const std::string archive =
      build_test_zip({TestEntry{.name = "big.bin", .content = "zip64 content", .zip64_values = true,
                                .extra_before = std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9)},
                      TestEntry{.name = "small.txt", .content = "s"}},
                     {.zip64_end = true});
  MemorySource source(archive);
  auto listed = list(source);
  ASSERT_TRUE(listed) << listed.error();
  // The zip64 end record and its locator are in the tail too, so following the locator costs no
  // request.
  EXPECT_EQ(source.ranges, 0);
  ASSERT_EQ(listed->entries.size(), 2u);
  EXPECT_EQ(listed->entries[0].size, 13u);
  EXPECT_EQ(listed->entries[0].compressed_size, 13u);
  EXPECT_EQ(listed->entries[0].header_offset, 0u);
  EXPECT_EQ(listed->entries[1].name, "small.txt");
}

TEST(ZipDirectoryTest, CostsOneMoreRequestPerPieceOutsideTheTail) {
  // A directory larger than the tail: exactly one more request, for the directory.
  std::vector<TestEntry> many;
  // Each directory entry takes 46 bytes plus a name of 85 to 88, which makes 266,890 bytes in all.
  for (int i = 0; i < 2000; ++i) many.push_back(TestEntry{.name = "dir/" + std::string(80, 'n') + std::to_string(i)});
  MemorySource large(build_test_zip(many));
  auto listed = list(large);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->entries.size(), 2000u);
  EXPECT_EQ(large.tails, 1);
  EXPECT_EQ(large.ranges, 1);

  // A zip64 end record far before its locator: one request for it, one for the directory.
  MemorySource far(build_test_zip({TestEntry{.name = "a", .content = "x"}},
                                  {.zip64_end = true, .zip64_extensible_data = std::string(200'000, 'e')}));
  auto far_listed = list(far);
  ASSERT_TRUE(far_listed) << far_listed.error();
  EXPECT_EQ(far_listed->entries.size(), 1u);
  EXPECT_EQ(far.tails, 1);
  // The 200,000 bytes of extensible data push both the zip64 record and the directory in front of
  // it out of the tail.
  EXPECT_EQ(far.ranges, 2);
}

TEST(ZipDirectoryTest, AcceptsHalfAMillionEntriesAndNoMore) {
  std::vector<TestEntry> entries;
  entries.reserve(500'000);
  // The names must differ, because a duplicate would be refused before the count could be shown to
  // be accepted.
  for (int i = 0; i < 500'000; ++i) entries.push_back(TestEntry{.name = std::to_string(i)});
  // The zip64 record is needed for the count: cut to the classic record's 16 bits, 500,000 would
  // read as 41,248.
  MemorySource source(build_test_zip(entries, {.zip64_end = true}));
  auto listed = list(source);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->entries.size(), 500'000u);
  // The last name shows that the entries keep the directory's order to the end.
  EXPECT_EQ(listed->entries.back().name, "499999");
}

// The end records of an archive whose zip64 record claims the given count and size.
std::string zip64_claiming(std::uint64_t count, std::uint64_t size) {
  // Only 98 bytes with no directory in them, so a limit can be tested without building an archive
  // of that size.
  std::string archive;
  archive += "PK\x06\x06";
  test::put_u64(archive, 44);
  // Two 16-bit version fields of 45 written in one call; the classic record below joins its disk
  // numbers and its counts the same way.
  test::put_u32(archive, 0x002D002D);
  test::put_u32(archive, 0);
  test::put_u32(archive, 0);
  test::put_u64(archive, count);
  test::put_u64(archive, count);
  test::put_u64(archive, size);
  test::put_u64(archive, 0);
  archive += "PK\x06\x07";
  test::put_u32(archive, 0);
  // The locator points at offset 0, where the zip64 record stands.
  test::put_u64(archive, 0);
  test::put_u32(archive, 1);
  archive += "PK\x05\x06";
  test::put_u32(archive, 0);
  test::put_u32(archive, 0xFFFFFFFF);
  test::put_u32(archive, 0xFFFFFFFF);
  test::put_u32(archive, 0xFFFFFFFF);
  test::put_u16(archive, 0);
  return archive;
}

// Overwrites two bytes in place, so the length and the other offsets of the archive stay as they
// were.
std::string patched(std::string archive, std::size_t at, std::uint16_t value) {
  std::string field;
  test::put_u16(field, value);
  archive.replace(at, 2, field);
  return archive;
}

TEST(ZipDirectoryTest, RefusesBrokenArchivesWithTheirTexts) {
  const std::string one = build_test_zip({TestEntry{.name = "a.txt", .content = "abc"}});
  // With no archive comment the end record is the last 22 bytes. Here the entry takes 42 bytes and
  // its central header 51, so central is 42 and end is 93.
  const std::size_t end = one.size() - 22;
  const std::size_t central = end - (46 + 5);
  struct Case {
    const char* what;
    std::string archive;
    std::string error;
  };
  // The patched offsets are fields of the records. From end, 4 and 6 are the disk numbers and 8
  // and 10 the entry counts, patched together where they must agree; from central, 34 is the
  // entry's disk. The value 0x4b51 turns the signature's "PK" into "QK". A 7-byte prefix moves the
  // records but not the offsets written in them. The two size limits are passed by one: 500,001
  // entries, and 67,108,865 bytes against 64 MiB.
  const Case cases[] = {
      {"shorter than an end record", std::string("PK\x05\x06", 4), "no end of central directory record"},
      {"bytes after the comment", build_test_zip({}, {.comment = "hi", .trailing = "!"}),
       "no end of central directory record"},
      {"bytes in front (self-extracting)", build_test_zip({TestEntry{.name = "a", .content = "x"}}, {.prefix = "MZ stub"}),
       "central directory does not end where the archive's records begin"},
      {"second disk", patched(one, end + 4, 1), "multi-disk archives are not supported"},
      {"directory on another disk", patched(one, end + 6, 1), "multi-disk archives are not supported"},
      {"entry on another disk", patched(one, central + 34, 1), "multi-disk archives are not supported"},
      {"0xFFFF count without a locator", patched(one, end + 10, 0xFFFF), "zip64 locator is missing"},
      {"zip64 end record without a locator", build_test_zip({}, {.zip64_end = true, .omit_locator = true}),
       "zip64 locator is missing"},
      {"more entries than the directory holds", patched(patched(one, end + 8, 2), end + 10, 2),
       "central directory is cut short"},
      {"bad central signature", patched(one, central, 0x4b51), "bad central directory entry"},
      {"duplicate names",
       build_test_zip({TestEntry{.name = "same", .content = "1"}, TestEntry{.name = "same", .content = "2"}}),
       "duplicate entry same"},
      {"UTF-8 name without the flag", build_test_zip({TestEntry{.name = "caf\xC3\xA9", .content = "x"}}),
       "entry name is not UTF-8"},
      {"invalid UTF-8 with the flag", build_test_zip({TestEntry{.name = "bad\xC3(", .content = "x", .flags = 0x0800}}),
       "entry name is not UTF-8"},
      {"zip64 field without the compressed size",
       build_test_zip({TestEntry{.name = "z", .content = "x", .zip64_values = true, .zip64_field_without_compressed = true}}),
       "z: zip64 extra field is cut short"},
      {"too many entries", zip64_claiming(500'001, 0), "central directory is too large"},
      {"too large a directory", zip64_claiming(1, 67'108'865), "central directory is too large"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list_error(c.archive), c.error) << c.what;
  }

  // An extra field that is not zip64 for an entry whose values are marked.
  std::string marked = build_test_zip({TestEntry{.name = "z", .content = "x"}});
  const std::size_t z_central = marked.size() - 22 - (46 + 1);
  std::string all_ones;
  test::put_u32(all_ones, 0xFFFFFFFF);
  // At 24 in the central header is the uncompressed size. This entry has no extra field at all, so
  // nothing supplies the value the marker calls for.
  marked.replace(z_central + 24, 4, all_ones);
  EXPECT_EQ(list_error(marked), "z: zip64 values are missing");

  // A compressed size that reaches into the directory.
  std::string reaching = one;
  std::string bigger;
  test::put_u32(bigger, 8);
  // At 20 is the compressed size. The data starts at 39, so 8 bytes would end at 47, past the
  // directory's start at 42.
  reaching.replace(central + 20, 4, bigger);
  EXPECT_EQ(list_error(reaching), "a.txt points outside the archive");
}

TEST(ZipDirectoryTest, RefusesASourceWhoseTailIsLongerThanItsArchive) {
  // Hands over 30 bytes while giving the archive's whole length as 10. Thirty bytes could hold an
  // end record, so the refusal must come from comparing the two lengths.
  class LyingSource final : public RangeSource {
   public:
    boost::asio::awaitable<RangeResult<TailBytes>> tail(std::uint64_t) const override {
      co_return TailBytes{std::string(30, 'x'), 10};
    }
    boost::asio::awaitable<RangeResult<std::string>> range(std::uint64_t, std::uint64_t) const override {
      co_return std::string();
    }
  } lying;
  auto listed = list(lying);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "tail is longer than the archive");
}

TEST(ZipDirectoryTest, PassesSourceErrorsOnUnchanged) {
  // The two methods fail with different texts, so a range request after the failed tail would show
  // in the error.
  class FailingSource final : public RangeSource {
   public:
    boost::asio::awaitable<RangeResult<TailBytes>> tail(std::uint64_t) const override {
      co_return utils::fail(std::string("https://x.example/a.zip answered 404 Not Found to a Range request"));
    }
    boost::asio::awaitable<RangeResult<std::string>> range(std::uint64_t, std::uint64_t) const override {
      co_return utils::fail(std::string("unused"));
    }
  } failing;
  auto listed = list(failing);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "https://x.example/a.zip answered 404 Not Found to a Range request");
}

TEST(ZipListingJsonTest, WritesItsKeysInOrderAndReadsBothForms) {
  // Values chosen to be told apart by field: 2048 is 0x0800, 798 is 0x031E, and 2175008768 is
  // 0100644 shifted left by 16, which needs an unsigned 32-bit field.
  ZipListing listing{100, 60, {ZipEntry{"a/b.txt", 305419896, 12, 10, 0, 8, 2048, 798, 2175008768u}}};
  auto text = codec::encode_compact(listing);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"totalLen":100,"directoryOffset":60,"entries":[{"name":"a/b.txt","crc32":305419896,"size":12,)"
            R"("compressedSize":10,"headerOffset":0,"method":8,"flags":2048,"madeBy":798,"externalAttributes":2175008768}]})");

  ZipListing read;
  ASSERT_TRUE(codec::decode_text(*text, read));
  EXPECT_EQ(read, listing);

  ZipListing from_array;
  // In the array form position alone names a field, so the order must match the order of the
  // object's keys.
  ASSERT_TRUE(codec::decode_text(R"([100,60,[["a/b.txt",305419896,12,10,0,8,2048,798,2175008768]]])", from_array));
  EXPECT_EQ(from_array, listing);

  // Keys in reverse order, with an unknown one first whose nested value has to be skipped whole.
  auto entries = zip_entry_deserialize(
      R"([{"extra":[1,{"x":2}],"externalAttributes":2175008768,"madeBy":798,"flags":2048,"method":8,)"
      R"("headerOffset":0,"compressedSize":10,"size":12,"crc32":305419896,"name":"a/b.txt"}])");
  ASSERT_TRUE(entries) << entries.error().to_string();
  EXPECT_EQ(*entries, listing.entries);

  // Only crc32 is left out; a missing key is an error that names it, not a silent zero.
  auto missing = zip_entry_deserialize(R"([{"name":"a","size":1,"compressedSize":1,"headerOffset":0,"method":0,)"
                                       R"("flags":0,"madeBy":0,"externalAttributes":0}])");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `crc32`"), std::string::npos) << missing.error().message;
  // The sixth position is the method, and 65536 is one more than its 16 bits hold.
  auto wide = zip_entry_deserialize(R"([["a",1,1,1,0,65536,0,0,0]])");
  EXPECT_FALSE(wide);
}

}  // namespace
}  // namespace olvex::tasks::download
