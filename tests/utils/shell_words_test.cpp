// The word splitter against Python's shlex.split: without comments on the cases and shlex's
// answers (null: shlex refused the text) recorded in tests/data/utils/shlex_cases.json, with
// comments (as MultiMC pack argument texts are split) against shlex run on the same texts.

#include "utils/shell_words.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/command_output.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::utils {
namespace {

using Words = std::vector<std::string>;

TEST(SplitShellWords, AgreesWithPythonShlex) {
  auto cases = json::parse(test::read_data_file("utils/shlex_cases.json"));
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


TEST(SplitShellWords, QuotingEscapesAndComments) {
  struct Case {
    const char* text;
    std::optional<Words> words;
  };
  const Case cases[] = {
      {"--username ${auth_player_name} --version ${version_name}",
       Words{"--username", "${auth_player_name}", "--version", "${version_name}"}},
      {"  -Xmx2G\t\n-Dx='a b'  ", Words{"-Xmx2G", "-Dx=a b"}},
      {R"(-Dq="say \"hi\" \n" -Dp=a\ b)", Words{"-Dq=say \"hi\" \\n", "-Dp=a b"}},
      {"'' \"\" x", Words{"", "", "x"}},
      // Only space, tab and the line ends part words; a form feed or vertical tab is part of one.
      {"a\vb\fc\rd", Words{"a\vb\fc", "d"}},
      {"a # the rest\nb", Words{"a", "b"}},
      {"'don''t'", Words{"dont"}},
      {"", Words{}},
      {"'open", std::nullopt},
      {"\"open \\\"", std::nullopt},
      {"trailing\\", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(split_shell_words(c.text, /*comments=*/true), c.words) << c.text;
}

TEST(SplitShellWords, WithCommentsSameWordsAsPythonShlex) {
  // Texts without a "#" inside a word, where shlex and a shell differ.
  const std::vector<std::string> texts = {
      "--tweakClass optifine.OptiFineTweaker --username ${auth_player_name}",
      R"(-XX:+UseG1GC "-Dlog4j.configurationFile=C:\Games\log 4j.xml" '-Dx=$HOME')",
      R"(a\"b "c\\d" "e\f" 'g\h' \'i)",
      "one\ttwo\r\nthree # comment \"unclosed\n four",
      R"(-Dempty= "" '' x"y"'z')",
  };
  test::TempDir dir("olvex-shlex");
  const auto input = dir.path() / "texts.json";
  json::Value::Array array;
  for (const std::string& text : texts) array.emplace_back(text);
  std::ofstream(input, std::ios::binary) << json::to_compact_string(json::Value(std::move(array)));
  const auto script = dir.path() / "split.py";
  std::ofstream(script) << "import json, shlex, sys\n"
                           "texts = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                           "print(json.dumps([shlex.split(t, comments=True) for t in texts]))\n";
  const std::string out = test::command_output("/usr/bin/python3 " + script.string() + " " + input.string());
  auto parsed = json::parse(out);
  ASSERT_TRUE(parsed) << out;
  ASSERT_EQ(parsed->as_array().size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Words expected;
    for (const json::Value& word : parsed->as_array()[i].as_array()) expected.push_back(word.as_string());
    EXPECT_EQ(split_shell_words(texts[i], /*comments=*/true), expected) << texts[i];
  }
}

}  // namespace
}  // namespace olvex::utils
