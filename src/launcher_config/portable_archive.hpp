#pragma once
// The portable build carries a ZIP archive inside its executable. Its last twelve bytes are
// the marker "PORT", then the archive's offset and length in the file (each an unsigned 32-bit
// little-endian number). Start-up and restore extract that archive into the application data
// folder.

#include <filesystem>

#include "utils/result.hpp"

namespace olvex::launcher_config {

// Extracts the entries in archive order, each at its relative path below `destination`. Entry
// names are UTF-8 (CP437 when they are not valid UTF-8), cut at their first NUL and reduced to
// their plain components, so nothing lands outside `destination`. A name ending with a
// separator is a folder. Stored and deflated entries are supported. The first failure stops
// the extraction; what was extracted stays. Answers whether every entry was extracted.
bool extract_portable_archive(const std::filesystem::path& executable, const std::filesystem::path& destination);

}  // namespace olvex::launcher_config
