#include "utils/image/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvex::utils::image {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesWithPadding) {
  struct Case {
    const char* plain;
    const char* text;
  };
  const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                        {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(bytes(c.plain)), c.text);
    auto back = base64_decode(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, bytes(c.plain));
  }
  // Both characters beyond the letters and digits, and every byte value.
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}), "+/+/");
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(*base64_decode(base64_encode(all)), all);
}

TEST(Base64, RefusesEverythingButTheCanonicalText) {
  const char* refused[] = {
      "Zg",          // padding missing
      "Zg=",         // padding short
      "Zm8",         // padding missing
      "Zg===",       // too much padding
      "====",        // nothing but padding
      "Z===",        // three padding characters
      "Zh==",        // non-zero unused bits
      "Zm9=",        // non-zero unused bits
      "Zg==Zg==",    // data after padding
      "Zm=v",        // padding inside a group
      "Zm9v\nYmFy",  // line break
      "Zm9v YmFy",   // space
      "Zm9v\r\n",    // trailing line end
      " Zm9v",       // leading space
      "Zm9-",        // URL-safe alphabet
      "Zm9_",        // URL-safe alphabet
      "Zm9v\xc3\xa9",  // non-ASCII
      "A",
      "AAAAA",
  };
  for (const char* text : refused) {
    auto got = base64_decode(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().kind, ImageErrorKind::Base64);
    EXPECT_TRUE(got.error().message.starts_with("invalid base64: ")) << got.error().message;
  }
  std::string with_nul("Zm9v", 4);
  with_nul.push_back('\0');
  with_nul += "AAA";
  EXPECT_FALSE(base64_decode(with_nul));
}

TEST(Base64, ErrorsSayWhereTheTextWentWrong) {
  EXPECT_EQ(base64_decode("Zm9v\nYmFy").error().message, "invalid base64: byte 0x0a at offset 4");
  EXPECT_EQ(base64_decode("Zm8").error().message, "invalid base64: length 3 is not a multiple of 4");
  EXPECT_EQ(base64_decode("Zh==").error().message, "invalid base64: non-zero trailing bits at offset 1");
}

}  // namespace
}  // namespace olvex::utils::image
