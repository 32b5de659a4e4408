// Reading a body as text: the charset label of the Content-Type, the byte-order mark over it,
// U+FFFD for what the encoding cannot read, and UTF-8 for everything unknown.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tasks/net/body_text.hpp"
#include "tasks/net/headers.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::tasks::net {
namespace {

// The three UTF-8 bytes of U+FFFD, written as escapes so that the expected texts below do not
// depend on how the source is encoded.
const std::string kFffd = "\xEF\xBF\xBD";

// The label comes back as written, without its quotes or the blanks around it, while the
// parameter's name matches in any case. A header that is nothing but "charset=gbk" has no media
// type before the parameter, so it names no charset.
TEST(BodyTextTest, TheCharsetParameter) {
  struct Case {
    const char* content_type;
    std::optional<std::string> charset;
  };
  for (const Case& c : std::vector<Case>{
           {"application/json", std::nullopt},
           {"application/json; charset=gbk", "gbk"},
           {"text/html;charset=UTF-8", "UTF-8"},
           {"text/plain; format=flowed; Charset=\"Shift_JIS\"", "Shift_JIS"},
           {"text/plain; charset= latin1 ", "latin1"},
           {"text/plain; charsets=gbk", std::nullopt},
           {"text/plain; charset", std::nullopt},
           {"charset=gbk", std::nullopt},
       }) {
    const auto got = content_type_charset(c.content_type);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.charset) << c.content_type;
  }
  // Labels match in any case and with outer blanks trimmed, and several share one encoding: latin1
  // reads as windows-1252. A blank inside the label is not trimmed, so "latin 1" stays unknown.
  EXPECT_EQ(encoding_for_label(" LATIN1\t"), "windows-1252");
  EXPECT_EQ(encoding_for_label("gb2312"), "GBK");
  EXPECT_EQ(encoding_for_label("utf-16"), "UTF-16LE");
  EXPECT_EQ(encoding_for_label("x-sjis"), "Shift_JIS");
  EXPECT_EQ(encoding_for_label("iso-2022-kr"), "replacement");
  EXPECT_FALSE(encoding_for_label("utf-7"));
  EXPECT_FALSE(encoding_for_label("latin 1"));
}

// Each row pairs raw bytes with the UTF-8 they must become. The GB18030 row mixes a two-byte
// character with the four-byte form 81 30 81 30, which is U+0080, or C2 80 in UTF-8. Under latin1
// the byte 80 turns into the euro sign, because that label means windows-1252.
TEST(BodyTextTest, BodiesInTheirEncodings) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, "{\"a\":\"\xE4\xB8\xAD\"}", "{\"a\":\"\xE4\xB8\xAD\"}"},
           {"application/json; charset=gbk", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
           {"application/json; charset=GB18030", "\xD6\xD0\x81\x30\x81\x30", "\xE4\xB8\xAD\xC2\x80"},
           {"text/plain; charset=shift_jis", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
           {"text/plain; charset=euc-kr", "\xC7\xD1", "\xED\x95\x9C"},
           {"text/plain; charset=big5", "\xA4\xA4", "\xE4\xB8\xAD"},
           {"text/plain; charset=latin1", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
           {"text/plain; charset=koi8-r", "\xC1", "\xD0\xB0"},
           {"text/plain; charset=utf-16be", std::string("\0A\x4E\x2D", 4), "A\xE4\xB8\xAD"},
           {"text/plain; charset=x-user-defined", "a\x80\xFF", "a\xEF\x9E\x80\xEF\x9F\xBF"},
           // Unknown labels and no label read as UTF-8.
           {"text/plain; charset=utf-7", "caf\xC3\xA9", "caf\xC3\xA9"},
           {"text/plain", "caf\xC3\xA9", "caf\xC3\xA9"},
       }) {
    EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text) << c.content_type.value_or("-");
  }
}

// The mark outranks the label: the first body is labelled gbk and still read as UTF-8. The UTF-16
// bodies hold NUL bytes, so their length of 6 is given explicitly; a plain literal would end at
// the first NUL.
TEST(BodyTextTest, AByteOrderMarkDecidesAndIsDropped) {
  EXPECT_EQ(decode_body_text("\xEF\xBB\xBF{}", "application/json; charset=gbk"), "{}");
  EXPECT_EQ(decode_body_text(std::string("\xFF\xFE{\0}\0", 6), "application/json; charset=utf-8"), "{}");
  EXPECT_EQ(decode_body_text(std::string("\xFE\xFF\0{\0}", 6), std::nullopt), "{}");
  // Only at the very start.
  EXPECT_EQ(decode_body_text(" \xEF\xBB\xBF", std::nullopt), " \xEF\xBB\xBF");
}

TEST(BodyTextTest, BadBytesBecomeReplacementsAndNothingFails) {
  // The literal is split after \xFF because a hex escape would otherwise take the "b" as another
  // digit. The cut-off sequence E4 B8 at the end becomes one replacement, not one for each byte.
  EXPECT_EQ(decode_body_text("a\xFF" "b\xE4\xB8", std::nullopt), "a" + kFffd + "b" + kFffd);
  EXPECT_EQ(decode_body_text("\xD6\xD0\xFF", "text/plain; charset=gbk"), "\xE4\xB8\xAD" + kFffd);
  EXPECT_EQ(decode_body_text("\x81", "text/plain; charset=gbk"), kFffd);
  // Three bytes make one UTF-16 unit and a half; the odd last byte becomes a single replacement.
  EXPECT_EQ(decode_body_text(std::string("A\0B", 3), "text/plain; charset=utf-16le"), "A" + kFffd);
  // The replacement encoding stands for the ones a browser refuses to read.
  EXPECT_EQ(decode_body_text("\x1B$)Cabc", "text/plain; charset=iso-2022-kr"), kFffd);
  // An empty body stays empty even here, since there is nothing to replace.
  EXPECT_EQ(decode_body_text("", "text/plain; charset=iso-2022-kr"), "");
  // Whatever the encoding, the text is valid UTF-8 of some length.
  for (const char* label : {"iso-8859-16", "windows-1252", "iso-2022-jp", "utf-16be", "x-mac-cyrillic"}) {
    std::string all;
    // All 256 byte values in order give each decoder valid, invalid and truncated sequences. The
    // exact text differs by encoding, so only its validity and that it is not empty are checked.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string text = decode_body_text(all, std::string("text/plain; charset=") + label);
    EXPECT_FALSE(text.empty()) << label;
    EXPECT_TRUE(utils::is_valid_utf8(text)) << label;
  }
}

// Header names match in any case and the first Content-Type wins, so the second one's missing
// charset does not matter. Without the header the bytes are read as UTF-8, where D6 and D0 are
// both lead bytes without a continuation: two replacements.
TEST(BodyTextTest, TheResponseHeadersName) {
  Headers headers{{"Content-Type", "application/json;charset=GBK"}, {"content-type", "text/plain"}};
  EXPECT_EQ(decode_body_text("\xD6\xD0", headers), "\xE4\xB8\xAD");
  EXPECT_EQ(decode_body_text("\xD6\xD0", Headers{}), kFffd + kFffd);
}

}  // namespace
}  // namespace olvex::tasks::net
