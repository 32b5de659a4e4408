#pragma once
// One mod file of the mods folder made into its record: the name rules of the listing and the
// archive opened from memory with the descriptor readers tried kind after kind.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "instance/helpers/mods/local_mod_info.hpp"
#include "instance/models/instance.hpp"

namespace olvex::instance::helpers::mods {

// The name with one trailing ".disabled" removed, then without its last extension (a leading
// dot alone is no extension); the name itself when that leaves nothing.
std::string mod_file_stem(std::string_view file_name);

// False when the name ends in ".disabled" (case-sensitive).
bool mod_file_enabled(std::string_view file_name);

// The record of a file already read whole; none when it is no readable archive or holds no
// descriptor. Kinds asked: the instance's own loader first (when it has one), then Fabric,
// Forge, LegacyForge, LiteLoader, Quilt, Unknown. A record is flagged as potentially
// incompatible when the instance has a loader and the record's kind differs from it exactly,
// except mcmod.info mods in a legacy Forge instance.
std::optional<LocalModInfo> local_mod_info_from_bytes(const std::string& bytes, const std::filesystem::path& path,
                                                      std::optional<ModLoaderType> instance_loader);

}  // namespace olvex::instance::helpers::mods
