#pragma once
// Path equality by components, the way a folder the user picks is told apart from one already
// configured: separators doubled or trailing, and "." names, do not make a path another one;
// letter case and ".." do, as nothing is resolved and no link is followed.
//
// Two readings: the running system's (POSIX: "/" separates, a leading "/" is the root) and
// Windows' (a drive, UNC or "\\?\" prefix; "\" and "/" separate except in the "\\?\" form, where
// only "\" does and "." stays a name; drive letters compare without regard to case).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::utils {

// The length of a Windows path prefix: "C:", "\\server\share", "\\?\C:", "\\?\UNC\server\share",
// "\\?\name", "\\.\device". Zero when the path has none.
std::size_t windows_path_prefix_length(std::string_view path) noexcept;

// The components: the root as "/" when the path has one, then the names, with a leading "."
// of a relative path kept as a name of its own.
std::vector<std::string> posix_path_components(std::string_view path);
// The components: the prefix (its drive letter upper-cased, "/" read as "\" outside the
// "\\?\" form), the root as "\" when there is one (UNC and device prefixes imply it), then the
// names.
std::vector<std::string> windows_path_components(std::string_view path);

bool same_posix_path(std::string_view a, std::string_view b);
bool same_windows_path(std::string_view a, std::string_view b);

}  // namespace olvex::utils
