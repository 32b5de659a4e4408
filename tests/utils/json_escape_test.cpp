#include "utils/json_escape.hpp"

#include <gtest/gtest.h>

#include <string>

#include "utils/utf8_lossy.hpp"

namespace olvex::utils {
namespace {

TEST(JsonEscape, StandardEscapesAndRawUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      // The solidus, DEL and non-ASCII text are written as they are.
      {"/\x7f", "\"/\x7f\""},
      {"h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\"h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(json_string(text), json) << json;

  std::string out = "[";
  append_json_string(out, "x");
  EXPECT_EQ(out, "[\"x\"");
}

TEST(JsonEscape, IllFormedUtf8BecomesReplacementCharacters) {
  const std::string r(kReplacementCharacter);
  const std::pair<std::string, std::string> cases[] = {
      {"a\xff" "b", "a" + r + "b"},
      {"\xC3", r},                          // truncated at the end
      {"\xE4\xB8" "x", r + "x"},            // one replacement for the maximal subpart
      {"\xE0\x80", r + r},                  // E0 needs A0..BF next: two subparts
      {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xC0\xAF", r + r},                  // overlong
      {"\xF0\x9F\x98", r},
  };
  for (const auto& [text, lossy] : cases) {
    EXPECT_FALSE(is_valid_utf8(text));
    EXPECT_EQ(utf8_lossy(text), lossy);
    EXPECT_EQ(json_string(text), "\"" + lossy + "\"");
  }
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9 \xF4\x8F\xBF\xBF"));
}

}  // namespace
}  // namespace olvex::utils
