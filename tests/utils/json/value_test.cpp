// Parsing into Value and writing it back: kinds, number forms, member order, layouts.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "utils/json/number_format.hpp"
#include "utils/json/value.hpp"

namespace olvex::json {
namespace {

Value parsed(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().to_string());
  return v ? *v : Value();
}

TEST(ValueTest, NumbersKeepTheirKind) {
  EXPECT_TRUE(parsed("0").is_u64());
  EXPECT_EQ(parsed("18446744073709551615").as_u64(), 18446744073709551615ull);
  EXPECT_TRUE(parsed("18446744073709551616").is_wide_integer());
  EXPECT_EQ(parsed("-9223372036854775808").as_i64(), INT64_MIN);
  EXPECT_TRUE(parsed("-9223372036854775809").is_wide_integer());
  EXPECT_TRUE(parsed("340282366920938463463374607431768211456").is_f64()) << "2^128 is beyond the wide integers";
  EXPECT_TRUE(parsed("18446744073709551616.0").is_f64());
  EXPECT_TRUE(parsed("1844674407370955161600e-2").is_f64());
  EXPECT_TRUE(parsed("-1").is_i64());
  // A negative zero is no integer.
  const Value negative_zero = parsed("-0");
  ASSERT_TRUE(negative_zero.is_f64());
  EXPECT_TRUE(std::signbit(negative_zero.as_f64()));
  EXPECT_TRUE(parsed("1.0").is_f64());
  EXPECT_TRUE(parsed("1e2").is_f64());
  EXPECT_EQ(parsed("1e-400").as_f64(), 0.0);
  EXPECT_EQ(parsed("4.9e-324").as_f64(), 5e-324);
  // Correctly rounded, not merely close.
  EXPECT_EQ(parsed("2.2250738585072011e-308").as_f64(), 2.2250738585072011e-308);
  EXPECT_EQ(parsed("0.1").as_f64(), 0.1);
  EXPECT_EQ(parsed("9007199254740993").as_u64(), 9007199254740993ull);
  EXPECT_EQ(parsed("123456789012345678901234567890").as_f64(), 123456789012345678901234567890.0);
}

TEST(ValueTest, IntegersBeyondSixtyFourBitsKeepTheirDigits) {
  const unsigned __int128 largest = ~static_cast<unsigned __int128>(0);
  const __int128 most_negative = -static_cast<__int128>(largest >> 1) - 1;
  struct Case {
    Value value;
    std::string text;
  };
  const Case cases[] = {
      {Value(largest), "340282366920938463463374607431768211455"},
      {Value((static_cast<unsigned __int128>(1) << 64) + 5), "18446744073709551621"},
      {Value(most_negative), "-170141183460469231731687303715884105728"},
      {parsed("-340282366920938463463374607431768211455"), "-340282366920938463463374607431768211455"},
      {parsed("-9223372036854775809"), "-9223372036854775809"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.value.is_wide_integer()) << c.text;
    EXPECT_EQ(to_compact_string(c.value), c.text);
    EXPECT_EQ(to_pretty_string(Value::array({c.value})), "[\n  " + c.text + "\n]");
    EXPECT_EQ(parsed(c.text), c.value) << "read back digit for digit";
    EXPECT_EQ(c.value.as_f64(), std::stod(c.text));
    EXPECT_TRUE(c.value.is_number());
  }
  // A 128-bit integer that fits a 64-bit kind takes it, so equal integers stay equal.
  EXPECT_EQ(Value(static_cast<unsigned __int128>(5)), Value(5));
  EXPECT_EQ(Value(static_cast<__int128>(-5)), Value(-5));
  EXPECT_EQ(Value(static_cast<__int128>(INT64_MIN)), Value(INT64_MIN));
  EXPECT_EQ(Value(static_cast<unsigned __int128>(UINT64_MAX)), Value(UINT64_MAX));
  // Where a reader wanted something else, it names such an integer as the text reader does.
  EXPECT_EQ(describe(Value(largest).unexpected()), "floating point `3.402823669209385e38`");
}

TEST(ValueTest, OneAndOnePointZeroDiffer) {
  EXPECT_NE(parsed("1"), parsed("1.0"));
  EXPECT_EQ(parsed("1"), Value(1));
  EXPECT_EQ(parsed("-1"), Value(-1));
  EXPECT_EQ(Value(5), Value(5u));
}

TEST(ValueTest, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  const Value v = parsed(R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(to_compact_string(v), R"({"a":3,"b":2})");
}

TEST(ValueTest, ObjectsCompareByContentNotOrder) {
  EXPECT_EQ(parsed(R"({"a":1,"b":2})"), parsed(R"({"b":2,"a":1})"));
  EXPECT_NE(parsed(R"({"a":1,"b":2})"), parsed(R"({"a":1})"));
  EXPECT_NE(parsed("[1,2]"), parsed("[2,1]"));
}

TEST(ValueTest, LargeObjectsKeepOrderAndFindEveryKey) {
  std::string text = "{";
  for (int i = 0; i < 500; ++i) {
    if (i > 0) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  text += ",\"k7\":\"again\"}";
  const Value v = parsed(text);
  ASSERT_EQ(v.as_object().size(), 500u);
  EXPECT_EQ(v.as_object().at_index(7).first, "k7");
  EXPECT_EQ(v.find("k7")->as_string(), "again");
  for (int i = 0; i < 500; i += 37) EXPECT_NE(v.find("k" + std::to_string(i)), nullptr);
  EXPECT_EQ(v.find("k500"), nullptr);
  Value copy = v;
  EXPECT_TRUE(copy.as_object().erase("k3"));
  EXPECT_EQ(copy.as_object().at_index(3).first, "k4");
  EXPECT_EQ(copy.find("k3"), nullptr);
  EXPECT_EQ(copy.find("k499")->as_u64(), 499u);
}

TEST(ValueTest, CompactRoundTripIsByteExact) {
  for (const char* text : {
           "null", "true", "false", "0", "-1", "18446744073709551615", "-9223372036854775808",
           "1.5", "-0.0", "1e16", "1.5e-7", "\"\"", "\"a\\\"b\\\\c\\n\\u0001/\xC3\xA9\x7f\"", "[]", "{}",
           R"([1,[2,[]],{"a":{}}])", R"({"b":1,"a":[true,null]})", "\"\xF0\x9F\x98\x80\""}) {
    EXPECT_EQ(to_compact_string(parsed(text)), text);
  }
}

TEST(ValueTest, EscapesAreResolvedAndRewrittenMinimally) {
  EXPECT_EQ(parsed(R"("\/\u0041\u00e9\ud83d\ude00\b\f\r\t")").as_string(), "/A\xC3\xA9\xF0\x9F\x98\x80\b\f\r\t");
  EXPECT_EQ(to_compact_string(parsed(R"("\/\u0041\u001F\u007f")")), "\"/A\\u001f\x7f\"");
}

TEST(ValueTest, PrettyLayoutMatchesTheFileForm) {
  const Value v = parsed(R"({"a":[],"b":{},"c":[1,{"d":[]}],"e":[[]],"f":{"g":{"h":null}}})");
  EXPECT_EQ(to_pretty_string(v),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {},\n"
            "  \"c\": [\n"
            "    1,\n"
            "    {\n"
            "      \"d\": []\n"
            "    }\n"
            "  ],\n"
            "  \"e\": [\n"
            "    []\n"
            "  ],\n"
            "  \"f\": {\n"
            "    \"g\": {\n"
            "      \"h\": null\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(to_pretty_string(parsed("[]")), "[]");
  EXPECT_EQ(to_pretty_string(parsed("5")), "5");
  // Reading the pretty form gives the same value back.
  EXPECT_EQ(parsed(to_pretty_string(v)), v);
}

// Nesting on both sides of the depth a writer keeps in place: objects inside arrays, the
// compact form byte for byte, the pretty form indented two spaces a level.
TEST(ValueTest, DeepNestingIsWrittenTheSameAtEveryDepth) {
  for (const int depth : {1, 31, 32, 33, 64, 100}) {
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
      open += i % 2 == 0 ? "[" : "{\"k\":";
      close.insert(0, i % 2 == 0 ? "]" : "}");
    }
    const std::string compact = open + "1" + close;
    const Value v = parsed(compact);
    EXPECT_EQ(to_compact_string(v), compact) << depth;
    const std::string pretty = to_pretty_string(v);
    const std::string innermost = depth % 2 == 1 ? "1" : "\"k\": 1";
    EXPECT_NE(pretty.find("\n" + std::string(static_cast<std::size_t>(depth) * 2, ' ') + innermost + "\n"),
              std::string::npos)
        << depth;
    EXPECT_EQ(parsed(pretty), v) << depth;
  }
}

TEST(ValueTest, NonFiniteDoublesBecomeNull) {
  EXPECT_TRUE(Value(std::nan("")).is_null());
  EXPECT_TRUE(Value(HUGE_VAL).is_null());
}

TEST(NumberFormatTest, FloatsUseTheShortestRoundTripLayout) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},       {0.1, "0.1"},          {-0.0, "-0.0"},         {1e16, "1e16"},
      {1e15, "1000000000000000.0"},              {9.999e15, "9999000000000000.0"},
      {1.2345e16, "1.2345e16"},                  {1.5e-7, "1.5e-7"},     {1e-7, "1e-7"},
      {1e-5, "0.00001"},  {2.5e-5, "0.000025"},  {1e-6, "1e-6"},     {0.0001234, "0.0001234"},
      {123.456, "123.456"},                      {-1.2e300, "-1.2e300"}, {1e21, "1e21"},
      {1.7976931348623157e308, "1.7976931348623157e308"},                {5e-324, "5e-324"},
      {8.0, "8.0"},       {1e100, "1e100"},      {12345678.9, "12345678.9"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(f64_text(value), text) << text;
}

}  // namespace
}  // namespace olvex::json
