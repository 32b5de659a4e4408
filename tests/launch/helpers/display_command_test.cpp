// The display form of the game's command line: each word quoted so that a POSIX shell reads it
// back as it was, the token masked, the class path in front; and the wrapper's words, which may
// carry a comment.

#include "launch/helpers/command_generator/display_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/captured_process.hpp"
#include "utils/shell_words.hpp"

namespace olvex::launch {
namespace {

// Checks text against quoting and splitting from both sides: tables compare quote_shell_word and
// split_shell_words with exact results, and a round trip hands quoted words to a real /bin/sh.
// display_command is compared as one whole string, so spacing and order count too. A word is
// quoted in runs rather than as a whole: "it's $5" becomes "it's " in double quotes, which can
// hold the apostrophe, followed directly by '$5' in single quotes, which keep the dollar sign
// literal.
TEST(QuoteShellWord, EachStyleForTheRunsItCanHold) {
  const struct {
    std::string word;
    std::string quoted;
  } cases[] = {
      {"-Xmx2G", "-Xmx2G"},
      {"/usr/lib/jvm/java-17/bin/java", "/usr/lib/jvm/java-17/bin/java"},
      {"", "''"},
      {"***", "'***'"},
      {"a b", "'a b'"},
      {"it's", "\"it's\""},
      {"C:\\Program Files\\Java\\bin\\java.exe", "\"C:\\\\Program Files\\\\Java\\\\bin\\\\java.exe\""},
      {"$HOME", "'$HOME'"},
      {"it's $5", "\"it's \"'$5'"},
      {"^x", "'^x'"},
      {"a^b", "a'^b'"},
      {"Main.class]", "Main.class]"},
      {"name=ünï", "'name=ünï'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_shell_word(c.word), c.quoted) << c.word;
}

TEST(DisplayCommand, MasksTheFirstTokenOnlyAndLeadsWithTheClassPath) {
  const std::vector<std::string> args{"-Xmx2G", "Main", "--accessToken", "secret-1", "--accessToken", "secret-2"};
  EXPECT_EQ(display_command("/opt/java/bin/java", args, {"/a.jar", "/b c.jar"}, ":"),
            "set CLASSPATH=\"/a.jar:/b c.jar\" && /opt/java/bin/java -Xmx2G Main --accessToken '***' --accessToken secret-2");
  // A flag at the very end has no value after it, so nothing is masked and the list comes back
  // unchanged.
  EXPECT_EQ(masked_arguments({"Main", "--accessToken"}), (std::vector<std::string>{"Main", "--accessToken"}));
  // An empty class path still gives a pair of quotes, and no arguments leave no trailing space.
  EXPECT_EQ(display_command("java", {}, {}, ":"), "set CLASSPATH=\"\" && java");
}

// What /bin/sh makes of the quoted words is the words themselves.
TEST(DisplayCommand, TheShellReadsTheWordsBack) {
  const std::vector<std::string> words{"plain", "", "two words", "it's", "back\\slash \"q\"", "$HOME `x` !h",
                                       "^caret", "tab\there", "ünï", "a'b\\c$d"};
  std::string script = "for w in";
  for (const std::string& word : words) script += " " + quote_shell_word(word);
  // One line per word makes the empty word visible as a blank line.
  script += "; do printf '%s\\n' \"$w\"; done";
  auto run = platform::run_captured({"/bin/sh", "-c", script});
  ASSERT_TRUE(run) << run.error();
  std::string expected;
  for (const std::string& word : words) expected += word + "\n";
  EXPECT_EQ(run->out, expected);
}

TEST(SplitShellWords, AWordThatBeginsWithAHashStartsAComment) {
  const struct {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"prime-run # the GPU", {"prime-run"}},
      {"env a#b", {"env", "a#b"}},
      {"x \"#y\" \\#z", {"x", "#y", "#z"}},
      {"# only a comment", {}},
      {"a\n# note\nb", {"a", "b"}},
  };
  for (const auto& c : cases) {
    auto split = utils::split_shell_words(c.text, /*comments=*/true);
    ASSERT_TRUE(split) << c.text;
    EXPECT_EQ(*split, c.words) << c.text;
  }
  // Without the comments argument a leading hash is ordinary text.
  EXPECT_EQ(*utils::split_shell_words("a #b"), (std::vector<std::string>{"a", "#b"}));
  // An unclosed quote is a failure, not a partial list.
  EXPECT_FALSE(utils::split_shell_words("gamemoderun 'unclosed", true));
}

}  // namespace
}  // namespace olvex::launch
