#pragma once
// A jar manifest read the way a Java properties file is: every logical line one key and value,
// the bytes taken as Windows-1252. The manifest's own wrapping of long values (a next line that
// starts with a space) is deliberately not applied, and sections are not told apart: a key given
// again replaces the earlier value.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace olvex::instance::helpers::mods {

using ManifestAttributes = std::unordered_map<std::string, std::string>;

// Keys and values in UTF-8. The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the control characters of the same number. None when a "\u" escape is not
// followed by four hex digits.
std::optional<ManifestAttributes> read_manifest_properties(std::string_view bytes);

}  // namespace olvex::instance::helpers::mods
