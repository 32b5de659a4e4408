#include "utils/debug_quote.hpp"

#include <gtest/gtest.h>

#include <string>

namespace olvex::utils {
namespace {

TEST(DebugQuote, EscapesLikeTheDebugFormOfAString) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"NETWORK_ERROR", R"("NETWORK_ERROR")"},
      {"say \"hi\" \\ 'there'", R"("say \"hi\" \\ 'there'")"},
      {std::string("\t\r\n\0", 4), R"("\t\r\n\0")"},
      // Other C0 controls, DEL and C1 controls.
      {"\x01\x08\x0c\x1b\x7f", R"("\u{1}\u{8}\u{c}\u{1b}\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},
      // Separators other than the space, format characters, private use, unassigned.
      {"a b\xC2\xA0" "c", R"("a b\u{a0}c")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u{2028}\u{2029}")"},
      {"\xE2\x80\x8B\xEF\xBB\xBF", R"("\u{200b}\u{feff}")"},
      {"\xEE\x80\x80", R"("\u{e000}")"},
      {"\xCD\xB8", R"("\u{378}")"},
      // Combining marks extend a grapheme and are escaped as well.
      {"e\xCC\x81", R"("e\u{301}")"},
      // Printable text stays as it is.
      {"h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\"h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
      // Bytes that are not UTF-8 keep their value.
      {"a\xff\xC3", R"("a\xFF\xC3")"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(debug_quoted(text), quoted) << quoted;
}

TEST(DebugQuote, TableEdges) {
  EXPECT_FALSE(is_debug_escaped(U' '));
  EXPECT_FALSE(is_debug_escaped(U'~'));
  EXPECT_TRUE(is_debug_escaped(0x9F));
  EXPECT_FALSE(is_debug_escaped(0xA1));
  EXPECT_TRUE(is_debug_escaped(0x3000));   // ideographic space
  EXPECT_FALSE(is_debug_escaped(0x4E2D));
  EXPECT_TRUE(is_debug_escaped(0xFFFF));   // noncharacter
  EXPECT_FALSE(is_debug_escaped(0xFFFD));
  EXPECT_TRUE(is_debug_escaped(0xE0001));  // language tag
  EXPECT_TRUE(is_debug_escaped(0x10FFFF));
  EXPECT_TRUE(is_debug_escaped(0x110000));
}

}  // namespace
}  // namespace olvex::utils
