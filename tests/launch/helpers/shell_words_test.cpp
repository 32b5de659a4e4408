// The word splitter of the user's extra game arguments against Python's shlex.split: the
// cases and shlex's answers (null: shlex refused the text) were recorded in
// tests/data/launch/shlex_cases.json.

#include "launch/helpers/command_generator/shell_words.hpp"

#include <gtest/gtest.h>

#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch {
namespace {

TEST(SplitShellWords, AgreesWithPythonShlex) {
  auto cases = json::parse(test::read_data_file("launch/shlex_cases.json"));
  ASSERT_TRUE(cases);
  ASSERT_TRUE(cases->is_array());
  std::size_t checked = 0;
  for (const json::Value& c : cases->as_array()) {
    const std::string& text = c.find("text")->as_string();
    const json::Value& words = *c.find("words");
    const auto split = split_shell_words(text);
    if (words.is_null()) {
      EXPECT_FALSE(split.has_value()) << "[" << text << "]";
    } else {
      ASSERT_TRUE(split.has_value()) << "[" << text << "]";
      std::vector<std::string> expected;
      for (const json::Value& w : words.as_array()) expected.push_back(w.as_string());
      EXPECT_EQ(*split, expected) << "[" << text << "]";
    }
    ++checked;
  }
  EXPECT_GT(checked, 400u);
}

}  // namespace
}  // namespace olvex::launch
