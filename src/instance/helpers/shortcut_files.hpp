#pragma once
// The texts of a launch shortcut: the name it goes by on the Desktop, the deep link that
// launches the instance, and the shortcut file itself, an XDG desktop entry on Linux and an
// Internet Shortcut on Windows.

#include <filesystem>
#include <string>
#include <string_view>

#include "instance/models/instance.hpp"

namespace olvex::instance::helpers {

// The display name when it is not blank (white space only), else the folder name.
const std::string& instance_label(const Instance& instance);

// The instance's label (its display name when that is not blank, else its folder name) made a
// safe file name: no / ? < > \ : * | or double quote, no C0 or C1 control character, not only
// dots, no device name, no trailing dot or space, at most 255 bytes of UTF-8. When nothing but
// white space is left, the folder name as it is.
std::string shortcut_file_label(const Instance& instance);

// "olvex://launch?id=" and the id, form-encoded with "%20" for a space.
std::string launch_link(std::string_view instance_id);

// "[InternetShortcut]", "URL=", "IconFile=", "IconIndex=0", each line ended by a line feed.
std::string internet_shortcut_text(std::string_view link, const std::filesystem::path& icon);

// A desktop entry of type Application that runs `executable` with the link; the name and the
// paths are escaped as the desktop entry format asks (Exec arguments quoted, "%" doubled).
std::string desktop_entry_text(std::string_view name, const std::filesystem::path& executable, std::string_view link,
                               const std::filesystem::path& icon);

}  // namespace olvex::instance::helpers
