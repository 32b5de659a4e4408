#include "launch/helpers/command_generator/launch_rules.hpp"

#include <regex>

#include "platform/os_info.hpp"

namespace olvex::launch {
namespace {

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

RuleSystem current_rule_system() {
  return RuleSystem{.profile = platform::current_profile(), .os_version = platform::read_os_info().version_text()};
}

utils::Result<RuleOutcome, std::string> evaluate_rule(const InstructionRule& rule, const FeaturesInfo& features,
                                                      const RuleSystem& system) {
  const std::string action = lower(rule.action);
  bool allow = false;
  if (action == "allow") {
    allow = true;
  } else if (action != "disallow") {
    return utils::fail("unknown action format: " + rule.action);
  }
  bool decisive = false;
  if (rule.os) {
    std::string name = lower(rule.os->name);
    if (name == "osx") name = "macos";
    if (name != "unknown" && name != system.profile.os_name) return RuleOutcome{!allow, true};
    if (rule.os->arch && *rule.os->arch != system.profile.arch && *rule.os->arch != "unknown") {
      return RuleOutcome{!allow, true};
    }
    if (rule.os->version) {
      std::regex pattern;
      try {
        pattern = std::regex(*rule.os->version, std::regex::ECMAScript);
      } catch (const std::regex_error& error) {
        return utils::fail(std::string(error.what()));
      }
      if (!std::regex_search(system.os_version, pattern)) return RuleOutcome{!allow, true};
    }
    decisive = true;
  }
  if (!rule.features) return RuleOutcome{allow, decisive};
  const FeaturesInfo& wanted = *rule.features;
  // Only the first flag the rule sets, in this order, is compared.
  const std::pair<const std::optional<bool>*, const std::optional<bool>*> flags[] = {
      {&wanted.is_demo_user, &features.is_demo_user},
      {&wanted.is_quick_play_multiplayer, &features.is_quick_play_multiplayer},
      {&wanted.is_quick_play_realms, &features.is_quick_play_realms},
      {&wanted.is_quick_play_singleplayer, &features.is_quick_play_singleplayer},
      {&wanted.has_custom_resolution, &features.has_custom_resolution},
      {&wanted.has_quick_plays_support, &features.has_quick_plays_support},
  };
  for (const auto& [want, have] : flags) {
    if (!want->has_value()) continue;
    const bool holds = have->has_value() && **have == **want;
    return RuleOutcome{holds ? allow : !allow, true};
  }
  return RuleOutcome{allow, true};
}

bool rules_allow(const RuleList& rules, const FeaturesInfo& features, const RuleSystem& system) {
  if (rules.empty()) return true;
  bool last = false;
  for (const InstructionRule& rule : rules) {
    auto outcome = evaluate_rule(rule, features, system);
    if (!outcome) return false;
    if (outcome->decisive) return outcome->allowed;
    last = outcome->allowed;
  }
  return last;
}

std::vector<std::string> filter_arguments_by_rules(const std::vector<ArgumentsItemDefault>& items,
                                                   const FeaturesInfo& features, const RuleSystem& system) {
  std::vector<std::string> out;
  for (const ArgumentsItemDefault& item : items) {
    if (!rules_allow(item.rules, features, system)) continue;
    out.insert(out.end(), item.value.begin(), item.value.end());
  }
  return out;
}

}  // namespace olvex::launch
