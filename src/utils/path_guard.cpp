#include "utils/path_guard.hpp"

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include <sys/stat.h>

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;

PathGuardError refuse(PathFault fault, std::string_view name, std::string detail = {}) {
  return PathGuardError{fault, std::string(name), std::move(detail)};
}

bool is_device_name(std::string_view component) {
  static constexpr std::array<std::string_view, 22> kDevices = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  const std::string_view stem = component.substr(0, component.find('.'));
  if (stem.size() < 3 || stem.size() > 4) return false;
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::string_view device : kDevices) {
    if (upper == device) return true;
  }
  return false;
}

// The rules for one component of a path whose characters have already been checked.
std::optional<PathFault> component_fault(std::string_view component) {
  if (component.empty()) return PathFault::empty;
  if (component == "." || component == ".." || component == " ") return PathFault::dot_component;
  if (component.back() == '.' || component.back() == ' ') return PathFault::trailing_dot_or_space;
  if (is_device_name(component)) return PathFault::device_name;
  return std::nullopt;
}

std::optional<PathFault> text_fault(std::string_view text) {
  if (text.empty()) return PathFault::empty;
  for (char c : text) {
    if (c == '\0' || c == ':' || c == '\\') return PathFault::forbidden_character;
  }
  if (text.front() == '/') return PathFault::absolute;
  return std::nullopt;
}

// Whether `inner` is `outer` or lies below it; both are canonical.
bool lies_within(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace

std::string olvex_message(const PathGuardError& error) {
  std::string text = "unsafe relative path: " + error.name;
  if (!error.detail.empty()) text += " (" + error.detail + ")";
  return text;
}

Result<void, PathGuardError> check_path_component(std::string_view name) {
  if (auto fault = text_fault(name)) return fail(refuse(*fault, name));
  if (name.find('/') != std::string_view::npos) return fail(refuse(PathFault::separator, name));
  if (auto fault = component_fault(name)) return fail(refuse(*fault, name));
  return ok;
}

Result<void, PathGuardError> check_relative_path(std::string_view relative) {
  if (auto fault = text_fault(relative)) return fail(refuse(*fault, relative));
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view component = relative.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (auto fault = component_fault(component)) return fail(refuse(*fault, relative));
    if (slash == std::string_view::npos) return ok;
    start = slash + 1;
  }
}

namespace {

// What a batch has already seen of the disk; none for a single path.
struct SeenOnDisk {
  RootJoiner::Seen& plain;
  RootJoiner::Seen& missing;
};

// The joined text of a relative path found under the root, each existing component looked at once.
Result<std::string, PathGuardError> checked_join_text(const fs::path& root, std::string_view relative,
                                                      SeenOnDisk* seen = nullptr) {
  OLVEX_CHECK(check_relative_path(relative));
  // The text "/" would make of the two (a separator unless the root is empty or ends in one),
  // made into a path once: a path object splits its text into components as it is made.
  std::string text;
  text.reserve(root.native().size() + 1 + relative.size());
  text = root.native();
  if (!text.empty() && text.back() != '/') text.push_back('/');
  const std::size_t first = text.size();
  text.append(relative);

  // The root is resolved only when a link needs judging: most paths meet none, and resolving
  // walks every component of the root.
  std::error_code ec;
  std::optional<fs::path> canonical_root;

  // The checked text has no empty, "." or ".." component: each prefix that ends at a separator
  // of the relative part, or at its end, is one more component, looked at in place.
  for (std::size_t end = first; end != std::string::npos;) {
    end = text.find('/', end + 1);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    const std::string_view prefix(text.data(), stop);
    const bool folder = stop < text.size();
    if (seen != nullptr) {
      if (seen->missing.contains(prefix)) break;
      if (seen->plain.contains(prefix)) continue;
    }
    struct stat info {};
    if (stop < text.size()) text[stop] = '\0';
    const int status = ::lstat(text.c_str(), &info);
    const int error = errno;
    if (stop < text.size()) text[stop] = '/';
    if (status != 0) {
      if (error == ENOENT || error == ENOTDIR) {  // nothing further exists to follow
        if (seen != nullptr && folder) seen->missing.emplace(prefix);
        break;
      }
      return fail(refuse(PathFault::unreadable, relative, std::error_code(error, std::generic_category()).message()));
    }
    if (!S_ISLNK(info.st_mode)) {
      if (seen != nullptr && folder) seen->plain.emplace(prefix);
      continue;
    }
    // A link whose target cannot be resolved is refused too: creating through it would
    // land wherever it points.
    if (!canonical_root) {
      canonical_root = fs::weakly_canonical(root, ec);
      if (ec) return fail(refuse(PathFault::unreadable, relative, ec.message()));
    }
    const fs::path target = fs::canonical(fs::path(text.substr(0, stop)), ec);
    if (ec || !lies_within(*canonical_root, target)) {
      return fail(refuse(PathFault::leaves_root, relative));
    }
  }
  return text;
}

}  // namespace

Result<fs::path, PathGuardError> join_under_root(const fs::path& root, std::string_view relative) {
  auto text = checked_join_text(root, relative);
  if (!text) return fail(std::move(text).error());
  return fs::path(std::move(*text));
}

Result<void, PathGuardError> check_under_root(const fs::path& root, std::string_view relative) {
  OLVEX_CHECK(checked_join_text(root, relative));
  return ok;
}

RootJoiner::RootJoiner(fs::path root) : root_(std::move(root)) {}

Result<fs::path, PathGuardError> RootJoiner::join(std::string_view relative) {
  SeenOnDisk seen{plain_, missing_};
  auto text = checked_join_text(root_, relative, &seen);
  if (!text) return fail(std::move(text).error());
  return fs::path(std::move(*text));
}

Result<void, PathGuardError> RootJoiner::check(std::string_view relative) {
  SeenOnDisk seen{plain_, missing_};
  OLVEX_CHECK(checked_join_text(root_, relative, &seen));
  return ok;
}

Result<std::string, std::string> sanitize_pack_path(std::string_view format, std::string_view text) {
  if (!check_relative_path(text)) {
    return fail(std::string(format) + ": unsafe relative path: " + std::string(text));
  }
  return std::string(text);
}

Result<std::string, std::string> sanitize_file_name(std::string_view text) {
  return sanitize_pack_path(kMultiMcFormat, text);
}

}  // namespace olvex::utils
