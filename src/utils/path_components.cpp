#include "utils/path_components.hpp"

#include <cctype>

namespace olvex::utils {
namespace {

bool is_windows_separator(char c) { return c == '/' || c == '\\'; }

bool is_verbatim(std::string_view path) {
  return path.size() >= 4 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\';
}

// "C:" or "\\?\C:" with the letter upper-cased; every other prefix with its separators as "\"
// unless it is verbatim, whose text is taken as written.
std::string normalised_prefix(std::string_view prefix) {
  std::string text(prefix);
  const bool verbatim = is_verbatim(prefix);
  if (!verbatim) {
    for (char& c : text) {
      if (c == '/') c = '\\';
    }
  }
  const std::size_t drive = verbatim ? 4 : 0;
  if (text.size() == drive + 2 && text[drive + 1] == ':') {
    text[drive] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[drive])));
  }
  return text;
}

// UNC shares and devices are rooted by their prefix alone; a drive ("C:x" is relative to the
// drive's current folder) and the verbatim forms are not.
bool prefix_implies_root(std::string_view prefix) {
  if (prefix.size() < 2 || !is_windows_separator(prefix[0]) || !is_windows_separator(prefix[1])) return false;
  return !is_verbatim(prefix);
}

}  // namespace

std::size_t windows_path_prefix_length(std::string_view path) noexcept {
  const auto component_end = [&](std::size_t from) {
    std::size_t i = from;
    while (i < path.size() && !is_windows_separator(path[i])) ++i;
    return i;
  };
  const auto drive_at = [&](std::size_t i) {
    return i + 1 < path.size() && std::isalpha(static_cast<unsigned char>(path[i])) && path[i + 1] == ':';
  };
  if (path.size() >= 4 && is_windows_separator(path[0]) && is_windows_separator(path[1]) &&
      (path[2] == '?' || path[2] == '.') && is_windows_separator(path[3])) {
    if (path[2] == '.') return component_end(4);
    if (path.substr(4, 4) == "UNC\\" || path.substr(4, 4) == "UNC/") {
      const std::size_t server = component_end(8);
      return server < path.size() ? component_end(server + 1) : server;
    }
    if (drive_at(4)) return 6;
    return component_end(4);
  }
  if (path.size() >= 2 && is_windows_separator(path[0]) && is_windows_separator(path[1])) {
    const std::size_t server = component_end(2);
    if (server == 2) return 0;
    return server < path.size() ? component_end(server + 1) : server;
  }
  if (drive_at(0)) return 2;
  return 0;
}

std::vector<std::string> posix_path_components(std::string_view path) {
  std::vector<std::string> components;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') components.emplace_back("/");
  bool first = true;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const std::size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    const std::string_view name = path.substr(start, i - start);
    if (name.empty()) continue;
    const bool leading_dot = first && start == 0;
    first = false;
    if (name == "." && !leading_dot) continue;
    components.emplace_back(name);
  }
  return components;
}

std::vector<std::string> windows_path_components(std::string_view path) {
  std::vector<std::string> components;
  const std::size_t prefix = windows_path_prefix_length(path);
  const bool verbatim = is_verbatim(path);
  const auto separates = [verbatim](char c) { return verbatim ? c == '\\' : is_windows_separator(c); };
  if (prefix > 0) components.push_back(normalised_prefix(path.substr(0, prefix)));
  std::size_t i = prefix;
  const bool physical_root = i < path.size() && separates(path[i]);
  if (physical_root || (prefix > 0 && prefix_implies_root(path.substr(0, prefix)))) components.emplace_back("\\");
  const bool relative = prefix == 0 && !physical_root;
  bool first = true;
  while (i < path.size()) {
    while (i < path.size() && separates(path[i])) ++i;
    const std::size_t start = i;
    while (i < path.size() && !separates(path[i])) ++i;
    const std::string_view name = path.substr(start, i - start);
    if (name.empty()) continue;
    const bool leading_dot = first && relative && start == 0;
    first = false;
    if (name == "." && !verbatim && !leading_dot) continue;
    components.emplace_back(name);
  }
  return components;
}

bool same_posix_path(std::string_view a, std::string_view b) {
  return posix_path_components(a) == posix_path_components(b);
}

bool same_windows_path(std::string_view a, std::string_view b) {
  return windows_path_components(a) == windows_path_components(b);
}

}  // namespace olvex::utils
