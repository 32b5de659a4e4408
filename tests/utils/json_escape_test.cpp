#include "utils/json_escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(JsonEscape, AnyByteAtAnyPlaceInALongTextIsEscapedAsAlone) {
  // Long runs are skipped several bytes at a time: every byte value and a character of each
  // UTF-8 length, at every offset within and across those steps, must come out as it does alone.
  std::vector<std::string> specials;
  for (int byte = 0; byte < 256; ++byte) specials.emplace_back(1, static_cast<char>(byte));
  for (const char* character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82"}) {
    specials.emplace_back(character);
  }
  for (const std::string& special : specials) {
    const std::string alone = json_string(special);
    const std::string escaped = alone.substr(1, alone.size() - 2);
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{9}}) {
        const std::string head(before, 'a');
        const std::string tail(after, 'z');
        ASSERT_EQ(json_string(head + special + tail), "\"" + head + escaped + tail + "\"")
            << "byte " << static_cast<int>(static_cast<unsigned char>(special[0])) << " after " << before;
      }
    }
  }
}

}  // namespace
}  // namespace olvex::utils
