#pragma once
// The identity of a modpack file that has no platform project: "path:" and its relative path
// with every "\" turned into "/", lower-cased by the full Unicode mapping, so that the same
// file written with other separators or another letter case is the same file.

#include <string>
#include <string_view>

namespace olvex::instance::helpers::modpack {

// "Mods\A.jar" gives "path:mods/a.jar"; leading separators are kept.
std::string path_key(std::string_view path);

}  // namespace olvex::instance::helpers::modpack
