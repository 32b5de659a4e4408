#pragma once
// The Java runtime for a launch: the major a game version needs (thresholds on the game-version
// order, a rule for certain modpacks, the version JSON's own javaVersion), the choice from the
// Java list by that requirement or by the runtime the game settings name, and the choice by a
// component profile's accepted majors, which replaces the requirement when a version carries
// one.

#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "launcher_config/game_config.hpp"
#include "launcher_config/java/java_list.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::launch::java {

using launcher_config::java::JavaInfo;
using launcher_config::java::JavaList;

// The order of game version ids (oldest first); ids are never compared by their text.
class GameVersionOrder {
 public:
  virtual ~GameVersionOrder() = default;
  // a relative to b. `may_refresh`: the version manifest may be fetched when the known lists
  // lack an id.
  virtual boost::asio::awaitable<std::strong_ordering> compare(std::string a, std::string b, bool may_refresh) = 0;
};

struct JavaThreshold {
  std::string_view version_id;
  std::int32_t major;
};
// Tried from the top: the first one the version is not older than gives the requirement.
inline constexpr JavaThreshold kJavaThresholds[] = {
    {"26.1-snapshot-1", 25}, {"24w14a", 21}, {"1.18-pre2", 17}, {"21w19a", 16}, {"17w13a", 8},
};
// Modpacks known to need the newest Java, found in the lower-cased instance name and modpack
// version.
inline constexpr std::string_view kSpecialModpackWords[] = {"gtnh", "gt new horizons", "mechanomania", "航空"};
inline constexpr std::int32_t kSpecialModpackMajor = 25;

bool special_modpack_java_rule(const instance::Instance& instance);

boost::asio::awaitable<std::int32_t> java_requirement_for_version(GameVersionOrder& order,
                                                                  const instance::Instance& instance,
                                                                  std::int32_t version_major);

// By hand ("auto" off): the first entry with the configured path, whatever its major, else
// "SELECTED_JAVA_UNAVAILABLE". Automatic: the first entry of exactly the requirement, else the
// lowest major above it (the earlier in the list among equals), else "NO_SUITABLE_JAVA".
boost::asio::awaitable<utils::Result<JavaInfo, utils::OlvexError>> select_java_for_version(
    GameVersionOrder& order, const launcher_config::GameConfig& settings, const JavaList& list,
    const instance::Instance& instance, std::int32_t version_major);

// "[17, 21]".
std::string accepted_majors_text(std::span<const std::int32_t> majors);

// The accepted majors of a component profile ([25] under the modpack rule), then: automatic,
// the entry whose major comes first among them, the byte-wise greater name, the smaller path;
// by hand, the configured entry when its major is accepted.
utils::Result<JavaInfo, utils::OlvexError> select_java_by_component_profile(
    const launcher_config::GameConfig& settings, const JavaList& list, const instance::Instance& instance,
    std::span<const std::int32_t> compatible_majors);

}  // namespace olvex::launch::java
