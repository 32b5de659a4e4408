// The reader against nlohmann-json on the same inputs: both accept or both refuse, and what
// they accept reads to the same data. Known, intended differences are kept apart:
// - a UTF-8 byte-order mark: nlohmann skips it, this reader refuses it ("expected value");
// - nesting: this reader stops at 128 levels, nlohmann has no limit;
// - numbers: a float that overflows is "number out of range" here; "-0" is the float -0.0
//   here (nlohmann keeps an integer 0), so numbers are compared by value.
// Repeated keys behave alike with nlohmann's ordered_json: first place, last value.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::json {
namespace {

bool same_data(const Value& ours, const nlohmann::ordered_json& theirs) {
  if (theirs.is_number() && ours.is_number()) {
    if (theirs.is_number_float() || ours.is_f64()) return theirs.get<double>() == ours.as_f64();
    if (theirs.is_number_unsigned()) return ours.is_u64() && ours.as_u64() == theirs.get<std::uint64_t>();
    const auto n = theirs.get<std::int64_t>();
    return n < 0 ? ours.is_i64() && ours.as_i64() == n : ours.is_u64() && ours.as_u64() == static_cast<std::uint64_t>(n);
  }
  switch (ours.kind()) {
    case Value::Kind::Null: return theirs.is_null();
    case Value::Kind::Bool: return theirs.is_boolean() && theirs.get<bool>() == ours.as_bool();
    case Value::Kind::String: return theirs.is_string() && theirs.get<std::string>() == ours.as_string();
    case Value::Kind::Array: {
      if (!theirs.is_array() || theirs.size() != ours.as_array().size()) return false;
      for (std::size_t i = 0; i < theirs.size(); ++i) {
        if (!same_data(ours.as_array()[i], theirs[i])) return false;
      }
      return true;
    }
    case Value::Kind::Object: {
      if (!theirs.is_object() || theirs.size() != ours.as_object().size()) return false;
      std::size_t i = 0;
      for (const auto& [key, item] : theirs.items()) {
        const auto& member = ours.as_object().at_index(i++);
        if (member.first != key || !same_data(member.second, item)) return false;
      }
      return true;
    }
    default: return false;
  }
}

void expect_agreement(const std::string& text) {
  const auto ours = parse(text);
  const auto theirs = nlohmann::ordered_json::parse(text, nullptr, false);
  ASSERT_EQ(static_cast<bool>(ours), !theirs.is_discarded())
      << "input: " << text << "\nours: " << (ours ? "accepted" : ours.error().to_string());
  if (ours) {
    EXPECT_TRUE(same_data(*ours, theirs)) << "input: " << text;
  }
}

TEST(NlohmannDifferentialTest, AgreesOnAcceptanceAndData) {
  const char* inputs[] = {
      "null", "true", " false ", "0", "-0.5", "1e2", "1E-2", "123456789012345678901234567890",
      "18446744073709551615", "-9223372036854775808", "-9223372036854775809", "0.1", "5e-324",
      "\"\"", "\"\\u00e9\\ud83d\\ude00\\n\\/\"", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "[]", "{}",
      "[1,[2,[3,{}]]]", R"({"a":1,"b":{"c":[true,null]},"a":2})", "\t\r\n[ 1 , 2 ]\n",
      // refused by both
      "", "   ", "x", "[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "{1:2}", "01", "-", "1.", "1e", ".5",
      "+1", "\"abc", "\"a\x01\"", "\"\\x\"", "\"\\u12G4\"", "\"\\uDC00\"", "\"\\uD800\"", "\"\xff\"",
      "\"\xED\xA0\x80\"", "\"\xC0\xAF\"", "tru", "nul", "[1]]", "{} {}", "NaN", "Infinity", "[01]",
  };
  for (const char* text : inputs) expect_agreement(text);
}

TEST(NlohmannDifferentialTest, AgreesOnTheMojangDocuments) {
  expect_agreement(test::read_data_file("mojang/asset_index_1.12.json"));
  expect_agreement(test::read_data_file("mojang/version_manifest_v2.json"));
}

TEST(NlohmannDifferentialTest, KnownDifferences) {
  EXPECT_FALSE(parse("\xEF\xBB\xBF{}"));
  EXPECT_FALSE(nlohmann::ordered_json::parse("\xEF\xBB\xBF{}", nullptr, false).is_discarded());
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_FALSE(parse(deep));
  EXPECT_FALSE(nlohmann::ordered_json::parse(deep, nullptr, false).is_discarded());
  EXPECT_EQ(parse("1e400").error().message, "number out of range");
  EXPECT_TRUE(parse("-0")->is_f64());
}

}  // namespace
}  // namespace olvex::json
