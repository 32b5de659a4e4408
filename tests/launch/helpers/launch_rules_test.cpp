// Rules judged as the Windows launcher judges them (10.0.19045 unless a case says otherwise),
// and the argument filter over entries whose rules fail.

#include "launch/helpers/command_generator/launch_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/codec/api.hpp"

namespace olvex::launch {
namespace {

// Decodes rules from JSON and judges them against a fixed platform profile and OS version, so the
// results do not depend on the machine. The tests climb three levels: evaluate_rule gives one
// rule's outcome or an error, rules_allow folds a list into yes or no, and
// filter_arguments_by_rules uses that to keep or drop argument entries. An error at the lowest
// level turns into a plain no further up, which is why a bad rule drops its own entry and leaves
// the rest alone.
RuleSystem rules_windows(std::string version = "10.0.19045") {
  return RuleSystem{.profile = platform::windows_profile(), .os_version = std::move(version)};
}

// Text that does not decode marks the test as failed but does not stop it, so the caller still
// gets a list back.
RuleList rules_from(const std::string& json) {
  RuleList parsed;
  EXPECT_TRUE(codec::decode_text(json, parsed)) << json;
  return parsed;
}

TEST(EvaluateRule, OutcomeOfOneRule) {
  // A decisive outcome settles the whole list. In the cases below, a rule with only an action is
  // not decisive, and one with an os or features part is.
  struct Case {
    const char* rule;
    const char* version;
    bool allowed;
    bool decisive;
  };
  // A condition that does not match turns the action round: "disallow" for osx on Windows gives
  // allowed, and "allow" for osx gives not allowed. The action and the OS name ignore case, and
  // "unknown" as name or arch matches. The version is a pattern searched in the OS version, so
  // "^10\\." accepts 10.0.19045 and rejects 6.1.7601.
  const Case cases[] = {
      {R"({"action":"allow"})", "10.0.19045", true, false},
      {R"({"action":"DISALLOW"})", "10.0.19045", false, false},
      {R"({"action":"Allow","os":{"name":"Windows"}})", "10.0.19045", true, true},
      {R"({"action":"allow","os":{"name":"windows","arch":"x86"}})", "10.0.19045", false, true},
      {R"({"action":"allow","os":{"name":"windows","arch":"X86_64"}})", "10.0.19045", false, true},
      {R"({"action":"allow","os":{"name":"windows","arch":"unknown"}})", "10.0.19045", true, true},
      {R"({"action":"allow","os":{"name":"unknown"}})", "10.0.19045", true, true},
      {R"({"action":"allow","os":{"name":"osx"}})", "10.0.19045", false, true},
      {R"({"action":"disallow","os":{"name":"osx"}})", "10.0.19045", true, true},
      {R"({"action":"allow","os":{"arch":"x86_64"}})", "10.0.19045", false, true},
      {R"({"action":"allow","os":{"name":"windows","version":"^10\\."}})", "10.0.19045", true, true},
      {R"({"action":"allow","os":{"name":"windows","version":"^10\\."}})", "6.1.7601", false, true},
      {R"({"action":"allow","features":{}})", "10.0.19045", true, true},
      {R"({"action":"allow","features":{"is_demo_user":true}})", "10.0.19045", false, true},
      {R"({"action":"allow","features":{"has_custom_resolution":true}})", "10.0.19045", true, true},
      // Only the first flag in the fixed order is looked at.
      {R"({"action":"allow","features":{"has_custom_resolution":true,"is_demo_user":false}})", "10.0.19045", true, true},
      {R"({"action":"allow","features":{"is_quick_play_realms":true}})", "10.0.19045", false, true},
  };
  // One flag is false, one is true and the others stay unset, so the feature cases cover all three
  // states.
  FeaturesInfo features;
  features.is_demo_user = false;
  features.has_custom_resolution = true;
  for (const Case& c : cases) {
    // The decoder reads lists, so the single rule is wrapped in brackets.
    const RuleList rules = rules_from(std::string("[") + c.rule + "]");
    ASSERT_EQ(rules.size(), 1u);
    auto outcome = evaluate_rule(rules[0], features, rules_windows(c.version));
    ASSERT_TRUE(outcome) << c.rule;
    EXPECT_EQ(outcome->allowed, c.allowed) << c.rule << " on " << c.version;
    EXPECT_EQ(outcome->decisive, c.decisive) << c.rule;
  }
}

TEST(EvaluateRule, FailuresNameTheActionOrThePattern) {
  const RuleList rules = rules_from(R"([{"action":"Maybe"},{"action":"allow","os":{"name":"windows","version":"(10"}}])");
  auto action = evaluate_rule(rules[0], {}, rules_windows());
  ASSERT_FALSE(action);
  EXPECT_EQ(action.error(), "unknown action format: Maybe");
  auto pattern = evaluate_rule(rules[1], {}, rules_windows());
  ASSERT_FALSE(pattern);
  // The text comes from the pattern engine, so only its presence is checked. The pattern "(10"
  // fails because its group is never closed.
  EXPECT_FALSE(pattern.error().empty());
}

// An unset flag must act like a false one; otherwise the demo argument would reach players for
// whom nothing was recorded.
TEST(EvaluateRule, DemoFlagUnsetOrFalseKeepsItsEntryOut) {
  const RuleList rules = rules_from(R"([{"action":"allow","features":{"is_demo_user":true}}])");
  FeaturesInfo unset;
  FeaturesInfo off;
  off.is_demo_user = false;
  EXPECT_FALSE(rules_allow(rules, unset, rules_windows()));
  EXPECT_FALSE(rules_allow(rules, off, rules_windows()));
}

TEST(RulesAllow, ListRule) {
  struct Case {
    const char* rules;
    bool applies;
  };
  // An empty list applies. Among rules that are not decisive a later one overrides an earlier one,
  // so disallow followed by allow applies. A failing rule that is reached makes the answer no,
  // even with a plain allow after it.
  const Case cases[] = {
      {"[]", true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", true},
      {R"([{"action":"allow","os":{"name":"osx"}}])", false},
      {R"([{"action":"disallow"}])", false},
      {R"([{"action":"disallow"},{"action":"allow"}])", true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}])", false},
      // The first decisive outcome settles it; a failing rule after it is never reached.
      {R"([{"action":"allow","os":{"name":"windows"}},{"action":"bogus"}])", true},
      {R"([{"action":"bogus"},{"action":"allow"}])", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules_allow(rules_from(c.rules), {}, rules_windows()), c.applies) << c.rules;
  }
}

// Entries are dropped for three reasons here: a condition that does not hold, a pattern that does
// not compile and an unknown action. None of them stops the entries that follow.
TEST(FilterArgumentsByRules, KeepsTextsOfApplyingEntriesInOrder) {
  std::vector<ArgumentsItemDefault> item_list;
  const auto read = codec::decode_text(R"([
    "--first",
    {"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"},
    {"rules":[{"action":"allow","os":{"name":"windows","version":"(bad"}}],"value":"--bad"},
    {"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],
     "value":["--width","${resolution_width}"]},
    {"rules":[{"action":"Nope"}],"value":"--unknown-action"},
    {"rules":[{"action":"allow","os":{"name":"windows","arch":"x86"}}],"value":"-Xss1M"},
    "--last"
  ])", item_list);
  ASSERT_TRUE(read);
  const auto* items = &item_list;
  FeaturesInfo features;
  features.is_demo_user = false;
  features.has_custom_resolution = true;
  // An entry with several values adds them one by one in place, and the placeholder stays as
  // written because filtering does not fill it in.
  EXPECT_EQ(filter_arguments_by_rules(*items, features, rules_windows()),
            (std::vector<std::string>{"--first", "--width", "${resolution_width}", "--last"}));
  EXPECT_TRUE(filter_arguments_by_rules({}, features, rules_windows()).empty());
}

TEST(EvaluateRule, LinuxProfileMatchesLinuxNotWindows) {
  const RuleSystem linux_system{.profile = platform::linux_profile(), .os_version = "6.1.0"};
  const RuleList rules = rules_from(
      R"([{"action":"allow","os":{"name":"linux"}},{"action":"allow","os":{"name":"windows","version":"^10\\."}}])");
  // Each rule is tested in a list of its own, since in a shared list the first decisive outcome
  // would hide the second rule.
  EXPECT_TRUE(rules_allow({rules[0]}, {}, linux_system));
  EXPECT_FALSE(rules_allow({rules[1]}, {}, linux_system));
}

}  // namespace
}  // namespace olvex::launch
