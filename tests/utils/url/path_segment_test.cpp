/*
 * Checks two percent-encoders: one for a single URL path segment, which can refuse a text, and one
 * for query values, which encodes the empty and dot texts unchanged.
 */
#include "utils/url/path_segment.hpp"

#include <gtest/gtest.h>

#include "utils/url/url.hpp"

namespace olvex::utils::url {
namespace {

TEST(EncodePathSegment, KeepsVersionTextsAndEscapesEverythingThatCouldMoveTheUrl) {
  EXPECT_EQ(encode_path_segment("1.20.1-47.3.0"), "1.20.1-47.3.0");
  EXPECT_EQ(encode_path_segment("0.25w14craftmine.3-beta"), "0.25w14craftmine.3-beta");
  EXPECT_EQ(encode_path_segment("a/../b?c#d%e\\f g+"), "a%2F..%2Fb%3Fc%23d%25e%5Cf%20g%2B");
  EXPECT_EQ(encode_path_segment("\xC3\xA9"), "%C3%A9");
  // Escaping leaves dots as they are, so "." and ".." would still act as path steps in a join and
  // have to be refused.
  EXPECT_FALSE(encode_path_segment(""));
  EXPECT_FALSE(encode_path_segment("."));
  EXPECT_FALSE(encode_path_segment(".."));

  // The escaped text stays one segment once joined onto a base.
  auto base = Url::parse("https://bmclapi2.bangbang93.com/forge/minecraft/");
  ASSERT_TRUE(base);
  // Unescaped, this text would climb two folders and turn "y" into a query.
  auto joined = base->join(*encode_path_segment("../../x?y"));
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->text(), "https://bmclapi2.bangbang93.com/forge/minecraft/..%2F..%2Fx%3Fy");
}

TEST(EncodeUnreserved, EscapesWhatCouldEndAQueryValueAndKeepsTheEmptyAndDotTexts) {
  // The explicit length of 3 keeps the leading null byte, at which a plain literal would end.
  struct Case {
    std::string_view text;
    std::string_view encoded;
  } const cases[] = {
      {"", ""},
      {".", "."},
      {"..", ".."},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b&c=d+e", "a%20b%26c%3Dd%2Be"},
      {std::string_view("\x00\x7F\xFF", 3), "%00%7F%FF"},
      {"main/../x", "main%2F..%2Fx"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_unreserved(c.text), c.encoded) << c.text;
}

}  // namespace
}  // namespace olvex::utils::url
