// The decoding rules every NBT record follows, on small records of the test's own.
#include "utils/nbt/record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "utils/json/writer.hpp"
#include "utils/nbt/writer.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::nbt::test_records {

// Used both as a single nested record and as the element of a list.
struct Inner {
  std::int32_t a = 0;
  std::optional<std::string> b;
};
OLVEX_NBT_RECORD_DECLARE(Inner)

struct Typed {
  bool flag = false;
  std::uint8_t u8 = 0;
  std::int16_t s16 = 0;
  std::int32_t s32 = 0;
  std::int64_t s64 = 0;
  float f = 0;
  double d = 0;
  std::string text;
  // Takes whatever kind the entry has, and stays null when there is no entry.
  json::Value any;
  std::vector<std::int32_t> ints;
  // Empty means the entry was absent, which stays distinct from an entry holding 0.
  std::optional<std::uint8_t> maybe;
  Inner inner;
  std::vector<Inner> inners;
  // The only field marked Required: without its entry decoding fails, while the others keep their
  // defaults.
  std::int32_t must = 0;
};
OLVEX_NBT_RECORD_DECLARE(Typed)

OLVEX_NBT_RECORD_DEFINE(Inner, field("a", &Inner::a), field("b", &Inner::b))
OLVEX_NBT_RECORD_DEFINE(Typed, field("flag", &Typed::flag), field("u8", &Typed::u8), field("s16", &Typed::s16),
                        field("s32", &Typed::s32), field("s64", &Typed::s64), field("f", &Typed::f),
                        field("d", &Typed::d), field("text", &Typed::text), field("any", &Typed::any),
                        field("ints", &Typed::ints), field("maybe", &Typed::maybe), field("inner", &Typed::inner),
                        field("inners", &Typed::inners), field("must", &Typed::must, Required))

namespace {

using namespace std::string_literals;
using Fill = std::function<void(Writer&)>;

// The compound entries `fill` writes, then "must" unless told otherwise, then the End.
utils::Result<Typed, utils::NbtError> decode(const Fill& fill, bool with_must = true) {
  // No tag or name is written for the record itself: olvex_nbt_decode starts at the first entry
  // and reads through the End.
  Writer w;
  fill(w);
  // Comes after the entries of `fill`, so a bad entry there is met first.
  if (with_must) w.int_entry("must", 1);
  w.end();
  Reader r(w.bytes());
  Typed out;
  auto status = olvex_nbt_decode(r, out);
  // Only the error is handed on; a record filled in part is dropped.
  if (!status) return utils::fail(std::move(status).error());
  EXPECT_EQ(r.remaining(), 0u);
  return out;
}

// If decoding succeeds against expectation, the check records it and the empty text returned keeps
// error() from being called on a success.
std::string error_of(const Fill& fill, bool with_must = true) {
  auto decoded = decode(fill, with_must);
  EXPECT_FALSE(decoded);
  return decoded ? "" : utils::OlvexError(decoded.error()).message;
}

std::string compact(const json::Value& v) {
  std::string out;
  json::Writer w(out);
  w.value(v);
  return out;
}

TEST(NbtRecord, AcceptsTheTagKindsEachFieldTypeTakes) {
  auto r = decode([](Writer& w) {
    // A flag is a byte, and a value other than 0, here 2, reads as true.
    w.byte_entry("flag", 2);
    // A byte entry gives a u8 its eight bits unchanged, so -1 becomes 255. The same -1 in a short
    // entry is refused as out of range in the next test.
    w.byte_entry("u8", -1);
    w.byte_entry("s16", -3);
    // Integer fields accept wider and narrower integer entries as long as the value fits.
    w.long_entry("s32", 7);
    w.int_entry("s64", -9);
    // The double is narrowed to the nearest float, hence the comparison with 0.1f below.
    w.double_entry("f", 0.1);
    w.int_entry("d", 3);
    w.string_entry("text", "t");
  });
  ASSERT_TRUE(r) << utils::OlvexError(r.error()).message;
  EXPECT_TRUE(r->flag);
  EXPECT_EQ(r->u8, 255);
  EXPECT_EQ(r->s16, -3);
  EXPECT_EQ(r->s32, 7);
  EXPECT_EQ(r->s64, -9);
  EXPECT_EQ(r->f, 0.1f);
  EXPECT_EQ(r->d, 3.0);
  EXPECT_EQ(r->text, "t");
}

TEST(NbtRecord, RefusesKindsAndValuesTheFieldTypeDoesNot) {
  // A wrong kind is reported with the field's own tag as the expected one, a wrong value with the
  // number itself. 2147483648 is one more than an i32 holds. The list given to s32 is empty, so
  // its kind alone is enough for refusal.
  const std::pair<Fill, std::string> cases[] = {
      {[](Writer& w) { w.int_entry("flag", 5); }, "Tag type mismatch: expected 0x1 but found 0x3"},
      {[](Writer& w) { w.short_entry("u8", -1); }, "invalid value: integer `-1`, expected u8"},
      {[](Writer& w) { w.short_entry("u8", 300); }, "invalid value: integer `300`, expected u8"},
      {[](Writer& w) { w.long_entry("s32", 2147483648LL); }, "invalid value: integer `2147483648`, expected i32"},
      {[](Writer& w) { w.double_entry("s64", 1.0); }, "Tag type mismatch: expected 0x4 but found 0x6"},
      {[](Writer& w) { w.string_entry("d", "1"); }, "Tag type mismatch: expected 0x6 but found 0x8"},
      {[](Writer& w) { w.int_entry("text", 1); }, "Tag type mismatch: expected 0x8 but found 0x3"},
      {[](Writer& w) { w.tag(tag::List, "s32"); w.list_header(tag::Int, 0); },
       "Tag type mismatch: expected 0x3 but found 0x9"},
      {[](Writer& w) { w.int_entry("ints", 1); }, "Expected sequential tag type (array)"},
      {[](Writer& w) { w.tag(tag::List, "ints"); w.list_header(tag::End, 3); },
       "Encountered invalid tag ID 0x0 during deserialization"},
      {[](Writer& w) { w.int_entry("s32", 1); w.int_entry("s32", 2); }, "duplicate field `s32`"},
      {[](Writer& w) { w.compound_entry("inner"); w.string_entry("a", "x"); w.end(); },
       "Tag type mismatch: expected 0x3 but found 0x8"},
      {[](Writer& w) { w.tag(tag::List, "inners"); w.list_header(tag::Int, 1); w.i32(1); },
       "Tag type mismatch: expected 0xA but found 0x3"},
      {[](Writer& w) { w.tag(13, "zzz"); }, "Encountered invalid tag ID 0xD during deserialization"},
  };
  for (const auto& [fill, text] : cases) EXPECT_EQ(error_of(fill), text);
  // An empty compound and one with other entries fail alike, as the missing field shows only once
  // the End is reached.
  EXPECT_EQ(error_of([](Writer&) {}, false), "missing field `must`");
  EXPECT_EQ(error_of([](Writer& w) { w.int_entry("s32", 1); }, false), "missing field `must`");
}

TEST(NbtRecord, SkipsUnknownAndDifferentlyCasedKeysWholeAndKeepsDefaults) {
  auto r = decode([](Writer& w) {
    w.int_entry("S32", 4);  // a different key
    w.int_entry("S32", 5);  // an unknown key twice is no duplicate
    w.compound_entry("unknown");
    w.tag(tag::List, "deep");
    // Two elements: the first holds "s32" and its End, the second is empty and consists of the
    // next End alone. The last End closes "unknown".
    w.list_header(tag::Compound, 2);
    // Has the name of a real field but lies inside a skipped value, so it must not reach the
    // record; s32 stays 0.
    w.int_entry("s32", 9);
    w.end();
    w.end();
    w.end();
    w.tag(tag::List, "ints");
    // An empty list may name End as its element kind; with a count of 3 the same header is refused
    // above.
    w.list_header(tag::End, 0);
  });
  ASSERT_TRUE(r) << utils::OlvexError(r.error()).message;
  EXPECT_EQ(r->s32, 0);
  EXPECT_TRUE(r->ints.empty());
  EXPECT_FALSE(r->maybe);
  EXPECT_TRUE(r->any.is_null());
  EXPECT_EQ(r->must, 1);
}

TEST(NbtRecord, ReadsListsFromListsAndArrays) {
  auto r = decode([](Writer& w) {
    w.tag(tag::IntArray, "ints");
    // An array carries only its count, here 2, with no element kind before the values.
    w.i32(2);
    w.i32(-1);
    w.i32(7);
    w.tag(tag::List, "inners");
    w.list_header(tag::Compound, 2);
    // Each element sets one of the two fields, so a value carried over from one element to the
    // next would be possible to spot.
    w.int_entry("a", 1);
    w.end();
    w.string_entry("b", "x");
    w.end();
    // A zero that was written must come back as 0 and not as empty.
    w.byte_entry("maybe", 0);
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ints, (std::vector<std::int32_t>{-1, 7}));
  ASSERT_EQ(r->inners.size(), 2u);
  EXPECT_EQ(r->inners[0].a, 1);
  EXPECT_EQ(r->inners[1].b, "x");
  EXPECT_EQ(r->maybe, 0);
}

TEST(NbtRecord, AnyValueAndJsonForm) {
  auto r = decode([](Writer& w) {
    w.compound_entry("any");
    // JSON has no NaN or infinity, so this and the infinite "d" below are written as null.
    w.float_entry("nan", std::numeric_limits<float>::quiet_NaN());
    w.tag(tag::List, "l");
    w.list_header(tag::Short, 2);
    w.i16(1);
    w.i16(-2);
    w.tag(tag::LongArray, "la");
    w.i32(1);
    // 2 to the power of 40 is 1099511627776, which would not survive a pass through 32 bits.
    w.i64(1LL << 40);
    w.string_entry("s", "v");
    w.end();
    // Must print as 0.1, the short form of the float; widened to a double first it would show the
    // digits 0.10000000149011612.
    w.float_entry("f", 0.1f);
    w.double_entry("d", std::numeric_limits<double>::infinity());
  });
  ASSERT_TRUE(r);
  // Fields appear in the order of the record's definition, those left at their defaults included.
  EXPECT_EQ(compact(olvex_nbt_to_json(*r)),
            R"({"flag":false,"u8":0,"s16":0,"s32":0,"s64":0,"f":0.1,"d":null,"text":"",)"
            R"("any":{"nan":null,"l":[1,-2],"la":[1099511627776],"s":"v"},"ints":[],"maybe":null,)"
            R"("inner":{"a":0,"b":null},"inners":[],"must":1})");
}

}  // namespace
}  // namespace olvex::nbt::test_records
