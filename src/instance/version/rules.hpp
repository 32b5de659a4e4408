#pragma once
// The conditions a version file attaches to a library or an argument item: a list of rules,
// each naming what it does when it matches, and optionally an operating system and launch
// features. The records only carry the conditions; whoever builds a class path or a command
// line evaluates them.

#include <optional>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/codec/kept_keys.hpp"

namespace olvex::instance::version {

// The operating system a rule depends on. `version` is a pattern the launch matches against
// the system's version text; it is kept as text, never compiled here.
struct OsInfo {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> arch;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const OsInfo&, const OsInfo&) = default;
};
OLVEX_RECORD_DECLARE(OsInfo)

// The launch features a rule depends on: each present flag is the value that feature must
// have. The keys are snake case in the files, unlike the records around them.
struct FeaturesInfo {
  std::optional<bool> is_demo_user;
  std::optional<bool> has_custom_resolution;
  std::optional<bool> has_quick_plays_support;
  std::optional<bool> is_quick_play_singleplayer;
  std::optional<bool> is_quick_play_multiplayer;
  std::optional<bool> is_quick_play_realms;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const FeaturesInfo&, const FeaturesInfo&) = default;
};
OLVEX_RECORD_DECLARE(FeaturesInfo)

// One rule. `action` is "allow" or "disallow" in real files, but any text is kept as read.
struct InstructionRule {
  std::string action;
  std::optional<FeaturesInfo> features;
  std::optional<OsInfo> os;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const InstructionRule&, const InstructionRule&) = default;
};
OLVEX_RECORD_DECLARE(InstructionRule)

using RuleList = std::vector<InstructionRule>;

}  // namespace olvex::instance::version
