#pragma once
// Rewriting a jar without its entry "META-INF/mods.toml", so that a Forge or NeoForge loader
// does not take the OptiFine library for a mod of its own. The jar is written anew beside the
// old one ("a.jar" gives "a.jar.tmp") and renamed over it: the old jar stays whole until the
// new one is complete. Blocking; run it on the blocking pool.

#include <filesystem>
#include <string>

#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::loader {

// Nothing to do for a path that does not exist. Other descriptors ("META-INF/neoforge.mods.toml")
// stay. Fails with the archive's or the file's text; the jar is then untouched (the temporary
// file may stay behind).
utils::Result<void, std::string> strip_jar_mods_toml(const std::filesystem::path& jar,
                                                     utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers::loader
