#pragma once
// The small commands the pages use for system facts and simple file work, and the shared
// operations behind them: the memory suggestion, the interface-language guess, the identifier
// check and the file-name helper.
//
//   check_service_availability  url             spawned  milliseconds to the response head
//   retrieve_memory_info        -               in call  {"total", "used", "suggestedMaxAlloc"}
//   extract_filename            pathStr, withExt in call the final name, with or without extension
//   delete_file                 path            in call  null, or the system's error text
//   delete_directory            path            in call  null, or the system's error text
//   retrieve_truetype_font_list -               in call  the installed font names
//   show_message_notification   message         in call  null; opens the tray pop-up

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_resources.hpp"
#include "utils/codec/declare.hpp"
#include "utils/result.hpp"
#include "launcher_config/general_config.hpp"

namespace olvex::platform {
class FontCatalog;
class Environment;
}  // namespace olvex::platform

namespace olvex::runtime {
class Clock;
}

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::lib {

// The memory figures live with the system's resources, where the launch reads them too.
using platform::kMemoryInfoFailure;
using platform::memory_info_from;
using platform::MemoryInfo;
using platform::retrieve_memory_info_inner;
using platform::suggested_max_alloc;

// The final component of a path by Windows rules (both slashes separate, a drive or UNC
// prefix is no name, "." components and trailing separators are ignored); "" when there is
// none or the path ends in "..". Without the extension: up to the last ".", unless that dot is
// the name's only one and its first character.
std::string extract_filename(std::string_view path, bool with_ext);

// The interface-language guess is the configuration's own.
using launcher_config::detect_system_language;
using launcher_config::language_for_tag;

// Not empty, and only ASCII letters, digits, "-" and "_".
bool is_simple_identifier(std::string_view text) noexcept;

// Remove one file (never a directory) / a directory with everything in it; the failure is the
// system's text, such as "No such file or directory (os error 2)".
utils::Result<void, std::string> delete_file(const std::filesystem::path& path);
utils::Result<void, std::string> delete_directory(const std::filesystem::path& path);

// Where the commands read the system; tests give their own.
struct UtilitySources {
  std::function<utils::Result<platform::MemoryStatus, std::string>()> memory_status;
  std::shared_ptr<const platform::FontCatalog> fonts;
  // Null: the real monotonic clock.
  const runtime::Clock* clock = nullptr;
};
UtilitySources system_utility_sources();

// Registers the seven commands above.
void register_utility_commands(shell::CommandRegistry& commands, UtilitySources sources = system_utility_sources());

}  // namespace olvex::lib
