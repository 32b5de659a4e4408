/*
 * Reads single entries of archives held in memory, as content or as a SHA-1 digest, and checks
 * both the bytes and the number of range requests. The Archive fixture lists its archive first,
 * because a read needs the entry and the listing it came from, and then sets the request count
 * back to zero. Bad entries are made in three ways: by the builder's options, by changing a copy
 * of a listed entry, or by changing the source's bytes after the listing. The last test wraps the
 * source to cut reads short or fail them.
 */
#include "tasks/download/zip_entry_reader.hpp"

#include <gtest/gtest.h>

#include "support/digest.hpp"

#include <random>

#include "tasks/download/download_test_support.hpp"
#include "tasks/download/zip_builder.hpp"
#include "tasks/download/zip_directory.hpp"

namespace olvex::tasks::download {
namespace {

using test::build_test_zip;
using test::MemorySource;
using test::TestEntry;

using ::olvex::test::sha1_hex;

// The fixed seed makes the bytes the same in each run. Being random they do not compress, so a
// deflated entry stays about as large as its content.
std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// An archive, its listing, and readers of its entries that count the source's requests.
struct Archive {
  explicit Archive(std::string bytes) : source(std::move(bytes)) {
    auto listed = test::run(range_zip_central_directory(source));
    if (!listed) {
      // Reported without a return value or an exception, since this is a constructor. The listing
      // stays empty, and entry() then reports the name it cannot find.
      ADD_FAILURE() << listed.error();
      return;
    }
    listing = std::move(listed).value();
    // Drops the requests the listing made, so the tests count those of the reader alone.
    source.ranges = 0;
  }
  // The reference points into listing, so a test that wants to change a field takes a copy. A
  // missing name fails the test and yields an empty entry that lives on.
  const ZipEntry& entry(const std::string& name) const {
    for (const ZipEntry& e : listing.entries) {
      if (e.name == name) return e;
    }
    ADD_FAILURE() << "no entry " << name;
    static const ZipEntry none;
    return none;
  }
  RangeResult<std::string> fetch(const ZipEntry& e, std::uint64_t limit = 1 << 30) {
    return test::run(range_zip_entry_fetch(source, listing, e, limit));
  }
  RangeResult<std::string> sha1(const ZipEntry& e) { return test::run(range_zip_entry_sha1(source, listing, e)); }
  // Gives a fixed text on success, so a read that should have failed shows up in the comparison.
  std::string fetch_error(const std::string& name, std::uint64_t limit = 1 << 30) {
    auto got = fetch(entry(name), limit);
    return got ? std::string("(read)") : got.error();
  }

  MemorySource source;
  ZipListing listing;
};

TEST(ZipEntryReaderTest, ReadsStoredAndDeflatedEntriesWithTheirDigest) {
  const std::string text = "line of text\n";
  std::string repeated;
  for (int i = 0; i < 3000; ++i) repeated += text;
  Archive archive(build_test_zip({TestEntry{.name = "stored.txt", .content = "stored content"},
                                  TestEntry{.name = "deflated.txt", .content = repeated, .deflate = true},
                                  TestEntry{.name = "empty/", .content = ""}}));

  auto stored = archive.fetch(archive.entry("stored.txt"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, "stored content");
  // The local header, then the data.
  EXPECT_EQ(archive.source.ranges, 2);

  auto deflated = archive.fetch(archive.entry("deflated.txt"));
  ASSERT_TRUE(deflated) << deflated.error();
  // 39,000 bytes of repeated text, so the content is far larger than what was stored.
  EXPECT_EQ(*deflated, repeated);

  auto digest = archive.sha1(archive.entry("deflated.txt"));
  ASSERT_TRUE(digest) << digest.error();
  EXPECT_EQ(*digest, sha1_hex(repeated));

  // An entry without data still has to give a result: empty content, and the digest of zero bytes.
  auto empty = archive.fetch(archive.entry("empty/"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, "");
  auto empty_digest = archive.sha1(archive.entry("empty/"));
  ASSERT_TRUE(empty_digest);
  EXPECT_EQ(*empty_digest, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(ZipEntryReaderTest, ReadsLargeDataInRequestsOfAtMostFourMebibytes) {
  const std::string stored = noise(9 * 1024 * 1024, 1);
  const std::string packed = noise(5 * 1024 * 1024, 2);
  Archive archive(build_test_zip({TestEntry{.name = "stored.bin", .content = stored},
                                  TestEntry{.name = "packed.bin", .content = packed, .deflate = true}}));

  auto got = archive.fetch(archive.entry("stored.bin"));
  ASSERT_TRUE(got) << got.error();
  // Compared inside EXPECT_TRUE so that a failure does not print 9 MiB of noise.
  EXPECT_TRUE(*got == stored);
  // One request for the local header and three for the data.
  EXPECT_EQ(archive.source.ranges, 1 + 3);  // 4 + 4 + 1 MiB

  archive.source.ranges = 0;
  auto digest = archive.sha1(archive.entry("packed.bin"));
  ASSERT_TRUE(digest) << digest.error();
  EXPECT_EQ(*digest, sha1_hex(packed));
  // The digest needs the whole compressed data too: a first piece of 4 MiB and a second with the
  // rest.
  EXPECT_EQ(archive.source.ranges, 1 + 2);  // incompressible: a little more than 5 MiB
}

TEST(ZipEntryReaderTest, StopsAtTheEndOfTheDeflateStream) {
  // Bytes after the end of the stream count in the compressed size but are never looked at.
  Archive archive(build_test_zip({TestEntry{.name = "a.txt", .content = std::string(1000, 'q'), .deflate = true,
                                            .junk_after_data = "garbage after the stream"}}));
  // The CRC and the declared size cover the 1000 bytes alone, so the read succeeds only if the
  // junk is left out of the output.
  auto got = archive.fetch(archive.entry("a.txt"));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, std::string(1000, 'q'));
}

TEST(ZipEntryReaderTest, TheLimitAndTheEncryptionFlagAreCheckedBeforeAnyRequest) {
  Archive archive(build_test_zip({TestEntry{.name = "ten.txt", .content = "0123456789"},
                                  TestEntry{.name = "secret.txt", .content = "0123456789", .flags = 0x0001}}));
  // The limit is inclusive: ten bytes pass a limit of 10 and fail one of 9.
  auto exact = archive.fetch(archive.entry("ten.txt"), 10);
  ASSERT_TRUE(exact) << exact.error();
  archive.source.ranges = 0;
  EXPECT_EQ(archive.fetch_error("ten.txt", 9), "ten.txt is larger than 9 bytes");
  EXPECT_EQ(archive.fetch_error("secret.txt"), "secret.txt is encrypted");
  // This entry breaks both rules, which shows that the size is compared before the encryption
  // flag.
  EXPECT_EQ(archive.fetch_error("secret.txt", 9), "secret.txt is larger than 9 bytes");
  EXPECT_EQ(archive.source.ranges, 0);
}

TEST(ZipEntryReaderTest, RefusesEntriesThatDoNotMatchTheirListing) {
  const std::string big(2000, 'b');
  // Each entry breaks one promise. "two-sizes" stores 3 bytes but declares 4; "grows" and
  // "shrinks" both unpack to 2000. "no-stream" claims deflate with no compressed bytes, and
  // "corrupt" starts with 0xff, whose low bits select a block type deflate does not allow. "cut"
  // is valid here and is damaged further down.
  Archive archive(build_test_zip({
      TestEntry{.name = "renamed", .content = "x", .local_name = "another"},
      TestEntry{.name = "two-sizes", .content = "abc", .declared_size = 4},
      TestEntry{.name = "bad-crc", .content = "abc", .crc = 1234},
      TestEntry{.name = "grows", .content = big, .deflate = true, .declared_size = 1000},
      TestEntry{.name = "shrinks", .content = big, .deflate = true, .declared_size = 3000},
      TestEntry{.name = "method-12", .content = "abc", .method = 12},
      TestEntry{.name = "no-stream", .content = "", .method = 8},
      TestEntry{.name = "corrupt", .content = "", .method = 8, .junk_after_data = std::string("\xff\xff\xff\xff", 4)},
      TestEntry{.name = "cut", .content = std::string(5000, 'c'), .deflate = true},
  }));
  EXPECT_EQ(archive.fetch_error("renamed"), "renamed: local header names another entry");
  EXPECT_EQ(archive.fetch_error("two-sizes"), "two-sizes: stored entry with two sizes");
  EXPECT_EQ(archive.fetch_error("bad-crc"), "bad-crc: CRC32 does not match");
  EXPECT_EQ(archive.fetch_error("grows"), "grows: more data than its declared size");
  EXPECT_EQ(archive.fetch_error("shrinks"), "shrinks: 2000 bytes, expected 3000");
  EXPECT_EQ(archive.fetch_error("method-12"), "method-12: compression method 12 is not supported");
  EXPECT_EQ(archive.fetch_error("corrupt"), "corrupt: deflate decompression error");

  // The reads above have raised the count, so it starts again for this one.
  archive.source.ranges = 0;
  EXPECT_EQ(archive.fetch_error("no-stream"), "no-stream: compressed data ends early");
  EXPECT_EQ(archive.source.ranges, 1);  // the local header only

  ZipEntry cut = archive.entry("cut");
  // Only the copy changes, not the archive's bytes, so the reader gets half of a valid stream and
  // must notice that its end never comes.
  cut.compressed_size /= 2;
  auto short_stream = archive.fetch(cut);
  ASSERT_FALSE(short_stream);
  EXPECT_EQ(short_stream.error(), "cut: compressed data ends early");
}

TEST(ZipEntryReaderTest, ChecksTheLocalHeaderAndWhereTheDataEnds) {
  Archive archive(build_test_zip({TestEntry{.name = "a.txt", .content = "abc"}, TestEntry{.name = "b.txt", .content = "d"}}));
  ZipEntry moved = archive.entry("b.txt");
  // Offset 1 lies inside the first entry's header, where the bytes do not start with a local
  // header signature.
  moved.header_offset = 1;
  auto bad = archive.fetch(moved);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "b.txt: bad local file header");

  // A local extra field so long that the data would run into the directory.
  std::string& bytes = archive.source.data();
  const std::size_t b_header = archive.entry("b.txt").header_offset;
  // Byte 28 is the low half of the extra field's length, raised from 4 to 255. The data would then
  // start at 42 + 30 + 5 + 255 = 332, while the directory starts at 82.
  bytes[b_header + 28] = '\xff';
  EXPECT_EQ(archive.fetch_error("b.txt"), "b.txt: data runs past the central directory");

  ZipEntry wrapping = archive.entry("a.txt");
  // The data starts at 39, and adding this size in 64 bits wraps round to 28, which is below the
  // directory's start at 82. The check must therefore not trust a plain sum. It also has to come
  // before the one for a stored entry with two sizes, which this entry would fail as well.
  wrapping.compressed_size = std::numeric_limits<std::uint64_t>::max() - 10;
  auto wrapped = archive.fetch(wrapping);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error(), "a.txt: data runs past the central directory");
}

TEST(ZipEntryReaderTest, ReportsShortDataAndPassesSourceErrorsOn) {
  class ShortSource final : public RangeSource {
   public:
    explicit ShortSource(std::string data) : inner_(std::move(data)) {}
    boost::asio::awaitable<RangeResult<TailBytes>> tail(std::uint64_t n) const override { return inner_.tail(n); }
    boost::asio::awaitable<RangeResult<std::string>> range(std::uint64_t offset, std::uint64_t length) const override {
      auto got = co_await inner_.range(offset, length);
      // Takes one byte off long reads only, so the local header arrives whole and the 500 bytes of
      // data do not.
      if (got && length > 100) got->resize(got->size() - 1);
      // Applies to range requests only; tail requests keep working.
      if (fail_everything) co_return utils::fail(std::string("network down"));
      co_return got;
    }
    bool fail_everything = false;

   private:
    MemorySource inner_;
  };
  ShortSource source(build_test_zip({TestEntry{.name = "long.bin", .content = std::string(500, 'l')}}));
  auto listing = test::run(range_zip_central_directory(source));
  ASSERT_TRUE(listing) << listing.error();
  auto got = test::run(range_zip_entry_fetch(source, *listing, listing->entries[0], 1000));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "long.bin: data read came back short");
  // Switched on after the listing, so the failure meets the reader's own request.
  source.fail_everything = true;
  auto failed = test::run(range_zip_entry_sha1(source, *listing, listing->entries[0]));
  ASSERT_FALSE(failed);
  // The source's text comes through without the entry's name, unlike the errors the reader finds
  // itself.
  EXPECT_EQ(failed.error(), "network down");
}

}  // namespace
}  // namespace olvex::tasks::download
