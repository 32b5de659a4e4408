// Argument templates and their items: the forms an item takes in a file and the form it is
// written back in.

#include <gtest/gtest.h>

#include "instance/version/arguments.hpp"
#include "version_test_support.hpp"

namespace olvex::instance::version {
namespace {

using testing::matches;
using testing::reread;
using testing::reread_value;
using testing::RereadCase;

// A template may also be given as a list, read by position with game first and jvm second. One
// that is too short leaves jvm empty, one with three entries fails. Both keys are written even
// when empty.
TEST(ArgumentsTest, TemplateReadBackAsWritten) {
  const std::vector<RereadCase> cases = {
      {R"({})", R"({"game":[],"jvm":[]})"},
      {R"({"game":["a"]})", R"({"game":["a"],"jvm":[]})"},
      {R"([["a"],["b"]])", R"({"game":["a"],"jvm":["b"]})"},
      {R"([["a"]])", R"({"game":["a"],"jvm":[]})"},
      // Unknown keys stay, and every key keeps its place.
      {R"({"jvm":[],"game":[],"extra":{"x":[1]}})", R"({"jvm":[],"game":[],"extra":{"x":[1]}})"},
      {R"({"game":null})", "error: invalid type: null, expected a sequence"},
      {R"({"game":{}})", "error: invalid type: map, expected a sequence"},
      {R"({"jvm":"-Xmx"})", "error: invalid type: string \"-Xmx\", expected a sequence"},
      {R"({"jvm":[],"jvm":[]})", "error: duplicate field `jvm`"},
      {R"([[],[],[]])", "error: "},
      {R"("game")", "error: invalid type: string \"game\", expected struct LaunchArgumentTemplate"},
      {R"(5)", "error: invalid type: integer `5`, expected struct LaunchArgumentTemplate"},
  };
  for (const auto& c : cases) {
    // Gives the rewritten text, or "error: " and the message, so one comparison covers both
    // outcomes. Some expected errors state just the beginning.
    const std::string actual = reread<LaunchArgumentTemplate>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual << "\n  want: " << c.expected;
  }
}

// An item with one text and no rules is written as a bare string, whichever form it was read from.
// Two texts or any rule call for the object form, and there the keys keep the order they were read
// in. A repeated "value" is no error here: the last one wins, unlike a repeated key of the
// template.
TEST(ArgumentsTest, ItemFormsReadAndWritten) {
  const std::string rule = R"({"action":"allow","features":{"is_demo_user":true}})";
  const std::vector<RereadCase> cases = {
      {R"("--demo")", R"("--demo")"},
      {R"({"value":"x"})", R"("x")"},
      {R"({"value":["x"]})", R"("x")"},
      {R"({"value":["a","b"],"rules":[]})", R"({"value":["a","b"],"rules":[]})"},
      {R"({"rules":[)" + rule + R"(],"value":"--demo"})", R"({"rules":[)" + rule + R"(],"value":"--demo"})"},
      {R"({})", R"("")"},
      {R"({"value":[]})", R"("")"},
      {R"([])", R"("")"},
      {R"([["a","b"]])", R"({"value":["a","b"],"rules":[]})"},
      {R"(["x",[["allow"]]])", R"({"value":"x","rules":[{"action":"allow"}]})"},
      {R"({"value":"x","comment":"ignored"})", R"("x")"},
      {R"({"value":"a","value":"b"})", R"("b")"},
      {R"(null)", "error: invalid type: null, expected struct ArgumentsItemDefault"},
      {R"(true)", "error: invalid type: boolean `true`, expected struct ArgumentsItemDefault"},
      {R"(5)", "error: invalid type: integer `5`, expected struct ArgumentsItemDefault"},
      {R"({"value":null})", "error: argument value is neither a string (invalid type: null, expected a string) "
                            "nor a list of strings (invalid type: null, expected a sequence)"},
      {R"({"value":5})", "error: argument value is neither a string"},
      {R"({"value":["a",5]})", "error: argument value is neither a string"},
      {R"({"value":"x","rules":null})", "error: invalid type: null, expected a sequence"},
      {R"({"value":"x","rules":["allow"]})", "error: invalid type: string \"allow\", expected struct InstructionRule"},
      {R"(["x",[],1])", "error: "},
  };
  for (const auto& c : cases) {
    const std::string actual = reread<ArgumentsItemDefault>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual << "\n  want: " << c.expected;
    // Reads the same input a second way, which must give the same result except for the position
    // in an error.
    const std::string from_value = reread_value<ArgumentsItemDefault>(c.input);
    // An error from the text ends in " at line ..." and is cut there before comparing; a message
    // without a position is used whole.
    EXPECT_TRUE(matches(from_value, testing::matches(actual, "error: ") ? actual.substr(0, actual.find(" at line "))
                                                                         : actual))
        << "value: " << c.input << "\n  got: " << from_value;
  }
}

// An item with neither texts nor rules is written as "", which reads back as one empty text:
// the one change a round trip makes.
TEST(ArgumentsTest, EmptyItemReadsBackAsOneEmptyText) {
  // A default item holds no texts and no rules, a state that its written form cannot express.
  ArgumentsItemDefault empty;
  const std::string written = codec::encode_compact(empty).value();
  EXPECT_EQ(written, R"("")");
  ArgumentsItemDefault back;
  ASSERT_TRUE(codec::decode_text(written, back));
  // The item read back holds one empty text, so it equals plain("") and not the item that was
  // written.
  EXPECT_EQ(back, ArgumentsItemDefault::plain(""));
}

// The line break in the input puts the failing null on the second line. It fills columns 15 to 18
// there, and the position names its last character.
TEST(ArgumentsTest, ItemFailureInsideTemplateCarriesAPosition) {
  LaunchArgumentTemplate out;
  auto read = codec::decode_text("{\n\"game\": [\"a\", null]}", out);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().to_string(), "invalid type: null, expected struct ArgumentsItemDefault at line 2 column 18");
}

TEST(ArgumentsTest, PrettyLayout) {
  LaunchArgumentTemplate args;
  args.game.push_back(ArgumentsItemDefault::plain("--demo"));
  ArgumentsItemDefault conditional;
  // Two texts keep this item in the object form even without its rule, while "--demo" above stays
  // a bare string.
  conditional.value = {"--width", "${resolution_width}"};
  FeaturesInfo resolution;
  resolution.has_custom_resolution = true;
  // The last member is left unset and must not appear in the output, and neither must features
  // that were not set.
  conditional.rules.push_back(InstructionRule{"allow", resolution, std::nullopt});
  args.game.push_back(conditional);
  // Nested levels are indented by two spaces each, while an empty list stays on one line as [].
  EXPECT_EQ(codec::encode_pretty(args).value(),
            "{\n"
            "  \"game\": [\n"
            "    \"--demo\",\n"
            "    {\n"
            "      \"value\": [\n"
            "        \"--width\",\n"
            "        \"${resolution_width}\"\n"
            "      ],\n"
            "      \"rules\": [\n"
            "        {\n"
            "          \"action\": \"allow\",\n"
            "          \"features\": {\n"
            "            \"has_custom_resolution\": true\n"
            "          }\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"jvm\": []\n"
            "}");
}

}  // namespace
}  // namespace olvex::instance::version
