/*
 * Runs one table through append_mutf8, mutf8_length and decode_mutf8, so that encoder, predicted
 * length and decoder must agree on the same bytes in both directions. Malformed input must then be
 * refused by the encoder and by the decoder.
 */
#include "utils/nbt/mutf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace olvex::nbt {
namespace {

using namespace std::string_literals;

TEST(ModifiedUtf8, EncodesNulAndSupplementaryCharactersAsJavaDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},
      {"a\0b"s, "a\xC0\x80" "b"},
      {"\xC3\xA9", "\xC3\xA9"},                                  // U+00E9
      {"\xE6\x9C\x8D", "\xE6\x9C\x8D"},                          // U+670D
      {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},          // U+1F600 as two surrogates
  };
  for (const auto& [utf8, mutf8] : cases) {
    std::string out;
    ASSERT_TRUE(append_mutf8(out, utf8));
    EXPECT_EQ(out, mutf8);
    EXPECT_EQ(mutf8_length(utf8), mutf8.size());
    EXPECT_EQ(decode_mutf8(mutf8), utf8);
  }
  // A refused text leaves the output as it was, so what a caller has already gathered there
  // survives.
  std::string out = "keep";
  EXPECT_FALSE(append_mutf8(out, "\xFF"));
  EXPECT_EQ(out, "keep");
}

TEST(ModifiedUtf8, ReadsOverlongFormsAndRefusesWhatJavaRefuses) {
  EXPECT_EQ(decode_mutf8("\xC1\x81"), "A");      // overlong two-byte 'A', accepted by Java
  EXPECT_EQ(decode_mutf8("\x00"s), "\0"s);        // a bare zero byte reads as U+0000
  // In order: a four-byte form, a stray continuation byte, two forms cut short, a high surrogate
  // alone, a low one alone, and a high one followed by a letter.
  for (const std::string& bad : {"\xF0\x9F\x98\x80"s, "\x80"s, "\xC3"s, "\xE6\x9C"s, "\xED\xA0\xBD"s,
                                "\xED\xB8\x80"s, "\xED\xA0\xBD" "a"s}) {
    EXPECT_FALSE(decode_mutf8(bad)) << ::testing::PrintToString(bad);
  }
}

}  // namespace
}  // namespace olvex::nbt
