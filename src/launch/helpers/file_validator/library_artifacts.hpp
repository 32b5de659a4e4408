#pragma once
// The archives of a version's ordinary and native libraries that apply on the system the game
// starts on. Nothing here touches the disk.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/version/downloads.hpp"
#include "instance/version/libraries.hpp"
#include "instance/version/library_names.hpp"
#include "launch/helpers/command_generator/launch_rules.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

using instance::version::DownloadsArtifact;
using instance::version::LibrariesValue;

// The Maven-coordinate helpers live with the version files; the launch uses them by these names.
using instance::version::compare_library_versions;
using instance::version::convert_library_name_to_path;
using instance::version::library_path_under;
using instance::version::LibraryVersion;
using instance::version::MavenCoordinate;
using instance::version::merge_libraries_keep_newest;
using instance::version::parse_library_version;
using instance::version::parse_maven_coordinate;

// The "artifact" archives of the ordinary libraries that apply (all features unset), each
// distinct record once.
std::vector<DownloadsArtifact> get_library_artifacts(const std::vector<LibrariesValue>& libraries,
                                                     const RuleSystem& system);

// The classifier archives of the native libraries that apply. A library naming natives but
// none for this system writes "natives is None" to standard output.
std::vector<DownloadsArtifact> get_native_library_artifacts(const std::vector<LibrariesValue>& libraries,
                                                            const RuleSystem& system);

}  // namespace olvex::launch
