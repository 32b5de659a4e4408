// The streaming ZIP writer, checked by what Python's zipfile and unzip read back.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_output.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_inspect.hpp"
#include "utils/zip/zip_writer.hpp"

namespace olvex::utils::zip {
namespace {

namespace fs = std::filesystem;

// 2024-05-06 07:08:10 UTC
constexpr std::int64_t kSomeTime = 1714979290;

// Bytes that deflate neither to nothing nor not at all.
std::string varied_bytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  // The 32-bit arithmetic wraps modulo 2^32, so a seed gives the same text on each run.
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the letter is taken from bit
    // 16 upwards.
    out[i] = static_cast<char>((state >> 16) % 26 + 'a');
  }
  return out;
}

// An archive written into memory.
class StringSink final : public ZipSink {
 public:
  // The limit is tested before appending, so a refused write leaves bytes_ as it was. With a limit
  // of 100 and 98 bytes held, two more bytes fit and three give ENOSPC.
  Result<void, IoError> write(std::string_view bytes) override {
    if (fail_after_ && bytes_.size() + bytes.size() > *fail_after_) return fail(IoError::from_errno(ENOSPC));
    bytes_ += bytes;
    return ok;
  }
  Result<void, IoError> flush() override { return ok; }
  std::string bytes_;
  // Counts bytes over the whole archive, not per write; when empty, writes never fail.
  std::optional<std::size_t> fail_after_;
};

// The temporary stream is closed before the function returns, so external tools can read the
// complete file straight away.
void save(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct Entry {
  std::string name;
  std::string content;
};

// The order matters to the tests: index 2 is the one name outside ASCII, and the even and odd
// indexes are written in different ways below. The contents range from empty to 300,000 bytes.
std::vector<Entry> sample_entries() {
  return {{"modrinth.index.json", "{}"},
          {"overrides/empty.txt", ""},
          {"overrides/config/\xc3\xa4\xc3\xb6.toml", "key = 1\n"},
          {"overrides/mods/big.jar", varied_bytes(300000, 1)},
          {"overrides/saves/World/level.dat", std::string(200000, 'z')}};
}

// Streams each entry in pieces of `piece` bytes.
std::string streamed_archive(const std::vector<Entry>& entries, std::size_t piece) {
  StringSink sink;
  ZipWriter writer(sink, dos_time_from_unix(kSomeTime));
  for (const Entry& entry : entries) {
    EXPECT_TRUE(writer.start_entry(entry.name));
    // An empty content makes no write call, so start_entry alone has to produce a valid entry. No
    // call ends an entry either: the next start_entry or finish does it.
    for (std::size_t at = 0; at < entry.content.size(); at += piece) {
      EXPECT_TRUE(writer.write(std::string_view(entry.content).substr(at, piece)));
    }
  }
  EXPECT_TRUE(writer.finish());
  return sink.bytes_;
}

TEST(ZipWriterTest, ArchiveReadsBackWithOneDateNoFoldersAndDeflate) {
  test::TempDir dir("olvex-zipw");
  const auto entries = sample_entries();
  const fs::path path = dir / "out.zip";
  save(path, streamed_archive(entries, 8192));

  const test::InspectedZip zip = test::inspect_zip(path);
  ASSERT_TRUE(zip.readable) << zip.raw;
  EXPECT_EQ(zip.bad_entry, std::nullopt);
  // Five entries yield a single date and a single method, so the inspection gathers distinct
  // values. Even the empty entry has to use method 8, deflate.
  EXPECT_EQ(zip.dates, std::vector<std::string>{"[2024, 5, 6, 7, 8, 10]"});
  EXPECT_TRUE(zip.dirs.empty());
  EXPECT_EQ(zip.methods, std::vector<std::uint64_t>{8});
  EXPECT_EQ(zip.comment, "");
  ASSERT_EQ(zip.entries.size(), entries.size());
  // In the flags checked below, 0x0008 is bit 3, the data descriptor, and 0x0808 adds bit 11, the
  // UTF-8 mark, for the name at index 2.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(zip.entries[i].name, entries[i].name);
    EXPECT_EQ(zip.entries[i].size, entries[i].content.size());
    EXPECT_EQ(zip.entries[i].sha1, test::sha1_hex(entries[i].content)) << entries[i].name;
    // Data descriptor always; the UTF-8 flag only where the name needs it.
    EXPECT_EQ(zip.entries[i].flag_bits, i == 2 ? 0x0808u : 0x0008u) << entries[i].name;
  }
  EXPECT_EQ(test::unzip_test_failures(path), "");
}

TEST(ZipWriterTest, PreDeflatedEntriesGiveTheBytesOfStreamedOnes) {
  const auto entries = sample_entries();
  // A piece of 1 MiB is larger than the biggest content, so here each non-empty entry arrives in
  // one write.
  const std::string whole = streamed_archive(entries, 1 << 20);
  // The deflated bytes must not depend on how the caller cuts the input, down to single bytes.
  for (std::size_t piece : {1u, 7u, 8192u, 65537u}) {
    EXPECT_EQ(streamed_archive(entries, piece), whole) << piece;
  }
  StringSink sink;
  ZipWriter writer(sink, dos_time_from_unix(kSomeTime));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Mixed: what another thread deflated and what is streamed here land the same way.
    if (i % 2 == 0) {
      // At index 2 the streamed entry 1 is still open, so add_deflated has to end it before
      // writing its own header.
      ASSERT_TRUE(writer.add_deflated(entries[i].name, deflate_bytes(entries[i].content)));
    } else {
      ASSERT_TRUE(writer.start_entry(entries[i].name));
      ASSERT_TRUE(writer.write(entries[i].content));
    }
  }
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(sink.bytes_, whole);
}

TEST(ZipWriterTest, RefusedNamesAndSinkFailures) {
  StringSink sink;
  ZipWriter writer(sink, {});
  // This entry stays open with one byte written while the refused names arrive.
  ASSERT_TRUE(writer.start_entry("a.txt"));
  ASSERT_TRUE(writer.write("x"));
  // The error is the expected beginning of the message, not all of it.
  struct Case {
    std::string name;
    std::string error;
  };
  // The name length field has 16 bits and holds at most 65,535, so 65,536 letters are one too
  // many.
  for (const Case& c : std::vector<Case>{{"a.txt", "duplicate entry name: a.txt"},
                                         {"", "empty entry name"},
                                         {std::string(65536, 'n'), "entry name too long: "}}) {
    auto started = writer.start_entry(c.name);
    ASSERT_FALSE(started) << c.error;
    // Comparing just the beginning leaves out what follows the colon for the overlong name.
    EXPECT_EQ(started.error().substr(0, c.error.size()), c.error);
  }
  // Names differing in case are different entries.
  EXPECT_TRUE(writer.start_entry("A.txt"));
  EXPECT_TRUE(writer.add_deflated("b.txt", deflate_bytes("b")));
  // Names are checked for duplicates on the pre-deflated path too.
  EXPECT_FALSE(writer.add_deflated("b.txt", deflate_bytes("b")));
  EXPECT_FALSE(writer.write("no entry open after a refused one"));
  // The refusals above do not spoil the writer: the archive can still be finished. Only after that
  // are further calls turned down.
  ASSERT_TRUE(writer.finish());
  EXPECT_FALSE(writer.finish());
  EXPECT_FALSE(writer.start_entry("late.txt"));

  // The size carries over to the failing runs although their date and piece size differ: date
  // fields have a fixed width, and cutting the input differently gives the same bytes.
  const std::size_t whole = streamed_archive(sample_entries(), 8192).size();
  // In a header, inside the data, in the central directory, and at the very last byte.
  for (std::size_t limit : {std::size_t{10}, std::size_t{100}, whole / 2, whole - 30, whole - 1}) {
    // The closing record is 22 bytes long, so a limit of whole - 30 falls inside the last
    // directory header, and whole - 1 leaves room for everything except the final byte.
    StringSink failing;
    failing.fail_after_ = limit;
    ZipWriter w(failing, {});
    bool failed = false;
    std::string error;
    for (const Entry& entry : sample_entries()) {
      auto step = w.start_entry(entry.name);
      // The write is skipped if the entry could not be started, which keeps the first error. A
      // start can itself fail on behalf of the entry before it, whose remaining bytes it sends
      // out.
      if (step) step = w.write(entry.content);
      if (!step) {
        failed = true;
        error = step.error();
        break;
      }
    }
    // When the entries went through, the limit lies in what finish writes, so the failure has to
    // surface there.
    if (!failed) {
      auto finished = w.finish();
      failed = !finished;
      if (failed) error = finished.error();
    }
    EXPECT_TRUE(failed) << limit;
    // The sink's ENOSPC, number 28 on Linux, must reach the caller with its text intact, whichever
    // call hit it.
    EXPECT_EQ(error, "No space left on device (os error 28)") << limit;
  }
}

TEST(ZipWriterTest, DosTimeTakesUtcAndFallsBackOutsideItsYears) {
  struct Case {
    std::int64_t unix_seconds;
    DosTime expected;
  };
  // The time packs hours from bit 11, minutes from bit 5 and halved seconds; the date packs years
  // since 1980 from bit 9, the month from bit 5 and the day. For 2024-05-06 07:08:10 that makes 7,
  // 8 and 5, then 44, 5 and 6. Seven bits for the year end at 127, which is 2107.
  for (const Case& c : std::vector<Case>{
           {kSomeTime, {(7 << 11) | (8 << 5) | 5, (44 << 9) | (5 << 5) | 6}},
           {kSomeTime + 1, {(7 << 11) | (8 << 5) | 5, (44 << 9) | (5 << 5) | 6}},  // odd seconds round down
           {315532800, {0, (1 << 5) | 1}},                                          // 1980-01-01 00:00:00
           {315532799, {0, (1 << 5) | 1}},                                          // 1979: the epoch
           {4354819199, {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31}},  // 2107-12-31 23:59:58
           {4354819200, {0, (1 << 5) | 1}},                                         // 2108: the epoch
       }) {
    EXPECT_EQ(dos_time_from_unix(c.unix_seconds), c.expected) << c.unix_seconds;
  }
}

TEST(ZipWriterTest, ManyEntriesTakeTheZip64Directory) {
  test::TempDir dir("olvex-zipw");
  struct Case {
    std::size_t count;
    bool zip64;
  };
  // 65,535 is the count field's "see ZIP64" value, so it takes the ZIP64 records already.
  for (const Case& c : std::vector<Case>{{65534, false}, {65535, true}, {65536, true}}) {
    const fs::path path = dir / ("many-" + std::to_string(c.count) + ".zip");
    StringSink sink;
    ZipWriter writer(sink, dos_time_from_unix(kSomeTime));
    // The entries have no content, so the cost of the test lies in headers and directory records.
    for (std::size_t i = 0; i < c.count; ++i) ASSERT_TRUE(writer.start_entry("e/" + std::to_string(i)));
    ASSERT_TRUE(writer.finish());
    // These four bytes are the signature of the ZIP64 end of central directory locator, which must
    // be absent while the plain count field suffices.
    EXPECT_EQ(sink.bytes_.find(std::string("PK\x06\x07", 4)) != std::string::npos, c.zip64) << c.count;
    save(path, sink.bytes_);
    const test::InspectedZip zip = test::inspect_zip(path, true);
    // The raw report can cover tens of thousands of entries, so a failure prints just its
    // beginning.
    ASSERT_TRUE(zip.readable) << zip.raw.substr(0, 500);
    EXPECT_EQ(zip.count, c.count);
    // Numbering starts at 0, so 65,535 entries end with e/65534. The name shows that the order
    // survived as well as the count.
    EXPECT_EQ(zip.entries.back().name, "e/" + std::to_string(c.count - 1));
    EXPECT_EQ(test::unzip_test_failures(path), "") << c.count;
  }
}

// The deflated form of `count` times `chunk` zero bytes, built from one independently flushed
// chunk repeated, so that an entry past 4 GiB costs milliseconds instead of deflating it.
DeflatedEntry repeated_zeros(std::size_t chunk, std::size_t count) {
  const std::string zeros(chunk, '\0');
  // Zeros shrink greatly, so the spare 1,024 bytes leave ample room for the block headers and the
  // flush marker.
  std::string piece(chunk + 1024, '\0');
  z_stream z{};
  // Negative window bits select raw deflate without the zlib header and trailer, the form a ZIP
  // entry holds.
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(piece.data());
  z.avail_out = static_cast<uInt>(piece.size());
  // A full flush ends on a byte boundary and forgets earlier data, so copies of the piece can be
  // joined. Z_FINISH would mark the block as final, and a decoder would stop after the first copy.
  EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  // avail_out is the unused rest of the buffer; cutting it leaves the bytes deflate produced.
  piece.erase(piece.size() - z.avail_out);
  deflateEnd(&z);
  DeflatedEntry entry;
  for (std::size_t i = 0; i < count; ++i) entry.compressed += piece;
  entry.compressed += std::string("\x03\x00", 2);  // a final empty fixed block
  const uLong chunk_crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(zeros.data()),
                                static_cast<uInt>(zeros.size()));
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32_combine derives the checksum of joined data from two checksums and the second length, so
  // the gigabytes of zeros are never read.
  for (std::size_t i = 0; i < count; ++i) crc = crc32_combine(crc, chunk_crc, static_cast<z_off_t>(chunk));
  entry.crc32 = static_cast<std::uint32_t>(crc);
  // Widened before multiplying: 16,777,216 times 257 is 4,311,744,512, which does not fit 32 bits.
  entry.size = static_cast<std::uint64_t>(chunk) * count;
  return entry;
}

TEST(ZipWriterTest, AnEntryPastFourGibibytesTakesZip64Sizes) {
  test::TempDir dir("olvex-zipw");
  const fs::path path = dir / "big.zip";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  BufferedFileSink sink(fd);
  ZipWriter writer(sink, dos_time_from_unix(kSomeTime));
  // A small entry on each side shows that the large one neither disturbs what precedes it nor
  // hides what follows.
  ASSERT_TRUE(writer.start_entry("before.txt"));
  ASSERT_TRUE(writer.write("before"));
  const DeflatedEntry big = repeated_zeros(1 << 24, 257);  // 4 GiB and 16 MiB
  // Guards the test itself: with a size that fits 32 bits, the ZIP64 fields would not be needed.
  ASSERT_GT(big.size, std::uint64_t{0xFFFFFFFF});
  ASSERT_TRUE(writer.add_deflated("world/region.mca", big));
  ASSERT_TRUE(writer.start_entry("after.txt"));
  ASSERT_TRUE(writer.write("after"));
  // The sink is still alive when the file is inspected, so finish has to push out its buffer
  // rather than leave that to a destructor.
  ASSERT_TRUE(writer.finish());
  ::close(fd);
  const test::InspectedZip zip = test::inspect_zip(path, true);
  ASSERT_TRUE(zip.readable) << zip.raw;
  ASSERT_EQ(zip.names(), (std::vector<std::string>{"before.txt", "world/region.mca", "after.txt"}));
  EXPECT_EQ(zip.entries[1].size, big.size);
  EXPECT_EQ(zip.entries[1].crc32, big.crc32);
  // unzip finds the entry behind the large one through the directory's sizes and offsets.
  EXPECT_EQ(test::command_output("/usr/bin/unzip -p '" + path.string() + "' after.txt"), "after");
  // head closes the pipe after four bytes, which avoids unpacking the whole entry.
  EXPECT_EQ(test::command_output("/usr/bin/unzip -p '" + path.string() + "' world/region.mca | head -c 4 | od -An -tx1"),
            " 00 00 00 00\n");
}

TEST(ZipWriterTest, TheExportLayoutKeepsItsBytes) {
  // The bytes every export wrote before the writer learnt the publish pack's layout.
  StringSink sink;
  ZipWriter writer(sink, dos_time_from_unix(1700000000));
  std::string big(200000, '\0');
  // Since 251 is prime, the pattern runs through the values 0 to 250 before repeating; i = 36
  // gives 252 % 251 = 1.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(writer.start_entry("a.txt"));
  ASSERT_TRUE(writer.write("hello"));
  ASSERT_TRUE(writer.start_entry("dir/\xc3\xbc.bin"));
  ASSERT_TRUE(writer.write(big));
  ASSERT_TRUE(writer.add_deflated("c", deflate_bytes("abcabcabc")));
  ASSERT_TRUE(writer.finish());
  // The digest covers the deflated data as well as the headers, so another deflate implementation
  // or level would change it too.
  EXPECT_EQ(test::sha1_hex(sink.bytes_), "18a1f076f5ed4019953bdf72df4293d5912c18b3");
}

// Keeps the small writes by their offset and only counts the large ones.
class SparseSink final : public ZipSink {
 public:
  Result<void, IoError> write(std::string_view bytes) override {
    // Headers stay below 4,096 bytes and are kept; the mebibytes of content just move the offset,
    // so the test needs no 4 GiB of memory.
    if (bytes.size() < 4096) pieces_[offset_] = std::string(bytes);
    offset_ += bytes.size();
    return ok;
  }
  Result<void, IoError> flush() override { return ok; }
  // A patch has to start where a kept piece started and have its exact length; otherwise it gets
  // EINVAL. The writer must therefore rewrite a header whole, and cannot touch dropped content.
  Result<void, IoError> write_at(std::uint64_t offset, std::string_view bytes) override {
    auto found = pieces_.find(offset);
    if (found == pieces_.end() || found->second.size() != bytes.size()) return fail(IoError::from_errno(EINVAL));
    found->second = std::string(bytes);
    return ok;
  }
  std::map<std::uint64_t, std::string> pieces_;
  // Counts dropped bytes too, so it is the position in the archive and serves as the key of the
  // next piece.
  std::uint64_t offset_ = 0;
};

// Reads a little-endian number by starting at its last byte: 2D 00 with width 2 gives 0, then 45.
// The cast to unsigned char keeps bytes from 0x80 up from being sign-extended.
std::uint64_t le(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(ZipWriterTest, SizedLocalHeadersCarryTheOffsetFromFourGibibytesOn) {
  SparseSink sink;
  ZipWriter writer(sink, DosTime{}, {LocalHeaders::Zip64Sized, 6});
  // The first header and its extra take 51 bytes: the second header starts at 0xFFFFFFFF.
  const std::uint64_t first_size = 0xFFFFFFFFull - 51;
  ASSERT_TRUE(writer.start_entry("a", EntryMethod::Stored));
  const std::string zeros(1 << 20, '\0');
  std::uint32_t crc = 0;
  // The 4,294,967,244 bytes make 4,095 whole mebibytes and a rest of 1,048,524, which is still
  // large enough to be dropped by the sink.
  for (std::uint64_t left = first_size; left > 0;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    // Pieces below the sink's threshold would be kept; feed whole mebibytes and one remainder.
    ASSERT_TRUE(writer.write(std::string_view(zeros).substr(0, piece)));
    crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(piece)));
    left -= piece;
  }
  // Starting b ends a, whose header at offset 0 then gets its checksum and sizes through write_at,
  // since they were unknown when it was first written.
  ASSERT_TRUE(writer.start_entry("b", EntryMethod::Stored));
  ASSERT_TRUE(writer.write("bytes"));
  ASSERT_TRUE(writer.finish());

  const std::string first = sink.pieces_.at(0);
  // 30 fixed bytes, 1 for the name and 20 for the extra field.
  ASSERT_EQ(first.size(), 51u);
  EXPECT_EQ(le(first, 4, 2), 45u);      // version needed: ZIP64
  EXPECT_EQ(le(first, 6, 2), 0u);       // no data descriptor
  EXPECT_EQ(le(first, 8, 2), 0u);       // stored
  EXPECT_EQ(le(first, 12, 2), 0x21u);   // 1 January 1980
  EXPECT_EQ(le(first, 14, 4), crc);
  // 0xFFFFFFFF sends the reader to the ZIP64 extra. It begins at 31, behind the name, with the id
  // 1 and the length 16, followed by the two 8-byte sizes.
  EXPECT_EQ(le(first, 18, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le(first, 22, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le(first, 28, 2), 20u);
  EXPECT_EQ(le(first, 31, 2), 1u);
  EXPECT_EQ(le(first, 33, 2), 16u);
  EXPECT_EQ(le(first, 35, 8), first_size);
  EXPECT_EQ(le(first, 43, 8), first_size);

  // at() throws if no piece starts at this offset, so the lookup also proves the header's
  // position.
  const std::string second = sink.pieces_.at(0xFFFFFFFFull);
  // Eight bytes more than the first header: the extra now holds this header's own offset after the
  // two sizes, so its data length is 24 instead of 16.
  ASSERT_EQ(second.size(), 59u);
  EXPECT_EQ(le(second, 28, 2), 28u);
  EXPECT_EQ(le(second, 33, 2), 24u);
  EXPECT_EQ(le(second, 35, 8), 5u);
  EXPECT_EQ(le(second, 43, 8), 5u);
  EXPECT_EQ(le(second, 51, 8), 0xFFFFFFFFull);
  EXPECT_EQ(sink.pieces_.at(0xFFFFFFFFull + 59), "bytes");

  // The directory names the second header through its own ZIP64 extra.
  const std::uint64_t directory = 0xFFFFFFFFull + 59 + 5;
  // The directory record of a takes 46 bytes and its one-letter name. Its size is 51 below
  // 0xFFFFFFFF and its offset is 0, so it needs no ZIP64 extra, and the record of b follows at 47.
  const std::string central_b = sink.pieces_.at(directory + 46 + 1);
  // The last 12 bytes are the 4-byte head of the extra and the 8-byte offset.
  ASSERT_GE(central_b.size(), 46u + 1 + 12);
  // The upper byte 3 names Unix as the host system, which gives meaning to the file mode in the
  // upper half of the attributes below; 45 is the ZIP64 version.
  EXPECT_EQ(le(central_b, 4, 2), (3u << 8) | 45u);
  EXPECT_EQ(le(central_b, 38, 4), 0100644u << 16);
  EXPECT_EQ(le(central_b, 42, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le(central_b, 46 + 1 + 4, 8), 0xFFFFFFFFull);
}

}  // namespace
}  // namespace olvex::utils::zip
