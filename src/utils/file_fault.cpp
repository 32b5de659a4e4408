#include "utils/file_fault.hpp"

#include <cerrno>
#include <string_view>
#include <vector>

#include "utils/debug_quote.hpp"
#include "utils/json_escape.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::utils {
namespace {

constexpr std::string_view kExtendedLengthPrefix = "\\\\?\\";
constexpr std::string_view kUpdateWorkDir = ".olvex-update";

bool is_separator(char c) { return c == '/' || c == '\\'; }

struct Component {
  enum class Type { Prefix, RootDir, Normal } type;
  std::string_view text;
  std::size_t end;  // offset just past the component in the path text
};

// Splits a path into its components with both separators. An extended-length prefix is a
// component of its own, so a prefixed path never lies under an unprefixed root (a component
// comparison sees them as different paths). Repeated separators and "." components after
// the first are skipped.
std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t pos = 0;
  if (path.starts_with(kExtendedLengthPrefix)) {
    out.push_back({Component::Type::Prefix, kExtendedLengthPrefix, kExtendedLengthPrefix.size()});
    pos = kExtendedLengthPrefix.size();
  } else if (!path.empty() && is_separator(path.front())) {
    out.push_back({Component::Type::RootDir, "/", 1});
    pos = 1;
  }
  while (pos < path.size()) {
    if (is_separator(path[pos])) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < path.size() && !is_separator(path[pos])) ++pos;
    const std::string_view text = path.substr(start, pos - start);
    if (text == "." && !out.empty()) continue;
    out.push_back({Component::Type::Normal, text, pos});
  }
  return out;
}

bool same_component(const Component& a, const Component& b) {
  return a.type == b.type && a.text == b.text;
}

std::string with_backslashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// The part of `path` after the leading components that match `root`, or nothing when `root`
// is not a leading part of `path`.
std::optional<std::string> relative_to_root(std::string_view path, std::string_view root) {
  const auto path_parts = components(path);
  const auto root_parts = components(root);
  if (root_parts.size() > path_parts.size()) return std::nullopt;
  for (std::size_t i = 0; i < root_parts.size(); ++i) {
    if (!same_component(path_parts[i], root_parts[i])) return std::nullopt;
  }
  if (root_parts.size() == path_parts.size()) return std::string();
  std::size_t begin = root_parts.empty() ? 0 : path_parts[root_parts.size() - 1].end;
  while (begin < path.size() && is_separator(path[begin])) ++begin;
  std::size_t end = path.size();
  while (end > begin && is_separator(path[end - 1])) --end;
  return with_backslashes(path.substr(begin, end - begin));
}

std::optional<std::string> from_update_work_dir(std::string_view path) {
  const auto parts = components(path);
  std::size_t first = 0;
  while (first < parts.size() &&
         !(parts[first].type == Component::Type::Normal && parts[first].text == kUpdateWorkDir)) {
    ++first;
  }
  if (first == parts.size()) return std::nullopt;
  std::string out;
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (i != first) out.push_back('\\');
    out.append(parts[i].text);
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace

std::optional<FileFaultKind> file_fault_kind_for_windows_code(std::uint32_t code) noexcept {
  using enum FileFaultKind;
  switch (code) {
    case 225:    // ERROR_VIRUS_INFECTED
    case 226:    // ERROR_VIRUS_DELETED
      return Antivirus;
    case 2:      // ERROR_FILE_NOT_FOUND
    case 3:      // ERROR_PATH_NOT_FOUND
    case 15:     // ERROR_INVALID_DRIVE
    case 53:     // ERROR_BAD_NETPATH
    case 67:     // ERROR_BAD_NET_NAME
      return Missing;
    case 5:      // ERROR_ACCESS_DENIED
    case 32:     // ERROR_SHARING_VIOLATION
    case 33:     // ERROR_LOCK_VIOLATION
    case 19:     // ERROR_WRITE_PROTECT
    case 170:    // ERROR_BUSY
    case 10013:  // WSAEACCES
      return Inaccessible;
    case 39:     // ERROR_HANDLE_DISK_FULL
    case 112:    // ERROR_DISK_FULL
    case 1295:   // ERROR_DISK_QUOTA_EXCEEDED
    case 10069:  // WSAEDQUOT
      return DiskFull;
    case 87:     // ERROR_INVALID_PARAMETER
    case 131:    // ERROR_NEGATIVE_SEEK
    case 10022:  // WSAEINVAL
      return std::nullopt;
    default:
      return Other;
  }
}

std::optional<FileFaultKind> file_fault_kind_for_errno(int code) noexcept {
  using enum FileFaultKind;
  switch (code) {
    // A missing file and a path through something that is not a directory are both "path
    // not found" to the user.
    case ENOENT:
    case ENOTDIR:
      return Missing;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return Inaccessible;
    case ENOSPC:
    case EDQUOT:
      return DiskFull;
    case EINVAL:
      return std::nullopt;
    default:
      return Other;
  }
}

FileFaultKind file_fault_kind_for_io_kind(IoErrorKind kind) noexcept {
  switch (kind) {
    case IoErrorKind::NotFound:
      return FileFaultKind::Missing;
    case IoErrorKind::PermissionDenied:
    case IoErrorKind::ReadOnlyFilesystem:
    case IoErrorKind::ResourceBusy:
    case IoErrorKind::ExecutableFileBusy:
      return FileFaultKind::Inaccessible;
    case IoErrorKind::StorageFull:
    case IoErrorKind::FilesystemQuotaExceeded:
      return FileFaultKind::DiskFull;
    default:
      return FileFaultKind::Other;
  }
}

IoError wrap_file_fault(IoError error, const std::filesystem::path& path,
                        const std::optional<std::filesystem::path>& root) {
  if (const FileFault* existing = error.file_fault()) {
    FileFault fault = *existing;
    if (!fault.root && root) fault.root = *root;
    return IoError::with_file_fault(error.kind(), std::move(fault));
  }
  if (error.kind() == IoErrorKind::InvalidInput || error.kind() == IoErrorKind::InvalidData) {
    return error;
  }
  FileFaultKind kind = file_fault_kind_for_io_kind(error.kind());
  if (const auto code = error.raw_os_error()) {
    const auto by_code = file_fault_kind_for_errno(*code);
    // An errno that counts as invalid input has that kind too and returned above; an error
    // built with a mismatching kind still gets a fault rather than slipping through.
    kind = by_code.value_or(FileFaultKind::Other);
  }
  FileFault fault{kind, path, root, error.to_string()};
  return IoError::with_file_fault(error.kind(), std::move(fault));
}

std::string file_fault_file_text(const FileFault& fault) {
  const std::string path = path_text(fault.path);
  if (fault.root) {
    if (auto relative = relative_to_root(path, path_text(*fault.root))) return *relative;
  }
  if (auto from_work_dir = from_update_work_dir(path)) return *from_work_dir;
  if (path.starts_with(kExtendedLengthPrefix)) return path.substr(kExtendedLengthPrefix.size());
  return path;
}

std::string file_fault_text(const FileFault& fault) {
  std::string out(code_text(fault.kind));
  out.append(":{\"file\":");
  append_json_string(out, file_fault_file_text(fault));
  out.append(",\"detail\":");
  append_json_string(out, fault.detail);
  out.push_back('}');
  return out;
}

std::string debug_form(const FileFault& fault) {
  std::string out = "FileFault { kind: ";
  out.append(variant_name(fault.kind));
  out.append(", path: ");
  append_debug_quoted(out, fault.path.native());
  out.append(", root: ");
  if (fault.root) {
    out.append("Some(");
    append_debug_quoted(out, fault.root->native());
    out.push_back(')');
  } else {
    out.append("None");
  }
  out.append(", detail: ");
  append_debug_quoted(out, fault.detail);
  out.append(" }");
  return out;
}

}  // namespace olvex::utils
