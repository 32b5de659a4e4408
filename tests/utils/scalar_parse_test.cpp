/*
 * Fixes which integer and boolean texts are accepted and the exact message for each kind of
 * refusal. Integer outcomes are flattened to one string, so a table row can expect either a value
 * or an error.
 */
#include "utils/scalar_parse.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "utils/olvex_error.hpp"

namespace olvex::utils {
namespace {

// A success reads "ok " plus the number, so it cannot be mistaken for an error message.
// std::to_string also prints an 8-bit value as digits, where a stream would print a character.
template <class T>
std::string outcome(std::string_view text) {
  const auto parsed = parse_int<T>(text);
  if (parsed) return "ok " + std::to_string(*parsed);
  return OlvexError(parsed.error()).message;
}

constexpr const char* kEmpty = "cannot parse integer from empty string";
constexpr const char* kDigit = "invalid digit found in string";
constexpr const char* kLarge = "number too large to fit in target type";
constexpr const char* kSmall = "number too small to fit in target type";

TEST(ParseInt, Unsigned) {
  // An unsigned type takes a leading plus but treats a minus as a bad digit, even in "-0". A lone
  // sign is a bad digit too, not empty text.
  const std::pair<const char*, std::string> cases[] = {
      {"0", "ok 0"},          {"255", "ok 255"},     {"+7", "ok 7"},
      {"007", "ok 7"},        {"", kEmpty},          {"+", kDigit},
      {"-", kDigit},          {"-1", kDigit},        {"-0", kDigit},
      {"256", kLarge},        {"12a", kDigit},       {" 1", kDigit},
      {"1 ", kDigit},         {"0x10", kDigit},      {"++1", kDigit},
      {"1_000", kDigit},      {"99a", kDigit},
      // The overflow at the third digit is found before the letter after it.
      {"999a", kLarge},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(outcome<std::uint8_t>(text), expected) << text;
  EXPECT_EQ(outcome<std::uint64_t>("18446744073709551615"), "ok 18446744073709551615");
  EXPECT_EQ(outcome<std::uint64_t>("18446744073709551616"), kLarge);
}

TEST(ParseInt, Signed) {
  const std::pair<const char*, std::string> cases[] = {
      {"-128", "ok -128"}, {"127", "ok 127"}, {"+127", "ok 127"}, {"-0", "ok 0"},
      {"128", kLarge},     {"-129", kSmall},  {"-", kDigit},      {"+", kDigit},
      {"--1", kDigit},     {"-+1", kDigit},   {"", kEmpty},       {"-1000", kSmall},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(outcome<std::int8_t>(text), expected) << text;
  // The lowest value has no positive counterpart in the type, so parsing 9223372036854775808 first
  // and negating it afterwards would overflow.
  EXPECT_EQ(outcome<std::int64_t>("-9223372036854775808"), "ok -9223372036854775808");
  EXPECT_EQ(outcome<std::int64_t>("-9223372036854775809"), kSmall);
  EXPECT_EQ(outcome<std::int64_t>("9223372036854775808"), kLarge);
}

TEST(ParseInt, ZeroVariantText) {
  // No parsing case here yields Zero, so its text is checked from the value itself.
  EXPECT_EQ(OlvexError(IntParseError::Zero).message, "number would be zero for non-zero type");
}

TEST(ParseBool, OnlyTheTwoWords) {
  EXPECT_EQ(parse_bool("true").value(), true);
  EXPECT_EQ(parse_bool("false").value(), false);
  // Nothing is trimmed, case-folded or read as a number.
  for (const char* text : {"", "True", "1", " true", "yes"}) {
    const auto parsed = parse_bool(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(OlvexError(parsed.error()).message, "provided string was not `true` or `false`");
  }
}

}  // namespace
}  // namespace olvex::utils
