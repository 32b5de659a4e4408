// Rules, operating systems and launch features: what a read followed by a write keeps.

#include <gtest/gtest.h>

#include "instance/version/arguments.hpp"
#include "instance/version/rules.hpp"
#include "version_test_support.hpp"

namespace olvex::instance::version {
namespace {

using testing::matches;
using testing::reread;
using testing::RereadCase;

// Each case reads a rule from JSON text and writes it back, so the expected text shows which parts
// are kept, defaulted or dropped. Keys return in the order they were read, and a missing `action`
// is added at the end as an empty string.
TEST(RulesTest, RuleReadBackAsWritten) {
  // Null means absent for `os`, `features` and the single feature flags, but is an error for
  // `action` and for the name of an `os`. Unknown keys such as `value` or `extra` are carried
  // through, and any string passes as an action. In array form the slots are action, features, os,
  // and within os name, version, arch. For features, `[true,null,null,null,null,false]` sets the
  // first flag, `is_demo_user`, and the sixth, `is_quick_play_realms`; a seventh item is refused.
  const std::vector<RereadCase> cases = {
      {R"({})", R"({"action":""})"},
      {R"({"action":"allow","os":{}})", R"({"action":"allow","os":{"name":""}})"},
      {R"({"action":"allow","features":{}})", R"({"action":"allow","features":{}})"},
      {R"({"action":"allow","features":{"is_demo_user":null}})", R"({"action":"allow","features":{}})"},
      {R"({"action":"allow","features":null,"os":null})", R"({"action":"allow"})"},
      {R"({"action":"allow","value":["x"],"os":{"name":"osx","extra":1}})", R"({"action":"allow","value":["x"],"os":{"name":"osx","extra":1}})"},
      {R"({"os":{"arch":"x86","name":"windows"},"action":"disallow"})",
       R"({"os":{"arch":"x86","name":"windows"},"action":"disallow"})"},
      {R"({"action":"ALLOW"})", R"({"action":"ALLOW"})"},
      {R"({"action":"permit"})", R"({"action":"permit"})"},
      {R"(["allow"])", R"({"action":"allow"})"},
      {R"(["allow",null,{"name":"osx"}])", R"({"action":"allow","os":{"name":"osx"}})"},
      {R"(["allow",null,["osx","^10\\.5\\.\\d$","x86"]])",
       R"({"action":"allow","os":{"name":"osx","version":"^10\\.5\\.\\d$","arch":"x86"}})"},
      {R"({"action":"allow","features":{"is_quick_play_realms":false,"is_demo_user":true}})",
       R"({"action":"allow","features":{"is_quick_play_realms":false,"is_demo_user":true}})"},
      {R"({"features":[true,null,null,null,null,false]})",
       R"({"features":{"is_demo_user":true,"is_quick_play_realms":false},"action":""})"},
      {R"({"os":"windows"})", "error: invalid type: string \"windows\", expected struct OsInfo"},
      {R"({"action":null})", "error: invalid type: null, expected a string"},
      {R"({"action":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"os":{"name":null}})", "error: invalid type: null, expected a string"},
      {R"({"os":{"version":3}})", "error: invalid type: integer `3`, expected a string"},
      {R"({"features":{"is_demo_user":"true"}})", "error: invalid type: string \"true\", expected a boolean"},
      {R"({"features":{"has_custom_resolution":1}})", "error: invalid type: integer `1`, expected a boolean"},
      {R"({"features":[true,true,true,true,true,true,true]})", "error: "},
      {R"(["allow",null,null,null])", "error: "},
      {R"({"os":["windows",null,null,null]})", "error: "},
      {R"({"action":"allow","action":"disallow"})", "error: duplicate field `action`"},
      {R"({"os":null,"os":{"name":"linux"}})", "error: duplicate field `os`"},
      {R"({"os":{"name":"a","name":"b"}})", "error: duplicate field `name`"},
      {R"({"features":{"is_demo_user":true,"is_demo_user":false}})", "error: duplicate field `is_demo_user`"},
      {R"("allow")", "error: invalid type: string \"allow\", expected struct InstructionRule"},
  };
  for (const auto& c : cases) {
    // Gives either the rewritten JSON or text starting with "error: ", so good and bad inputs
    // share one table.
    const std::string actual = reread<InstructionRule>(c.input);
    EXPECT_TRUE(matches(actual, c.expected)) << c.input << "\n  got: " << actual << "\n  want: " << c.expected;
  }
}

TEST(RulesTest, OsVersionPatternKeptAsText) {
  // In this raw literal the JSON holds two backslashes for each one in the pattern. Decoding
  // leaves one, which the ordinary literal "^10\\.5\\.\\d$" spells, and encoding doubles it again.
  const std::string input = R"({"action":"disallow","os":{"name":"osx","version":"^10\\.5\\.\\d$"}})";
  InstructionRule rule;
  ASSERT_TRUE(codec::decode_text(input, rule));
  // Guards the dereference of `os` below.
  ASSERT_TRUE(rule.os.has_value());
  EXPECT_EQ(*rule.os->version, "^10\\.5\\.\\d$");
  EXPECT_EQ(codec::encode_compact(rule).value(), input);
  // The ordinary literal escapes the JSON's own escapes, so four backslashes here are two in the
  // output and one in the pattern.
  EXPECT_EQ(codec::encode_pretty(rule).value(),
            "{\n  \"action\": \"disallow\",\n  \"os\": {\n    \"name\": \"osx\",\n    \"version\": \"^10\\\\.5\\\\.\\\\d$\"\n  }\n}");
}

TEST(RulesTest, RuleListMustBeAnArray) {
  // Null is refused like any other non-array and is not taken as an empty list.
  for (const char* input : {"null", "{}", "\"allow\"", "5"}) {
    EXPECT_TRUE(matches(reread<RuleList>(input), "error: invalid type")) << input;
  }
  EXPECT_EQ(reread<RuleList>("[]"), "[]");
  // Elements follow the same rule: a null inside the list is an error, although a null `os` inside
  // a rule is accepted.
  EXPECT_TRUE(matches(reread<RuleList>("[null]"), "error: invalid type: null, expected struct InstructionRule"));
  EXPECT_TRUE(matches(reread<RuleList>("[true]"), "error: invalid type: boolean `true`, expected struct InstructionRule"));
}

// The rules of an argument item are read from a parsed value: a repeated key keeps its last
// value there, where the same rule in a library's list (read from text) is refused.
TEST(RulesTest, RepeatedKeyInsideArgumentItemKeepsTheLastValue) {
  const std::string rule = R"({"action":"allow","action":"disallow"})";
  EXPECT_TRUE(matches(reread<RuleList>("[" + rule + "]"), "error: duplicate field `action`"));
  // The repeated key has collapsed to one by the time the item is written, so only "disallow" is
  // left.
  EXPECT_EQ(reread<ArgumentsItemDefault>(R"({"value":"x","rules":[)" + rule + "]}"),
            R"({"value":"x","rules":[{"action":"disallow"}]})");
}

}  // namespace
}  // namespace olvex::instance::version
