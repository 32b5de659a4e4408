#pragma once
// Judging the rules of version-file libraries and argument items against the system the game
// starts on: its operating-system name, architecture and version text come from one profile,
// so tests can judge a file as the Windows launcher would while the running one judges it as
// Linux.

#include <string>
#include <vector>

#include "instance/version/arguments.hpp"
#include "instance/version/rules.hpp"
#include "platform/platform_profile.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

using instance::version::ArgumentsItemDefault;
using instance::version::FeaturesInfo;
using instance::version::InstructionRule;
using instance::version::RuleList;

struct RuleSystem {
  platform::PlatformProfile profile;
  // major.minor.build ("10.0.22631"; on Linux the kernel's leading numbers).
  std::string os_version;
};

// The running system.
RuleSystem current_rule_system();

struct RuleOutcome {
  bool allowed = false;
  // A decisive outcome settles the list it stands in.
  bool decisive = false;

  friend bool operator==(const RuleOutcome&, const RuleOutcome&) = default;
};

// One rule; fails with "unknown action format: <action>" or the pattern engine's text for an
// os.version that does not compile.
utils::Result<RuleOutcome, std::string> evaluate_rule(const InstructionRule& rule, const FeaturesInfo& features,
                                                      const RuleSystem& system);

// The list rule: the first decisive outcome settles the entry, else the last rule's verdict;
// an empty list lets it through. A rule that fails to evaluate keeps the entry out.
bool rules_allow(const RuleList& rules, const FeaturesInfo& features, const RuleSystem& system);

// The texts of every item that applies, in order.
std::vector<std::string> filter_arguments_by_rules(const std::vector<ArgumentsItemDefault>& items,
                                                   const FeaturesInfo& features, const RuleSystem& system);

}  // namespace olvex::launch
