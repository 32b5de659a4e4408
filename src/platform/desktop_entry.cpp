#include "platform/desktop_entry.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>

#include "utils/atomic_file.hpp"
#include "utils/blank_text.hpp"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultsGroup = "[Default Applications]";
// The user's list of default programs holds a line per type they chose: a few kilobytes. One
// larger than this is not read, nor written over.
constexpr std::uintmax_t kMaxMimeAppsListBytes = 1024 * 1024;

// Linux gives up a path look-up after 40 links; a longer chain names no list a program reads.
constexpr int kMostListLinks = 40;

struct Line {
  std::string_view text;  // without its line feed
  bool ended = false;     // followed by a line feed
};

std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back({text, false});
      break;
    }
    lines.push_back({text.substr(0, end), true});
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_group_header(std::string_view line) {
  const std::string_view trimmed = utils::trim(line);
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// The first entry a "type=entry;entry;" line names, or "" for an empty list.
std::string_view first_entry(std::string_view value) {
  value = utils::trim(value);
  while (!value.empty() && value.front() == ';') value = utils::trim(value.substr(1));
  return utils::trim(value.substr(0, value.find(';')));
}

utils::Result<bool, std::string> write_if_changed(const fs::path& path, std::string_view bytes) {
  if (utils::file_holds(path, bytes)) return false;
  if (auto made = utils::create_dir_all(path.parent_path()); !made) {
    return utils::fail("cannot create " + path.parent_path().string() + ": " + made.error().to_string());
  }
  if (auto written = utils::write_file_atomically(path, bytes); !written) {
    return utils::fail("cannot write " + path.string() + ": " + written.error().to_string());
  }
  return true;
}

// Where the list's bytes go. Dotfile managers keep the list as a link into their own folder,
// and a rename over the link would put a plain file in its place: the file behind the links is
// written instead, the links kept. A link to nothing yet is written where it leads only inside a
// folder that exists; no folder is made for it.
utils::Result<fs::path, std::string> list_file_behind(const fs::path& list) {
  fs::path at = list;
  for (int links = 0; links <= kMostListLinks; ++links) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    if (!fs::is_symlink(status)) {
      if (links > 0 && status.type() == fs::file_type::not_found && !fs::is_directory(at.parent_path(), ec)) {
        return utils::fail(list.string() + " links to " + at.string() + ", whose folder does not exist");
      }
      return at;
    }
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) return utils::fail("cannot read the link " + at.string() + ": " + ec.message());
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return utils::fail(list.string() + " leads through more than " + std::to_string(kMostListLinks) + " links");
}

}  // namespace

std::string desktop_entry_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    }
  }
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

std::string desktop_entry_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string desktop_entry_exec_word(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  if (argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos) {
    return desktop_entry_exec_argument(argument);
  }
  std::string word;
  for (char c : argument) {
    if (c == '%') word += '%';
    word += c;
  }
  return word;
}

std::string scheme_handler_entry_text(const SchemeHandlerEntry& entry) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + desktop_entry_value(entry.name) + "\n";
  text += "Exec=" + desktop_entry_value(desktop_entry_exec_word(entry.executable.string()) + " %u") + "\n";
  if (!entry.icon.empty()) text += "Icon=" + desktop_entry_value(entry.icon.string()) + "\n";
  text += "Terminal=false\n";
  // Only a handler of links: menus and launchers do not list it.
  text += "NoDisplay=true\n";
  text += "MimeType=";
  for (const std::string& scheme : entry.schemes) text += desktop_entry_value("x-scheme-handler/" + scheme) + ";";
  text += "\n";
  return text;
}

MimeDefaults with_default_handlers(std::string_view current, const std::vector<std::string>& mime_types,
                                   std::string_view entry_file) {
  const std::vector<Line> lines = lines_of(current);
  // Per type: the line that sets it (in any [Default Applications] group), if any.
  std::vector<std::optional<std::size_t>> setting(mime_types.size());
  std::optional<std::size_t> group;  // the first group's header
  std::optional<std::size_t> group_end;  // the line after its last key line
  bool in_defaults = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i].text;
    if (is_group_header(line)) {
      in_defaults = utils::trim(line) == kDefaultsGroup;
      if (in_defaults && !group) {
        group = i;
        group_end = i + 1;
      }
      continue;
    }
    if (!in_defaults) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (group && *group_end == i) group_end = i + 1;
    const std::string_view key = utils::trim(line.substr(0, equals));
    for (std::size_t t = 0; t < mime_types.size(); ++t) {
      if (key == mime_types[t] && !setting[t]) setting[t] = i;
    }
  }

  MimeDefaults out;
  std::vector<std::string> replaced(lines.size());
  std::vector<bool> is_replaced(lines.size(), false);
  std::string added;
  for (std::size_t t = 0; t < mime_types.size(); ++t) {
    const std::string line = mime_types[t] + "=" + std::string(entry_file) + ";";
    if (!setting[t]) {
      added += line + "\n";
      continue;
    }
    const std::string_view text = lines[*setting[t]].text;
    const std::string_view owner = first_entry(text.substr(text.find('=') + 1));
    if (owner == entry_file) continue;
    if (!owner.empty()) {
      out.held_by_others.push_back(mime_types[t]);
      continue;
    }
    // Set, to nothing: taken as unset.
    replaced[*setting[t]] = line;
    is_replaced[*setting[t]] = true;
  }
  out.changed = !added.empty() || std::find(is_replaced.begin(), is_replaced.end(), true) != is_replaced.end();
  if (!out.changed) {
    out.text = std::string(current);
    return out;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (group_end && i == *group_end && !added.empty()) {
      out.text += added;
      added.clear();
    }
    out.text += is_replaced[i] ? std::string_view(replaced[i]) : lines[i].text;
    // A last line without its line feed gets one when something follows it.
    if (lines[i].ended || i + 1 < lines.size() || !added.empty()) out.text += '\n';
  }
  if (!added.empty()) {
    if (group_end) {
      out.text += added;
    } else {
      if (!out.text.empty() && !out.text.ends_with("\n\n")) out.text += '\n';
      out.text += std::string(kDefaultsGroup) + "\n" + added;
    }
  }
  return out;
}

utils::Result<SchemeHandlerRegistration, std::string> register_scheme_handler(const fs::path& data_home,
                                                                             const fs::path& config_home,
                                                                             const SchemeHandlerEntry& entry) {
  SchemeHandlerRegistration done;
  OLVEX_TRY(done.entry_written, write_if_changed(data_home / "applications" / entry.file_name(),
                                                 scheme_handler_entry_text(entry)));

  const fs::path list = config_home / "mimeapps.list";
  std::string current;
  std::error_code ec;
  if (const std::uintmax_t size = fs::file_size(list, ec); !ec && size > kMaxMimeAppsListBytes) {
    return utils::fail(list.string() + " is larger than 1 MiB; left as it is");
  }
  if (auto read = utils::read_file(list)) {
    current = std::move(read).value();
  } else if (read.error().kind() != utils::IoErrorKind::NotFound) {
    // A list that cannot be read is not written over: its other lines would be lost.
    return utils::fail("cannot read " + list.string() + ": " + read.error().to_string());
  }
  std::vector<std::string> types;
  for (const std::string& scheme : entry.schemes) types.push_back("x-scheme-handler/" + scheme);
  MimeDefaults defaults = with_default_handlers(current, types, entry.file_name());
  done.held_by_others = std::move(defaults.held_by_others);
  if (!defaults.changed) return done;
  OLVEX_TRY(const fs::path behind, list_file_behind(list));
  OLVEX_TRY(done.defaults_written, write_if_changed(behind, defaults.text));
  return done;
}

}  // namespace olvex::platform
