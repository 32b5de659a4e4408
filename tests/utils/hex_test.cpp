/*
 * Checks the conversion of bytes to hex text and the test for a 40-digit SHA-1 text. The two SHA-1
 * rules share the length and digit checks and part only over the letters A to F.
 */
#include "utils/hex.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace olvex::utils {
namespace {

TEST(Hex, WritesEveryByteHighNibbleFirstInTheAskedCase) {
  struct Case {
    std::string bytes;
    std::string_view lower;
  } const cases[] = {
      {"", ""},
      {std::string("\0", 1), "00"},
      {"\x01\x10\x7f\x80\xfe\xff", "01107f80feff"},
      {"Az", "417a"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_lower(c.bytes), c.lower) << c.lower;

  const std::array<unsigned char, 3> raw{0xAB, 0x0C, 0xD0};
  EXPECT_EQ(hex_lower(raw), "ab0cd0");

  // The existing "%" shows that the helper appends to the string and does not replace it.
  std::string out = "%";
  append_hex_byte(out, 0xAB, HexCase::upper);
  // Without a case argument the digits are lower case, and a small byte keeps its leading zero.
  append_hex_byte(out, 0x0F);
  EXPECT_EQ(out, "%AB0f");
  // Only the low four bits count: 0x1A becomes 10, which is 'a'.
  EXPECT_EQ(hex_digit(0x1A), 'a');
}

TEST(Sha1Hex, TheTwoRulesDifferOnlyInUpperCaseLetters) {
  const std::string lower(40, 'a');
  const std::string upper(40, 'F');
  // Forty characters long, so only its upper-case letters can make the strict rule refuse it.
  const std::string mixed = "0123456789abcdefABCDEF0123456789abcdef01";
  struct Case {
    std::string text;
    bool strict_lower;
    bool any_case;
  } const cases[] = {
      {lower, true, true},
      {upper, false, true},
      {mixed, false, true},
      {"da39a3ee5e6b4b0d3255bfef95601890afd80709", true, true},
      {std::string(39, 'a'), false, false},
      {std::string(41, 'a'), false, false},
      {"", false, false},
      {std::string(39, 'a') + "g", false, false},
      {std::string(39, 'a') + "G", false, false},
      {std::string(39, 'a') + " ", false, false},
      {std::string(39, 'a') + std::string("\0", 1), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_sha1_hex(c.text, Sha1HexRule::strict_lower), c.strict_lower) << c.text;
    EXPECT_EQ(is_sha1_hex(c.text, Sha1HexRule::any_case), c.any_case) << c.text;
  }
}

}  // namespace
}  // namespace olvex::utils
