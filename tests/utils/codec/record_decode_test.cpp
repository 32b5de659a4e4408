// Reading records from text and from parsed values: the failure texts, their positions, and
// the rules for absent, repeated and unknown members.

#include <gtest/gtest.h>

#include <string>

#include "test_records.hpp"
#include "utils/codec/api.hpp"

namespace olvex::codec::testing {
namespace {

// Gives the error text, or a marker that is no error text, so an input that is wrongly accepted
// shows up as a plain mismatch in the table.
template <class T>
std::string text_failure(std::string_view text) {
  T out{};
  auto read = decode_text(text, out);
  if (read) return "<accepted>";
  return read.error().to_string();
}

// Parses first and decodes the finished value afterwards, so only the record rules can fail here.
// Each failure must also come without a position.
template <class T>
std::string value_failure(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  if (!value) return "<unparsable>";
  T out{};
  auto read = decode_value(*value, out);
  if (read) return "<accepted>";
  EXPECT_FALSE(read.error().has_position());
  return read.error().to_string();
}

// One input with the failures of both ways of reading. The value side has three forms: empty for
// the same text without its position, `-` for no check, and otherwise the text itself.
struct Case {
  std::string input;
  std::string from_text;
  std::string from_value;  // empty: the same text without the position
};

std::string without_position(const std::string& text) {
  const auto at = text.find(" at line ");
  return at == std::string::npos ? text : text.substr(0, at);
}

template <class T>
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(text_failure<T>(c.input), c.from_text) << "text: " << c.input;
    // `-` stands in rows with syntax errors, where json::parse gives no value to decode, and in
    // rows with repeated members, which only the text reader is asked to report.
    const std::string expected_value = c.from_value.empty() ? without_position(c.from_text) : c.from_value;
    if (expected_value != "-") {
      EXPECT_EQ(value_failure<T>(c.input), expected_value) << "value: " << c.input;
    }
  }
}

TEST(RecordDecodeTest, TextureWithRequiredMembers) {
  // A missing member is reported where the object closes, a repeated one right after its key.
  // Blanks before the colon count towards that position: two of them move the duplicate `image`
  // from column 20 to 22. With nothing given, `image` is named, the first of the two required
  // members.
  check_cases<Texture>({
      {"null", "invalid type: null, expected struct Texture at line 1 column 4", ""},
      {" 5", "invalid type: integer `5`, expected struct Texture at line 1 column 2", ""},
      {"\"x\"", "invalid type: string \"x\", expected struct Texture at line 1 column 3", ""},
      {"true", "invalid type: boolean `true`, expected struct Texture at line 1 column 4", ""},
      {"8.0", "invalid type: floating point `8.0`, expected struct Texture at line 1 column 3", ""},
      {"[]", "invalid length 0, expected struct Texture with 5 elements at line 1 column 2", ""},
      {"[\"i\"]", "invalid length 1, expected struct Texture with 5 elements at line 1 column 5", ""},
      {"{\"model\":\"m\"}", "missing field `image` at line 1 column 13", ""},
      {"{}", "missing field `image` at line 1 column 2", ""},
      {"{\n  \"image\": \"i\"\n}", "missing field `model` at line 3 column 1", ""},
      {"{\"image\":\"a\",\"image\":\"b\"}", "duplicate field `image` at line 1 column 20", "-"},
      {"{\"image\":\"a\",\"image\"  :\"b\"}", "duplicate field `image` at line 1 column 22", "-"},
      {"{\"image\":5}", "invalid type: integer `5`, expected a string at line 1 column 10", ""},
      {"{\"image\":\"i\",\"model\":\"m\",\"width\":4294967296}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 43", ""},
      {"{\"image\":\"i\",\"model\":\"m\",\"tags\":[\"a\",1]}",
       "invalid type: integer `1`, expected a string at line 1 column 38", ""},
      {"{\"image\":\"i\",\"model\":\"m\",\"tags\":{}}",
       "invalid type: map, expected a sequence at line 1 column 32", ""},
      {"[\"i\",\"m\",\"h\",1,[],6]", "trailing characters at line 1 column 19",
       "invalid length 6, expected fewer elements in array"},
      {"[\"i\",\"m\",\"h\",1,[],]", "trailing comma at line 1 column 19", "-"},
  });
}

TEST(RecordDecodeTest, TextureAcceptsExtraMembersAndDefaultsTheRest) {
  Texture t;
  // The unknown member stands between the known ones and holds nested data, so it must be skipped
  // exactly for `image` after it to be found.
  ASSERT_TRUE(decode_text(R"({"model":"m","extra":{"deep":[1,{"x":null}]},"image":"i"})", t));
  EXPECT_EQ(t, (Texture{"i", "m", "none", 64, {}}));
  ASSERT_TRUE(decode_text(R"(["i","m"])", t));
  EXPECT_EQ(t, (Texture{"i", "m", "none", 64, {}}));
  ASSERT_TRUE(decode_text(R"(["i","m","h",1,["a"]])", t));
  EXPECT_EQ(t, (Texture{"i", "m", "h", 1, {"a"}}));
}

TEST(RecordDecodeTest, RefusingRecordsNameTheAcceptedKeys) {
  // An unknown key is refused as soon as it is read, before its value. In `{"x" : 1}` that is
  // column 5, the blank before the colon. An extra array element also differs by source: text
  // stops at the element, while a value knows its full length of 3.
  check_cases<GameDirectory>({
      {R"({"name":"a","dir":"b","x":1})", "unknown field `x`, expected `name` or `dir` at line 1 column 25", ""},
      {R"({"x" : 1})", "unknown field `x`, expected `name` or `dir` at line 1 column 5", ""},
      {R"({"name":"a"})", "missing field `dir` at line 1 column 12", ""},
      {R"({"name":"a","dir":5})", "invalid type: integer `5`, expected path string at line 1 column 19", ""},
      {R"(["a"])", "invalid length 1, expected struct GameDirectory with 2 elements at line 1 column 5", ""},
      {R"(["a","b","c"])", "trailing characters at line 1 column 10",
       "invalid length 3, expected fewer elements in array"},
  });
  // The wording depends on the number of accepted keys: two are joined by `or`, three become a
  // list after `one of`, and a record without members says that there are no fields.
  check_cases<Triple>({{R"({"d":1})", "unknown field `d`, expected one of `a`, `b`, `c` at line 1 column 4", ""}});
  check_cases<Nothing>({{R"({"d":1})", "unknown field `d`, there are no fields at line 1 column 4", ""}});
  check_cases<Single>({{"[]", "invalid length 0, expected struct Single with 1 element at line 1 column 2", ""}});
  GameDirectory d;
  ASSERT_TRUE(decode_text(R"({"dir":"/games/.minecraft","name":"OFFICIAL_DIR"})", d));
  EXPECT_EQ(d, (GameDirectory{"OFFICIAL_DIR", "/games/.minecraft"}));
}

TEST(RecordDecodeTest, DefaultedRecordsReadShortArraysAndPartialObjects) {
  // A scalar is read to its end before it is refused, so `5.0` fails at column 16. A container is
  // refused before its bracket, so `[1]` fails at column 13. The integer 18446744073709551616 is
  // one above the u64 maximum and is reported as a floating point number.
  check_cases<Font>({
      {R"({"fontSize": 5.0})", "invalid type: floating point `5.0`, expected u64 at line 1 column 16", ""},
      {R"({"fontSize": 1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 16", ""},
      {R"({"fontSize": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 15", ""},
      {R"({"fontSize": null})", "invalid type: null, expected u64 at line 1 column 17", ""},
      {R"({"fontSize": [1]})", "invalid type: sequence, expected u64 at line 1 column 13", ""},
      {R"({"fontSize": 18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 33", ""},
      {R"({"fontSize": "a\"b\n\u0007"})",
       "invalid type: string \"a\\\"b\\n\\u{7}\", expected u64 at line 1 column 27", ""},
      {R"({"fontFamily": 5})", "invalid type: integer `5`, expected a string at line 1 column 16", ""},
      {R"(["x",5,6])", "trailing characters at line 1 column 8", "invalid length 3, expected fewer elements in array"},
      {R"(["x",5,])", "trailing comma at line 1 column 8", "-"},
      {R"({"fontSize": 1 "x"})", "expected `,` or `}` at line 1 column 16", "-"},
      {R"({"fontSize": 1,})", "trailing comma at line 1 column 16", "-"},
      {R"({"other": [1,]})", "expected value at line 1 column 14", "-"},
      {R"({"other": 01})", "invalid number at line 1 column 12", "-"},
  });
  Font f;
  // No member of Font is required, so even an empty array is a complete record, and `["Noto"]`
  // takes its size, 100, from the default.
  ASSERT_TRUE(decode_text("[]", f));
  EXPECT_EQ(f, Font{});
  ASSERT_TRUE(decode_text(R"(["Noto"])", f));
  EXPECT_EQ(f, (Font{"Noto", 100}));
  // The largest u64 has to arrive exactly; a detour through a double would round it up to
  // 18446744073709551616.
  ASSERT_TRUE(decode_text(R"({"fontSize": 18446744073709551615})", f));
  EXPECT_EQ(f.font_size, 18446744073709551615ull);
  // A skipped member may hold anything well-formed, however deep.
  const std::string deep = "{\"skip\":" + std::string(300, '[') + std::string(300, ']') + "}";
  EXPECT_TRUE(decode_text(deep, f));
}

TEST(RecordDecodeTest, EnumerationsWithAndWithoutFallback) {
  ProxyType p = ProxyType::Socks;
  ASSERT_TRUE(decode_text(R"("socks")", p));
  EXPECT_EQ(p, ProxyType::Socks);
  for (const char* other : {R"("SOCKS")", R"("ftp")", R"({"Socks": null})"}) {
    // The value is set back to Socks in each round, so the Http expected below must come from the
    // fallback and not from an earlier round.
    p = ProxyType::Socks;
    ASSERT_TRUE(decode_text(other, p)) << other;
    EXPECT_EQ(p, ProxyType::Http) << other;
  }
  // An enumeration can also be written as an object with the name as its single key and null as
  // the value, with blanks around its parts.
  ASSERT_TRUE(decode_text(R"( {"socks" : null} )", p));
  EXPECT_EQ(p, ProxyType::Socks);
  // The fallback covers unknown names only, not wrong shapes. The two readers word these
  // differently: the text reader expects a string or a brace and fails at the first other
  // character, while the value reader can name the type it found. With two keys, the text reader
  // stops after the first null, at column 12.
  check_cases<ProxyType>({
      {"5", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {"[\"http\"]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {R"({"http":null,"socks":null})", "expected value at line 1 column 12",
       "invalid value: map, expected map with a single key"},
      {R"({"http": 1})", "invalid type: integer `1`, expected unit at line 1 column 10", ""},
  });
  // Without a fallback an unknown name is an error. Case counts, so `Always` is as unknown as
  // `hidden`.
  check_cases<LauncherVisibility>({
      {R"("hidden")", "unknown variant `hidden`, expected one of `startHidden`, `runningHidden`, `always` at line 1 column 8", ""},
      {R"({"Always": null})",
       "unknown variant `Always`, expected one of `startHidden`, `runningHidden`, `always` at line 1 column 9", ""},
      {R"({"always": null, "x": null})", "expected value at line 1 column 15",
       "invalid value: map, expected map with a single key"},
  });
  LauncherVisibility v = LauncherVisibility::Always;
  ASSERT_TRUE(decode_text(R"({"startHidden":null})", v));
  EXPECT_EQ(v, LauncherVisibility::StartHidden);
}

TEST(RecordDecodeTest, NestedRecordsFailAsAWhole) {
  check_cases<ProxyConfig>({
      {R"({"selectedType": 5})", "expected value at line 1 column 18", "invalid type: integer `5`, expected string or map"},
      {R"({"host":"a","host":"b"})", "duplicate field `host` at line 1 column 18", "-"},
      {R"({"enabled": "true"})", "invalid type: string \"true\", expected a boolean at line 1 column 18", ""},
  });
  // Null is not the same as an absent member: `font` may be left out but not be null. A fixed-size
  // array fails at its closing bracket if it is too short, and at the first extra element if it is
  // too long.
  check_cases<Settings>({
      {R"({"appearance": {"font": null}})", "invalid type: null, expected struct Font at line 1 column 28", ""},
      {R"({"accordionStates": [true]})",
       "invalid length 1, expected an array of length 2 at line 1 column 26", ""},
      {R"({"accordionStates": [true, false, true]})", "trailing characters at line 1 column 35",
       "invalid length 3, expected fewer elements in array"},
      {R"({"accordionStates": [true, 1]})", "invalid type: integer `1`, expected a boolean at line 1 column 28", ""},
      {R"({"pinned": 5})", "invalid type: integer `5`, expected a string at line 1 column 12", ""},
      {R"({"launcherVisibility": "hidden"})",
       "unknown variant `hidden`, expected one of `startHidden`, `runningHidden`, `always` at line 1 column 31", ""},
  });
  Settings s;
  // Only the size is given for the nested Font, so its family falls back to the default. For an
  // optional member null means unset.
  ASSERT_TRUE(decode_text(R"({"appearance": {"font": {"fontSize": 7}}, "pinned": null})", s));
  EXPECT_EQ(s.appearance.font, (Font{"%built-in", 7}));
  EXPECT_FALSE(s.pinned);
  // An empty string is a value, so `pinned` is set here, unlike after null.
  ASSERT_TRUE(decode_text(R"({"pinned": ""})", s));
  EXPECT_EQ(s.pinned, std::optional<std::string>(""));
}

TEST(RecordDecodeTest, UntaggedUnionsTryEachShapeInOrder) {
  ProfilesResponse r;
  // The shapes are tried in their declared order and the first that fits wins, so the index shows
  // which one was taken. `{"id":"1"}` below fits none of them, because its `name` is missing.
  ASSERT_TRUE(decode_text(R"({"profiles":["a"]})", r));
  EXPECT_EQ(r.shape.index(), 0u);
  ASSERT_TRUE(decode_text(R"({"id":"1","name":"n"})", r));
  EXPECT_EQ(r.shape.index(), 1u);
  ASSERT_TRUE(decode_text(R"("plain")", r));
  EXPECT_EQ(std::get<2>(r.shape), "plain");
  // Without an enclosing container the failure has no position; inside one it takes the
  // place where that container ends.
  EXPECT_EQ(text_failure<ProfilesResponse>(R"({"id":"1"})"), "data did not match any variant of untagged enum ProfilesResponse");
  // Column 12 is the `5` itself, so the failure is placed before `texture` is looked at.
  EXPECT_EQ(text_failure<Holder>(R"({"answer": 5, "texture": null})"),
            "data did not match any variant of untagged enum ProfilesResponse at line 1 column 12");
  EXPECT_EQ(value_failure<Holder>(R"({"answer": 5})"), "data did not match any variant of untagged enum ProfilesResponse");
  // Syntax errors inside the buffered value still win.
  EXPECT_EQ(text_failure<Holder>(R"({"answer": [1,]})"), "trailing comma at line 1 column 15");
}

TEST(RecordDecodeTest, FailedReadLeavesTheTargetUnchanged) {
  Settings s;
  s.width = 7;
  s.appearance.font.font_family = "kept";
  // `width` is read before the bad `fontSize` is met, so the 9 must not reach the target. The
  // nested -1 fails the outer record as well.
  EXPECT_FALSE(decode_text(R"({"width": 9, "appearance": {"font": {"fontSize": -1}}})", s));
  EXPECT_EQ(s.width, 7u);
  EXPECT_EQ(s.appearance.font.font_family, "kept");
  // The record itself is complete and valid here; only the text after it is wrong. The target may
  // therefore be assigned only once the end of the input has been checked.
  EXPECT_FALSE(decode_text(R"({"width": 9} x)", s));
  EXPECT_EQ(s.width, 7u);
}

TEST(RecordDecodeTest, MembersReadExactRanges) {
  Kitchen k;
  // The extremes sit at the edge of their types: the lowest i128, the highest u128, the lowest
  // i64, and 255 and 65535 as the highest u8 and u16. `ratio` is written as an integer and must
  // still be read as f64, and `a` is given twice.
  constexpr std::string_view kExtremes = R"({"huge": -170141183460469231731687303715884105728,
                              "hugeUnsigned": 340282366920938463463374607431768211455,
                              "signedNumber": -9223372036854775808, "ratio": 3,
                              "triple": [255, "b", true], "counts": {"a": 65535, "a": 1}})";
  ASSERT_TRUE(decode_text(kExtremes, k));
  // A parsed value and the value a record is written to keep the 128-bit members whole.
  Kitchen from_value;
  // The same text goes through a parsed value this time. The comparison with `k` fails if either
  // 128-bit number is rounded on that way.
  ASSERT_TRUE(decode_value(json::parse(kExtremes).value(), from_value));
  EXPECT_EQ(from_value, k);
  const std::string written = json::to_compact_string(encode_value(k).value());
  EXPECT_NE(written.find(R"("huge":-170141183460469231731687303715884105728,)"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("hugeUnsigned":340282366920938463463374607431768211455,)"), std::string::npos) << written;
  EXPECT_TRUE(k.huge < 0);
  // All 128 bits set is the largest unsigned value, the number written in the text.
  EXPECT_EQ(k.huge_unsigned, ~static_cast<unsigned __int128>(0));
  EXPECT_EQ(k.signed_number, INT64_MIN);
  EXPECT_EQ(k.ratio, 3.0);
  EXPECT_EQ(k.triple, std::make_tuple(std::uint8_t{255}, std::string("b"), true));
  // For a map a repeated key is no error, unlike for a record member: the later 1 replaces 65535.
  EXPECT_EQ(k.counts.at("a"), 1);
  // The text does not mention `made`, so this is the value the member has by default.
  EXPECT_EQ(k.made, std::vector<std::string>{"made"});
  // The 128-bit members are read from text by their digits, so the messages differ from those for
  // a value. A minus sign stops `hugeUnsigned` at column 18, while a number one too large is read
  // to its last digit, column 56. In `1.5` the 1 is taken as the whole number, and the point at
  // column 11 then stands where a comma or brace is expected.
  check_cases<Kitchen>({
      {R"({"signedNumber": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 36", ""},
      {R"({"triple": [256, "b", true]})", "invalid value: integer `256`, expected u8 at line 1 column 15", ""},
      {R"({"triple": [1, "b"]})", "invalid length 2, expected a tuple of size 3 at line 1 column 19", ""},
      {R"({"counts": {"a": 70000}})", "invalid value: integer `70000`, expected u16 at line 1 column 22", ""},
      {R"({"counts": []})", "invalid type: sequence, expected a map at line 1 column 11", ""},
      {R"({"hugeUnsigned": -1})", "number out of range at line 1 column 18", "invalid value: integer `-1`, expected u128"},
      {R"({"hugeUnsigned": 340282366920938463463374607431768211456})", "number out of range at line 1 column 56",
       "invalid type: floating point `3.402823669209385e38`, expected u128"},
      {R"({"hugeUnsigned": -18446744073709551616})", "number out of range at line 1 column 18",
       "invalid value: floating point `-1.8446744073709552e19`, expected u128"},
      {R"({"huge": 170141183460469231731687303715884105728})", "number out of range at line 1 column 48",
       "invalid value: floating point `1.7014118346046923e38`, expected i128"},
      {R"({"huge": 1.5})", "expected `,` or `}` at line 1 column 11", "invalid type: floating point `1.5`, expected i128"},
      {R"({"huge": "1"})", "invalid number at line 1 column 10", "invalid type: string \"1\", expected i128"},
      {R"({"ratio": "x"})", "invalid type: string \"x\", expected f64 at line 1 column 13", ""},
      {R"({"feed": ["u", true, 1]})", "trailing characters at line 1 column 22",
       "invalid length 3, expected fewer elements in array"},
  });
}

}  // namespace
}  // namespace olvex::codec::testing
