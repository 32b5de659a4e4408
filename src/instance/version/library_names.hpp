#pragma once
// Library names as Maven coordinates, their paths under the libraries folder, and merging
// library lists so that each library appears once in its newest version. Shared by the game
// launch (file checks, class path) and the mod loader installers. Nothing here touches the
// disk.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/version/libraries.hpp"
#include "utils/olvex_error.hpp"
#include "utils/path_guard.hpp"
#include "utils/result.hpp"
#include "utils/semver.hpp"

namespace olvex::instance::version {

struct MavenCoordinate {
  // Dots as slashes: "net/minecraftforge".
  std::string group;
  std::string artifact;
  std::string version;
  std::string extension = "jar";
  std::optional<std::string> classifier;

  friend bool operator==(const MavenCoordinate&, const MavenCoordinate&) = default;
};

// "group:artifact:version[:classifier][@extension]"; an extra classifier counts only when the
// name has exactly three parts. Fewer than three parts: "INVALID_SOURCE_PATH".
utils::Result<MavenCoordinate, utils::OlvexError> parse_maven_coordinate(
    std::string_view name, const std::optional<std::string>& extra_classifier = std::nullopt);

// "group/artifact/version/artifact-version[-classifier].extension", empty parts kept as empty
// folders (a path that later fails the check under the libraries folder).
utils::Result<std::string, utils::OlvexError> convert_library_name_to_path(
    std::string_view name, const std::optional<std::string>& extra_classifier = std::nullopt);

// A relative path from a name or a version file, joined under `root`; "INVALID_SOURCE_PATH"
// when it is absolute, climbs out or leaves through a link.
utils::Result<std::filesystem::path, utils::OlvexError> library_path_under(const std::filesystem::path& root,
                                                                           std::string_view relative);
// The same for one path of a batch under the joiner's root.
utils::Result<std::filesystem::path, utils::OlvexError> library_path_under(utils::RootJoiner& root,
                                                                           std::string_view relative);

// Semantic-versioning precedence, then the build metadata (utils/semver.hpp); text that is no
// version even with ".0" parts added is 0.1.0.
using LibraryVersion = utils::Semver;
LibraryVersion parse_library_version(std::string_view text);
std::strong_ordering compare_library_versions(const LibraryVersion& a, const LibraryVersion& b);

// One entry per group, artifact, extension and classifier, at the place the key first
// appears, holding the newest version (the later one among equals). Names that do not parse
// are left out.
std::vector<LibrariesValue> merge_libraries_keep_newest(const std::vector<LibrariesValue>& first,
                                                        const std::vector<LibrariesValue>& second);
// The same, moving the records instead of copying them.
std::vector<LibrariesValue> merge_libraries_keep_newest(std::vector<LibrariesValue>&& first,
                                                        std::vector<LibrariesValue>&& second);

}  // namespace olvex::instance::version
