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
  EXPECT_FALSE(encode_path_segment(""));
  EXPECT_FALSE(encode_path_segment("."));
  EXPECT_FALSE(encode_path_segment(".."));

  // The escaped text stays one segment once joined onto a base.
  auto base = Url::parse("https://bmclapi2.bangbang93.com/forge/minecraft/");
  ASSERT_TRUE(base);
  auto joined = base->join(*encode_path_segment("../../x?y"));
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->text(), "https://bmclapi2.bangbang93.com/forge/minecraft/..%2F..%2Fx%3Fy");
}

}  // namespace
}  // namespace olvex::utils::url
