#pragma once
// XDG desktop entries: the value escapes of the format, and the launcher's own entry as the
// handler of its URL schemes ("x-scheme-handler/<scheme>"), made the default in the user's
// mimeapps.list where no other program holds that default.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace olvex::platform {

// A string value: backslash, line feed, tab and carriage return escaped, other control
// characters dropped, a leading space written "\s".
std::string desktop_entry_value(std::string_view text);

// One Exec argument, quoted: inside the quotes ", `, $ and \ take a backslash, and a field
// code's "%" is doubled. The whole Exec line is then written as a value (desktop_entry_value).
std::string desktop_entry_exec_argument(std::string_view argument);

// The same argument left unquoted (its "%" still doubled) when it holds no character the
// format reserves: some readers of the entries, xdg-open's own, take no quotes.
std::string desktop_entry_exec_word(std::string_view argument);

struct SchemeHandlerEntry {
  // Names the file: "<identifier>.desktop".
  std::string identifier;
  std::string name;
  std::filesystem::path executable;
  // Empty: no Icon line.
  std::filesystem::path icon;
  std::vector<std::string> schemes;

  std::string file_name() const { return identifier + ".desktop"; }
};

// A hidden (NoDisplay) application entry that runs the executable with the link (%u), for the
// schemes' "x-scheme-handler/" types.
std::string scheme_handler_entry_text(const SchemeHandlerEntry& entry);

struct MimeDefaults {
  std::string text;
  bool changed = false;
  // The types whose default names another program's entry, left as they are.
  std::vector<std::string> held_by_others;
};

// `current` (a mimeapps.list, possibly empty) with `entry_file` the default of each type in
// the [Default Applications] group that has no default yet; every other line as it was. A type
// whose default already names `entry_file` first, or another entry, is left alone.
MimeDefaults with_default_handlers(std::string_view current, const std::vector<std::string>& mime_types,
                                   std::string_view entry_file);

struct SchemeHandlerRegistration {
  bool entry_written = false;
  bool defaults_written = false;
  std::vector<std::string> held_by_others;
};

// Writes the entry to "<data_home>/applications/" and the defaults to
// "<config_home>/mimeapps.list", each through the atomic writer and only when its bytes
// change.
utils::Result<SchemeHandlerRegistration, std::string> register_scheme_handler(const std::filesystem::path& data_home,
                                                                             const std::filesystem::path& config_home,
                                                                             const SchemeHandlerEntry& entry);

}  // namespace olvex::platform
