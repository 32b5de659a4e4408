#include "platform/desktop_folder.hpp"

#include <system_error>

namespace olvex::platform {

namespace fs = std::filesystem;

std::optional<fs::path> desktop_folder(const Environment& env, const std::optional<fs::path>& home) {
  std::optional<fs::path> folder;
  if (auto value = env.get("XDG_DESKTOP_DIR"); value && !value->empty() && fs::path(*value).is_absolute()) {
    folder = fs::path(*value);
  } else if (home && home->is_absolute()) {
    folder = *home / "Desktop";
  }
  std::error_code ec;
  if (!folder || !fs::is_directory(*folder, ec)) return std::nullopt;
  return folder;
}

}  // namespace olvex::platform
