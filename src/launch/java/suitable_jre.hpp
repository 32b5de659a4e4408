#pragma once
// select_suitable_jre: the first step of a launch. It copies the instance (from the instance
// map, else from a fresh scan of the game directories when a campus install is still making
// it), refuses one whose campus install is under way, loads its version JSON, refreshes the Java list, chooses the
// runtime and appends the launch's entry (the runtime, the instance, its effective game
// settings and its version JSON) to the launching queue. A call that fails appends nothing.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "launch/java/java_selection.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::launch::java {

// ".olvex-update/campus-install.json" in the version folder holds a record: an install job
// still works on the instance.
inline constexpr std::string_view kCampusInstallRecord = ".olvex-update/campus-install.json";

// The texts of a component profile imported for another system.
std::string foreign_component_profile_text(std::string_view profile_platform, std::string_view platform_text);

// `platform_text`: this system's "<os>-<arch>" (the platform profile's platform text).
boost::asio::awaitable<utils::Result<JavaInfo, utils::OlvexError>> select_suitable_jre(shell::AppHandle app,
                                                                                      std::string instance_id,
                                                                                      GameVersionOrder& order,
                                                                                      std::string platform_text);

}  // namespace olvex::launch::java
