#pragma once
// A name that is still free in a folder, for an item placed there beside others of its name:
// "Pack.zip", then "Pack copy.zip", "Pack copy 2.zip", "Pack copy 3.zip"; a folder "World",
// then "World copy", "World copy 2". Choosing a name does not reserve it: the caller creates
// the item without replacing anything, and fails if another got there first.

#include <filesystem>
#include <string_view>

namespace olvex::launcher_config {

// `wanted` is taken as text (bytes that are not UTF-8 become U+FFFD). When nothing in the
// folder goes by it, the result is that name. Otherwise it is split at its last "." into a stem
// and an extension (no "." gives no extension; a "." in first place gives an empty stem), and
// the candidates are the stem, " copy", for the second and later ones a blank and 2, 3, ...,
// then "." and the extension when there is one. A candidate is free when the system can report
// nothing under it (a dangling link is something; a failure to ask counts as free).
std::filesystem::path unique_file_name(const std::filesystem::path& folder, std::string_view wanted);

}  // namespace olvex::launcher_config
