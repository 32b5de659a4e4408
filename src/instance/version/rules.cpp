/*
 * Generates the JSON reading, writing and key-path functions of the rule records from tables that
 * tie each key to a member. A rule's table reaches the other two records through its optional
 * members, so their functions run as part of reading or writing a rule.
 */
#include "instance/version/rules.hpp"

#include "instance/version/record_fields.hpp"

namespace olvex::instance::version {

OLVEX_VERSION_RECORD_DEFINE(OsInfo, "OsInfo", Lenient,
                            field("name", &OsInfo::name, Defaulted),
                            omit_none(field("version", &OsInfo::version, Optional)),
                            omit_none(field("arch", &OsInfo::arch, Optional)));

// The omit mark tests presence, not truth: a flag read as false is written back as false, since a
// rule can demand that a feature is off.
OLVEX_VERSION_RECORD_DEFINE(
    FeaturesInfo, "FeaturesInfo", Lenient,
    omit_none(field("is_demo_user", &FeaturesInfo::is_demo_user, Optional)),
    omit_none(field("has_custom_resolution", &FeaturesInfo::has_custom_resolution, Optional)),
    omit_none(field("has_quick_plays_support", &FeaturesInfo::has_quick_plays_support, Optional)),
    omit_none(field("is_quick_play_singleplayer", &FeaturesInfo::is_quick_play_singleplayer, Optional)),
    omit_none(field("is_quick_play_multiplayer", &FeaturesInfo::is_quick_play_multiplayer, Optional)),
    omit_none(field("is_quick_play_realms", &FeaturesInfo::is_quick_play_realms, Optional)));

OLVEX_VERSION_RECORD_DEFINE(InstructionRule, "InstructionRule", Lenient,
                            field("action", &InstructionRule::action, Defaulted),
                            omit_none(field("features", &InstructionRule::features, Optional)),
                            omit_none(field("os", &InstructionRule::os, Optional)));

}  // namespace olvex::instance::version
