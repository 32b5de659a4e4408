#pragma once
// How the per-instance guards (operation lock, job registry) tell instance directories apart:
// by their components, with "/" and "\" both taken as separators, so two spellings of one
// directory (from a record written on another system, or joined by hand) are one key.
// Empty and "." components carry nothing and are dropped; ".." is kept, since a link may stand
// before it. A leading separator becomes a root component, so "/a" and "a" stay apart.

#include <filesystem>
#include <string>
#include <vector>

namespace olvex::instance::modpack_update {

using InstanceDirKey = std::vector<std::string>;

InstanceDirKey instance_dir_key(const std::filesystem::path& directory);

}  // namespace olvex::instance::modpack_update
