#include "platform/os_info.hpp"

#include <optional>

#include <sys/utsname.h>

#include "utils/atomic_file.hpp"
#include "utils/blank_text.hpp"

namespace olvex::platform {
namespace {

// A value as a shell would read it: one pair of quotes, backslash escapes inside double
// quotes (and in bare words).
std::optional<std::string> unquote(std::string_view value) {
  if (value.empty()) return std::string();
  const char quote = value.front();
  if (quote == '\'' || quote == '"') {
    if (value.size() < 2 || value.back() != quote) return std::nullopt;
    value = value.substr(1, value.size() - 2);
    if (quote == '\'') return std::string(value);
  }
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out.push_back(value[i]);
  }
  return out;
}

OsInfo combine(const std::map<std::string, std::string, std::less<>>& fields) {
  OsInfo info;
  const auto field = [&](std::string_view key) -> std::string {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  };
  info.name = field("NAME");
  if (info.name.empty()) info.name = "Linux";
  info.pretty_name = field("PRETTY_NAME");
  if (info.pretty_name.empty()) info.pretty_name = info.name;
  info.version_id = field("VERSION_ID");
  utsname uts{};
  if (::uname(&uts) == 0) {
    info.kernel_release = uts.release;
    info.machine = uts.machine;
  }
  return info;
}

}  // namespace

std::string OsInfo::version_text() const {
  std::string text;
  std::size_t i = 0;
  while (i < kernel_release.size()) {
    const std::size_t start = i;
    while (i < kernel_release.size() && kernel_release[i] >= '0' && kernel_release[i] <= '9') ++i;
    if (i == start) break;
    if (!text.empty()) text.push_back('.');
    text.append(kernel_release, start, i - start);
    if (i >= kernel_release.size() || kernel_release[i] != '.') break;
    ++i;
  }
  return text.empty() ? std::string("Unknown") : text;
}

std::map<std::string, std::string, std::less<>> parse_os_release(std::string_view text) {
  std::map<std::string, std::string, std::less<>> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Cut at the line feed, so only spaces, tabs and a carriage return stand around it.
    const std::string_view line = utils::trim(text.substr(start, end - start), utils::kLineBlanks);
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    auto value = unquote(line.substr(eq + 1));
    if (value) fields[std::string(line.substr(0, eq))] = std::move(*value);
  }
  return fields;
}

OsInfo read_os_info() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto text = utils::read_file(path)) return combine(parse_os_release(*text));
  }
  return combine({});
}

OsInfo read_os_info(const std::filesystem::path& os_release) {
  const auto text = utils::read_file(os_release);
  return combine(text ? parse_os_release(*text) : std::map<std::string, std::string, std::less<>>{});
}

}  // namespace olvex::platform
