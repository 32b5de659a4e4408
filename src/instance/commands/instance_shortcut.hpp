#pragma once
// How an instance looks outside the launcher: a launch shortcut on the Desktop, whose icon is
// the instance's own picture with the launcher's badge in its corner, and the custom picture
// the user gives an instance.
//
// On Linux the shortcut is an executable XDG desktop entry "<Desktop>/<name>.desktop" that runs
// the launcher with the "olvex://launch?id=..." link, its icon the made picture as "icon.png"
// in the version folder (or the launcher's own icon). With the Windows profile it is the
// Internet Shortcut "<name>.url" with "icon.ico", as the launcher's Windows builds write it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "instance/models/instance_map.hpp"
#include "platform/platform_profile.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/path_helpers.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::commands {

// What the shortcut asks of the system, so tests can stand in for each part.
struct ShortcutSystem {
  platform::PlatformProfile profile = platform::current_profile();
  // The Desktop folder; nothing when there is none.
  std::function<std::optional<std::filesystem::path>()> desktop_folder;
  // The resource folder (the badge and the default icon) and the application data folder.
  const utils::AppDirectories* directories = nullptr;
  // Whether resources are looked for in the data folder; none: this build's own answer.
  std::optional<bool> portable;
  std::filesystem::path executable;
  // The bytes of an embedded page asset by the path the pages use for it.
  std::function<std::optional<std::string>(std::string_view path)> page_asset;
};

// The running launcher's.
ShortcutSystem shortcut_system(const shell::AppHandle& app);

// Holds the instance map's lock throughout. "INSTANCE_NOT_FOUND_BY_ID" for an unknown id or a
// poisoned lock; "SHORTCUT_CREATION_FAILED" when there is no Desktop folder, the default icon
// cannot be copied or the shortcut cannot be written. A picture that cannot be made is no
// failure: the default icon serves. `icon_src` is "custom" or the path of a page asset.
utils::Result<void, utils::OlvexError> create_launch_desktop_shortcut(ManagedInstanceMap& instances,
                                                                      std::string_view instance_id,
                                                                      std::string_view icon_src,
                                                                      const ShortcutSystem& system,
                                                                      utils::FileOps& ops = utils::system_file_ops());

// Copies the file, whatever it holds, to "icon" in the version folder (replacing the earlier
// one as a whole). "INSTANCE_NOT_FOUND_BY_ID", the poisoned-lock text, "FILE_NOT_FOUND_ERROR"
// when the source is not a file, else the system's text of a failed copy.
utils::Result<void, utils::OlvexError> add_custom_instance_icon(ManagedInstanceMap& instances,
                                                                std::string_view instance_id,
                                                                const std::filesystem::path& source,
                                                                utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::commands
