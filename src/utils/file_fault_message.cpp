#include "utils/file_fault_message.hpp"

#include <cerrno>
#include <charconv>

namespace olvex::utils {
namespace {

constexpr std::string_view kMarker = "(os error ";

std::optional<FileFaultKind> windows_kind(std::int32_t code) noexcept {
  using enum FileFaultKind;
  switch (code) {
    case 225:  // ERROR_VIRUS_INFECTED
    case 226:  // ERROR_VIRUS_DELETED
      return Antivirus;
    case 2:   // ERROR_FILE_NOT_FOUND
    case 3:   // ERROR_PATH_NOT_FOUND
    case 15:  // ERROR_INVALID_DRIVE
    case 53:  // ERROR_BAD_NETPATH
    case 67:  // ERROR_BAD_NET_NAME
      return Missing;
    case 5:      // ERROR_ACCESS_DENIED
    case 19:     // ERROR_WRITE_PROTECT
    case 32:     // ERROR_SHARING_VIOLATION
    case 33:     // ERROR_LOCK_VIOLATION
    case 170:    // ERROR_BUSY
    case 10013:  // WSAEACCES
      return Inaccessible;
    case 39:     // ERROR_HANDLE_DISK_FULL
    case 112:    // ERROR_DISK_FULL
    case 1295:   // ERROR_DISK_QUOTA_EXCEEDED
    case 10069:  // WSAEDQUOT
      return DiskFull;
    default:
      return std::nullopt;
  }
}

// Only the kinds a user can act on; ENOTDIR, EIO and the rest stay plain messages.
std::optional<FileFaultKind> errno_kind(std::int32_t code) noexcept {
  using enum FileFaultKind;
  switch (code) {
    case ENOENT:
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
    default:
      return std::nullopt;
  }
}

// A whole 32-bit number with an optional sign and nothing else.
std::optional<std::int32_t> whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<FileFaultKind> classify_os_error(std::int32_t code, OsErrorTable table) noexcept {
  if (code < 0) return std::nullopt;
  return table == OsErrorTable::Windows ? windows_kind(code) : errno_kind(code);
}

std::string classify_io_error_message(std::string_view message, const std::filesystem::path& path,
                                      OsErrorTable table) {
  const std::size_t marker = message.rfind(kMarker);
  if (marker == std::string_view::npos) return std::string(message);
  const std::size_t start = marker + kMarker.size();
  const std::size_t close = message.find(')', start);
  if (close == std::string_view::npos) return std::string(message);
  const auto code = whole_number(message.substr(start, close - start));
  if (!code) return std::string(message);
  const auto kind = classify_os_error(*code, table);
  if (!kind) return std::string(message);
  return file_fault_text(FileFault{*kind, path, std::nullopt, std::string(message)});
}

}  // namespace olvex::utils
