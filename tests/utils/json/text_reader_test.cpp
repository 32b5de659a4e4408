// Messages and positions of the text reader, checked through parsing whole documents.

#include <gtest/gtest.h>

#include <string>

#include "utils/json/text_reader.hpp"
#include "utils/json/value.hpp"

namespace olvex::json {
namespace {

struct Case {
  std::string input;
  std::string error;
};

class ParseFailure : public ::testing::TestWithParam<Case> {};

TEST_P(ParseFailure, ReportsMessageAndPosition) {
  const Case& c = GetParam();
  auto parsed = parse(c.input);
  ASSERT_FALSE(parsed) << "accepted: " << c.input;
  EXPECT_EQ(parsed.error().to_string(), c.error) << "input: " << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseFailure,
    ::testing::Values(
        Case{"", "EOF while parsing a value at line 1 column 0"},
        Case{"   ", "EOF while parsing a value at line 1 column 3"},
        Case{"x", "expected value at line 1 column 1"},
        Case{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        Case{"\n\n  x", "expected value at line 3 column 3"},
        Case{"{} x", "trailing characters at line 1 column 4"},
        Case{"{}\x0c", "trailing characters at line 1 column 3"},
        Case{"[1,]", "trailing comma at line 1 column 4"},
        Case{"[1,\n]", "trailing comma at line 2 column 1"},
        Case{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        Case{"[1", "EOF while parsing a list at line 1 column 2"},
        Case{"[1,", "EOF while parsing a value at line 1 column 3"},
        Case{"[", "EOF while parsing a list at line 1 column 1"},
        Case{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        Case{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        Case{"{", "EOF while parsing an object at line 1 column 1"},
        Case{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        Case{"{1:2}", "key must be a string at line 1 column 2"},
        Case{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        Case{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        Case{"tru", "EOF while parsing a value at line 1 column 3"},
        Case{"trux", "expected ident at line 1 column 4"},
        Case{"nul", "EOF while parsing a value at line 1 column 3"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Strings, ParseFailure,
    ::testing::Values(
        Case{"\"abc", "EOF while parsing a string at line 1 column 4"},
        Case{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        Case{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        Case{"\"\\x\"", "invalid escape at line 1 column 3"},
        Case{"\"\\", "EOF while parsing a string at line 1 column 2"},
        Case{"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        Case{"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        Case{"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        Case{"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        Case{"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        Case{"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        Case{"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        Case{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        Case{"\"ab\xC3\"", "invalid unicode code point at line 1 column 5"},
        Case{"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
        Case{"\"\xC3\\u00A9\"", "invalid unicode code point at line 1 column 9"},
        Case{"{\"k\xff\":1}", "invalid unicode code point at line 1 column 5"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseFailure,
    ::testing::Values(
        Case{"01", "invalid number at line 1 column 2"},
        Case{"-01", "invalid number at line 1 column 3"},
        Case{"-", "EOF while parsing a value at line 1 column 1"},
        Case{"-x", "invalid number at line 1 column 2"},
        Case{"- 1", "invalid number at line 1 column 2"},
        Case{"1.", "EOF while parsing a value at line 1 column 2"},
        Case{"1.x", "invalid number at line 1 column 3"},
        Case{"1e", "EOF while parsing a value at line 1 column 2"},
        Case{"1e+", "EOF while parsing a value at line 1 column 3"},
        Case{"1ex", "invalid number at line 1 column 3"},
        Case{"1e400", "number out of range at line 1 column 5"},
        Case{"-1.5e400", "number out of range at line 1 column 8"},
        Case{"1e99999999999", "number out of range at line 1 column 12"},
        Case{"+1", "expected value at line 1 column 1"},
        Case{".5", "expected value at line 1 column 1"},
        Case{"1.5.3", "trailing characters at line 1 column 4"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(TextReaderTest, NestingStopsAtTheHundredTwentyEighthLevel) {
  const std::string ok_depth = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok_depth));
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  auto parsed = parse(too_deep);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().to_string(), "recursion limit exceeded at line 1 column 128");
  // Objects count the same way.
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  auto deep_objects = parse(objects);
  ASSERT_FALSE(deep_objects);
  EXPECT_EQ(deep_objects.error().message, "recursion limit exceeded");
}

// A decoder that tries a quicker reading first reads the same value again from a mark: the
// position and the nesting left are those of the mark, whatever the first try opened.
TEST(TextReaderTest, RewindReadsTheSameValueAgainWithTheSameNestingLeft) {
  // 125 levels open leave three of the 128: enough for the object and the array inside it, but
  // not once the first try's object is still counted.
  const std::string deep = std::string(125, '[') + R"({"a": [1]})" + std::string(125, ']');
  TextReader reader(deep);
  for (int i = 0; i < 125; ++i) {
    auto frame = reader.begin_seq("a sequence");
    ASSERT_TRUE(frame);
    auto more = reader.next_element(*frame);
    ASSERT_TRUE(more && *more);
  }
  const TextReader::Mark mark = reader.mark();
  auto frame = reader.begin_map("a map");
  ASSERT_TRUE(frame);
  std::string_view key;
  auto more = reader.next_key(*frame, key);
  ASSERT_TRUE(more && *more);
  ASSERT_TRUE(reader.begin_value(*frame));
  reader.rewind(mark);
  EXPECT_EQ(reader.offset(), 125u);
  Value again;
  ASSERT_TRUE(reader.parse_value(again));
  EXPECT_EQ(to_compact_string(again), R"({"a":[1]})");
}

TEST(TextReaderTest, ErrorCategoriesFollowTheKindOfFailure) {
  EXPECT_EQ(parse("").error().category, JsonErrorCategory::Eof);
  EXPECT_EQ(parse("[1").error().category, JsonErrorCategory::Eof);
  EXPECT_EQ(parse("x").error().category, JsonErrorCategory::Syntax);
  EXPECT_EQ(parse("1e400").error().category, JsonErrorCategory::Syntax);
}

TEST(TextReaderTest, WhatEndsAPlainRunOfAStringIsFoundAtEveryOffset) {
  // The reader skips plain text several bytes at a time: each kind of stop, at every place in
  // and around such a stride, is read or reported exactly where it stands.
  struct Stop {
    std::string text;       // put after the plain run, then a closing quote
    std::string value;      // the string read, or empty when the text fails
    std::string error;      // "<message> at line 1 column " for a failure; the column follows
    std::size_t error_at;   // the column's offset from the run's end
  };
  const Stop stops[] = {
      {"", "", "", 0},
      {"\\n", "\n", "", 0},
      {"\xC3\xA9", "\xC3\xA9", "", 0},
      {"\x01", "", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column ", 2},
      {"\x1F", "", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column ", 2},
      {"\xFF", "", "invalid unicode code point at line 1 column ", 3},
  };
  for (std::size_t run = 0; run < 20; ++run) {
    const std::string plain(run, 'a');
    for (const Stop& stop : stops) {
      const std::string text = "\"" + plain + stop.text + "\"";
      auto parsed = parse(text);
      if (stop.error.empty()) {
        ASSERT_TRUE(parsed) << text;
        ASSERT_TRUE(parsed->is_string());
        EXPECT_EQ(parsed->as_string(), plain + stop.value) << text;
      } else {
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().to_string(), stop.error + std::to_string(run + stop.error_at)) << text;
      }
    }
    // Unclosed: the end of the text is reached through the stride too.
    auto cut = parse("\"" + plain);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().to_string(), "EOF while parsing a string at line 1 column " + std::to_string(run + 1));
  }
}

}  // namespace
}  // namespace olvex::json
