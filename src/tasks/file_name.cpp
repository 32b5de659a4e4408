#include "tasks/file_name.hpp"

#include <cctype>

#include "utils/utf8_lossy.hpp"

namespace olvex::tasks {
namespace {

bool is_separator(char c) noexcept { return c == '\\' || c == '/'; }

// Drops a drive ("C:") or a UNC / device prefix ("\\server\share", "\\?\C:"), which name no file.
std::string_view without_prefix(std::string_view path) {
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return path.substr(2);
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    std::string_view rest = path.substr(2);
    if (rest.starts_with("?\\") || rest.starts_with(".\\")) {
      rest.remove_prefix(2);
      if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') return rest.substr(2);
      if (rest.starts_with("UNC\\")) rest.remove_prefix(4);
    }
    // Server and share belong to the prefix.
    for (int part = 0; part < 2; ++part) {
      const std::size_t end = rest.find_first_of("\\/");
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return rest;
  }
  return path;
}

}  // namespace

std::optional<std::string> file_name_or_stem(std::string_view path, bool keep_extension) {
  std::string_view rest = without_prefix(path);
  // The last component that is neither empty nor ".", looked for from the end: a group's
  // thousands of destinations are long paths whose name is their last few bytes.
  std::string_view last;
  for (std::size_t end = rest.size(); end > 0 && last.empty();) {
    std::size_t start = end;
    while (start > 0 && !is_separator(rest[start - 1])) --start;
    const std::string_view component = rest.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    end = start == 0 ? 0 : start - 1;
  }
  if (last.empty() || last == "..") return std::nullopt;
  if (!utils::is_valid_utf8(last)) return std::nullopt;
  if (keep_extension) return std::string(last);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

}  // namespace olvex::tasks
