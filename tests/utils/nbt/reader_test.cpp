/*
 * Feeds Reader bytes that are spelled out by hand or produced by Writer, and checks values,
 * refusals and the number of bytes left. Further tests cover the compression forms and the limits
 * Writer puts on texts. Errors are compared through text_of, so the exact messages are part of
 * what is fixed here.
 */
#include "utils/nbt/reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "utils/nbt/compression.hpp"
#include "utils/nbt/writer.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::nbt {
namespace {

using namespace std::string_literals;

std::string text_of(const utils::NbtError& e) { return utils::OlvexError(e).message; }

TEST(NbtReader, ReadsBigEndianPrimitives) {
  Writer w;
  w.i16(-2);
  w.i32(0x01020304);
  w.i64(-5);
  w.f32(1.5f);
  w.f64(-0.25);
  w.text("h\xC3\xA9");
  Reader r(w.bytes());
  // Neither kinds nor names stand between these values, so they must be read in the order they
  // were written.
  EXPECT_EQ(*r.i16(), -2);
  EXPECT_EQ(*r.i32(), 0x01020304);
  EXPECT_EQ(*r.i64(), -5);
  EXPECT_EQ(*r.f32(), 1.5f);
  EXPECT_EQ(*r.f64(), -0.25);
  EXPECT_EQ(*r.text(), "h\xC3\xA9");
  EXPECT_EQ(r.remaining(), 0u);
  // At the end of the input a read returns an error, even for a single byte.
  auto more = r.i8();
  ASSERT_FALSE(more);
  EXPECT_EQ(text_of(more.error()), "failed to fill whole buffer");
}

TEST(NbtReader, RefusesInvalidKindsAndCountsTheInputCannotHold) {
  {
    // 0x0D is 13, one above LongArray, the last NBT tag.
    Reader r("\x0D"s);
    EXPECT_EQ(text_of(r.kind().error()), "Encountered invalid tag ID 0xD during deserialization");
  }
  {
    // A list that claims two billion longs in eleven bytes fails before reserving anything.
    Reader r("\x04\x7F\xFF\xFF\xFF\0\0\0\0\0\0"s);
    EXPECT_EQ(text_of(r.skip(tag::List).error()), "failed to fill whole buffer");
  }
  {
    // As a signed 32-bit number these bytes are -1, which is no count.
    Reader r("\xFF\xFF\xFF\xFF"s);
    EXPECT_FALSE(r.count(tag::Byte));
  }
  {
    Reader r("\x00\x00\x00\x00\x03"s);  // End elements with a count of 3
    EXPECT_EQ(text_of(r.list_header().error()), "Encountered invalid tag ID 0x0 during deserialization");
  }
}

TEST(NbtReader, SkipsNestedValuesUpToTheDepthBound) {
  auto nested = [](int levels) {
    std::string bytes;
    for (int i = 0; i < levels; ++i) bytes += "\x0A\x00\x01x"s;  // compound entry "x"
    // One End for each entry, plus one for the outer compound, whose own tag is passed to skip and
    // is not in the bytes. One level gives 0A 00 01 78 00 00.
    bytes += std::string(static_cast<std::size_t>(levels) + 1, '\0');
    return bytes;
  };
  {
    // The outer compound is a level too, so this reaches kMaxDepth in all and still passes.
    const std::string bytes = nested(kMaxDepth - 1);
    Reader r(bytes);
    ASSERT_TRUE(r.skip(tag::Compound));
    EXPECT_EQ(r.remaining(), 0u);
  }
  {
    // These bytes are well formed, so depth is the only ground for refusal; it must come as an
    // error before the nesting can exhaust the stack.
    const std::string bytes = nested(100000);
    Reader r(bytes);
    auto skipped = r.skip(tag::Compound);
    ASSERT_FALSE(skipped);
    EXPECT_EQ(text_of(skipped.error()), "NBT nesting deeper than 512 levels");
  }
  {
    std::string lists;
    for (int i = 0; i < 100000; ++i) lists += "\x09\x00\x00\x00\x01"s;  // a list of one list
    Reader r(lists);
    EXPECT_FALSE(r.skip(tag::List));
  }
}

TEST(NbtCompression, TellsTheFormsApartAndAdmitsOnlyTheExpectedOne) {
  // The smallest document: a compound, a name of length zero, and the End.
  const std::string content = "\x0A\x00\x00\x00"s;
  const std::string gz = compress(content, Compression::Gzip);
  const std::string zl = compress(content, Compression::Zlib);
  EXPECT_EQ(detect_compression(gz), Compression::Gzip);
  EXPECT_EQ(detect_compression(zl), Compression::Zlib);
  EXPECT_EQ(detect_compression(content), Compression::None);
  // The usual second bytes of a zlib header, which differ with the compression level.
  for (const char second : {'\x01', '\x5E', '\x9C', '\xDA'}) {
    EXPECT_EQ(detect_compression("\x78"s + second), Compression::Zlib);
  }
  EXPECT_EQ(*decompress(gz, Compression::Gzip), content);
  EXPECT_EQ(*decompress(zl, Compression::Zlib), content);
  EXPECT_FALSE(decompress(zl, Compression::Gzip));
  EXPECT_FALSE(decompress(content, Compression::Gzip));
  EXPECT_FALSE(decompress(gz.substr(0, gz.size() / 2), Compression::Gzip));
  std::string corrupt = gz;
  // A plain gzip header takes ten bytes, so this damages what follows it and the form is still
  // recognised.
  corrupt[12] ^= 0x55;
  EXPECT_FALSE(decompress(corrupt, Compression::Gzip));
}

TEST(NbtCompression, StopsInflatingAtTheLimit) {
  const std::string big(1 << 20, '\0');
  const std::string gz = compress(big, Compression::Gzip);
  // The limit is inclusive: 1048576 bytes pass at a limit of 1048576 and fail at 1048575.
  EXPECT_TRUE(decompress(gz, Compression::Gzip, big.size()));
  auto refused = decompress(gz, Compression::Gzip, big.size() - 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(text_of(refused.error()), "NBT content exceeds the size limit");
}

TEST(NbtWriter, RefusesTextsLongerThanTheLengthFieldAndKeepsTheFirstFailure) {
  Writer ok;
  ok.string_entry("a", std::string(65535, 'x'));
  EXPECT_TRUE(std::move(ok).finish());
  Writer w;
  w.string_entry("a", std::string(21846, '\xE6') );  // not UTF-8
  // Too long by one byte, yet finish reports the entry before it, since the first failure is kept.
  w.string_entry("b", std::string(65536, 'x'));
  auto bytes = std::move(w).finish();
  ASSERT_FALSE(bytes);
  EXPECT_EQ(text_of(bytes.error()), "string is not valid UTF-8");
  Writer nul;
  // The limit counts encoded bytes: 32768 characters become 65536 bytes.
  nul.string_entry("a", std::string(32768, '\0'));  // two bytes each in modified UTF-8
  EXPECT_EQ(text_of(std::move(nul).finish().error()), "string of 65536 bytes exceeds the NBT limit of 65535 bytes");
}

}  // namespace
}  // namespace olvex::nbt
