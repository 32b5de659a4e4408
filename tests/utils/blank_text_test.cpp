#include "utils/blank_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "utils/utf8_lossy.hpp"

namespace olvex::utils {
namespace {

TEST(BlankText, TrimsOnlyTheNamedBlanksAtEitherEnd) {
  struct Case {
    std::string_view text;
    std::string_view blanks;
    std::string_view trimmed;
  } const cases[] = {
      {"", kAsciiWhiteSpace, ""},
      {" \t\n\v\f\r", kAsciiWhiteSpace, ""},
      {" \t a b \r\n", kAsciiWhiteSpace, "a b"},
      {"\va\f", kAsciiWhiteSpace, "a"},
      {"x", kAsciiWhiteSpace, "x"},
      // A header value keeps a line end that is not its optional white space.
      {"\t v \r\n", " \t", "v \r\n"},
      {std::string_view("\0a\0", 3), kAsciiWhiteSpace, std::string_view("\0a\0", 3)},
      // No-break space is no ASCII blank.
      {"\xC2\xA0" "a", kAsciiWhiteSpace, "\xC2\xA0" "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text, c.blanks), c.trimmed) << c.text;
    EXPECT_EQ(blank(c.text, c.blanks), c.trimmed.empty()) << c.text;
  }
}

TEST(BlankText, UnicodeBlankNeedsEveryCharacterToBeWhiteSpace) {
  struct Case {
    std::string_view text;
    bool blank;
  } const cases[] = {
      {"", true},
      {" \t\r\n", true},
      {"\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", true},  // no-break, ideographic and line separator
      {" a ", false},
      {"\xE2\x80\x8B", false},                     // zero width space is no white space
      {"\xC2", false},                             // a cut sequence
      {" \x80 ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_unicode_blank(c.text), c.blank) << c.text;
}

}  // namespace
}  // namespace olvex::utils
