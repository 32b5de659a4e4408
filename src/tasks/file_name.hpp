#pragma once
// The last name of a path, by the Windows path rules that the pages' paths follow: "\" and "/"
// both separate, a drive prefix is no name, trailing separators and "." components are ignored,
// and a path that ends in ".." has no last name.

#include <optional>
#include <string>
#include <string_view>

namespace olvex::tasks {

// With keep_extension false, the name is cut before its last "." unless that dot is its first
// character ("archive.tar.gz" gives "archive.tar", ".hidden" stays, "notes." gives "notes").
// Nothing for a path without a last name or one that is not valid UTF-8.
std::optional<std::string> file_name_or_stem(std::string_view path, bool keep_extension);

}  // namespace olvex::tasks
