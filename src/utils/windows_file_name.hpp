#pragma once
// Whether a name from an archive can be one file or folder name on every system the files may
// travel to. Windows is the narrowest: it refuses some characters, drops a trailing dot or
// space (so "a." and "a" would be one file), and opens a device for the reserved names.

#include <string_view>

namespace olvex::utils {

// Not empty, at most 255 characters, no control character or DEL, none of < > : " / \ | ? *,
// not ending in a space or a dot, and no device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 in any
// letter case, alone or before a dot). Characters are counted as Unicode scalar values; text
// that is not UTF-8 counts byte by byte.
bool is_usable_windows_file_name(std::string_view name) noexcept;

// The device-name part of the rule alone: the text before the first dot is a device name.
bool is_windows_device_name(std::string_view name) noexcept;

}  // namespace olvex::utils
