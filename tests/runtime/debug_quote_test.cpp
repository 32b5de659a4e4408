/*
 * Compares debug_quoted with the expected quoted text for plain, escaped, non-ASCII and malformed
 * UTF-8 input.
 */
#include "runtime/debug_quote.hpp"

#include <gtest/gtest.h>

#include <string>

namespace olvex::runtime {
namespace {

TEST(DebugQuoteTest, EscapesLikeTheLogForm) {
  struct Case {
    // A std::string, not a C string, because one input holds a NUL and needs its length of 7
    // given.
    std::string input;
    std::string expected;
  };
  // Malformed input gets one replacement character per bad byte here: the cut-off sequence of two
  // bytes gives two.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\tcr\rlf\n", R"("tab\tcr\rlf\n")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"c1 \xc2\x85", R"("c1 \u{85}")"},
      {"it's", R"("it's")"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
      {"cut \xe2\x9c", "\"cut \xef\xbf\xbd\xef\xbf\xbd\""},
      {"overlong \xc0\xaf", "\"overlong \xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace olvex::runtime
