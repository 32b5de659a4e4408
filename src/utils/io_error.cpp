#include "utils/io_error.hpp"

#include <cerrno>
#include <cstring>

#include "utils/debug_quote.hpp"
#include "utils/file_fault.hpp"

namespace olvex::utils {
namespace {

struct KindInfo {
  std::string_view name;
  std::string_view description;
};

// Indexed by IoErrorKind, in declaration order.
constexpr KindInfo kKinds[] = {
    {"NotFound", "entity not found"},
    {"PermissionDenied", "permission denied"},
    {"ConnectionRefused", "connection refused"},
    {"ConnectionReset", "connection reset"},
    {"HostUnreachable", "host unreachable"},
    {"NetworkUnreachable", "network unreachable"},
    {"ConnectionAborted", "connection aborted"},
    {"NotConnected", "not connected"},
    {"AddrInUse", "address in use"},
    {"AddrNotAvailable", "address not available"},
    {"NetworkDown", "network down"},
    {"BrokenPipe", "broken pipe"},
    {"AlreadyExists", "entity already exists"},
    {"WouldBlock", "operation would block"},
    {"NotADirectory", "not a directory"},
    {"IsADirectory", "is a directory"},
    {"DirectoryNotEmpty", "directory not empty"},
    {"ReadOnlyFilesystem", "read-only filesystem or storage medium"},
    {"FilesystemLoop", "filesystem loop or indirection limit (e.g. symlink loop)"},
    {"StaleNetworkFileHandle", "stale network file handle"},
    {"InvalidInput", "invalid input parameter"},
    {"InvalidData", "invalid data"},
    {"TimedOut", "timed out"},
    {"WriteZero", "write zero"},
    {"StorageFull", "no storage space"},
    {"NotSeekable", "seek on unseekable file"},
    {"FilesystemQuotaExceeded", "filesystem quota exceeded"},
    {"FileTooLarge", "file too large"},
    {"ResourceBusy", "resource busy"},
    {"ExecutableFileBusy", "executable file busy"},
    {"Deadlock", "deadlock"},
    {"CrossesDevices", "cross-device link or rename"},
    {"TooManyLinks", "too many links"},
    {"InvalidFilename", "invalid filename"},
    {"ArgumentListTooLong", "argument list too long"},
    {"Interrupted", "operation interrupted"},
    {"Unsupported", "unsupported"},
    {"UnexpectedEof", "unexpected end of file"},
    {"OutOfMemory", "out of memory"},
    {"Other", "other error"},
    {"Uncategorized", "uncategorized error"},
};
static_assert(std::size(kKinds) == static_cast<std::size_t>(IoErrorKind::Uncategorized) + 1);

const KindInfo& info(IoErrorKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return index < std::size(kKinds) ? kKinds[index] : kKinds[std::size(kKinds) - 1];
}

// glibc offers the GNU strerror_r (returns the text) under _GNU_SOURCE and the XSI one
// (fills the buffer) otherwise; both are handled so the code builds either way.
[[maybe_unused]] const char* strerror_result(int rc, const char* buffer) {
  return rc == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }

}  // namespace

std::string_view io_error_kind_description(IoErrorKind kind) noexcept {
  return info(kind).description;
}

std::string_view io_error_kind_name(IoErrorKind kind) noexcept { return info(kind).name; }

IoErrorKind io_error_kind_for_errno(int code) noexcept {
  using enum IoErrorKind;
  switch (code) {
    case E2BIG: return ArgumentListTooLong;
    case EADDRINUSE: return AddrInUse;
    case EADDRNOTAVAIL: return AddrNotAvailable;
    case EBUSY: return ResourceBusy;
    case ECONNABORTED: return ConnectionAborted;
    case ECONNREFUSED: return ConnectionRefused;
    case ECONNRESET: return ConnectionReset;
    case EDEADLK: return Deadlock;
    case EDQUOT: return FilesystemQuotaExceeded;
    case EEXIST: return AlreadyExists;
    case EFBIG: return FileTooLarge;
    case EHOSTUNREACH: return HostUnreachable;
    case EINTR: return Interrupted;
    case EINVAL: return InvalidInput;
    case EISDIR: return IsADirectory;
    case ELOOP: return FilesystemLoop;
    case ENOENT: return NotFound;
    case ENOMEM: return OutOfMemory;
    case ENOSPC: return StorageFull;
    case ENOSYS: return Unsupported;
    case EMLINK: return TooManyLinks;
    case ENAMETOOLONG: return InvalidFilename;
    case ENETDOWN: return NetworkDown;
    case ENETUNREACH: return NetworkUnreachable;
    case ENOTCONN: return NotConnected;
    case ENOTDIR: return NotADirectory;
    case ENOTEMPTY: return DirectoryNotEmpty;
    case EPIPE: return BrokenPipe;
    case EROFS: return ReadOnlyFilesystem;
    case ESPIPE: return NotSeekable;
    case ESTALE: return StaleNetworkFileHandle;
    case ETIMEDOUT: return TimedOut;
    case ETXTBSY: return ExecutableFileBusy;
    case EXDEV: return CrossesDevices;
    case EACCES:
    case EPERM: return PermissionDenied;
    default: break;
  }
  // EAGAIN and EWOULDBLOCK are the same value on Linux but not everywhere.
  if (code == EAGAIN || code == EWOULDBLOCK) return WouldBlock;
  return Uncategorized;
}

std::string os_error_message(int code) {
  char buffer[256] = {};
  const char* text = strerror_result(strerror_r(code, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(code);
  return text;
}

std::string os_error_text(std::string_view what, int code) {
  return std::string(what) + ": " + IoError::from_errno(code).to_string();
}

IoError::IoError() = default;

IoError IoError::from_errno(int code) {
  IoError error;
  error.repr_ = Repr::Os;
  error.kind_ = io_error_kind_for_errno(code);
  error.os_code_ = code;
  return error;
}

IoError IoError::last_os_error() { return from_errno(errno); }

IoError IoError::from_kind(IoErrorKind kind) {
  IoError error;
  error.kind_ = kind;
  return error;
}

IoError IoError::custom(IoErrorKind kind, std::string message) {
  IoError error;
  error.repr_ = Repr::Message;
  error.kind_ = kind;
  error.message_ = std::move(message);
  return error;
}

IoError IoError::from_error_code(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return from_errno(code.value());
  }
  return custom(IoErrorKind::Other, code.message());
}

IoError IoError::with_file_fault(IoErrorKind kind, FileFault fault) {
  IoError error;
  error.repr_ = Repr::Fault;
  error.kind_ = kind;
  error.fault_ = std::make_shared<const FileFault>(std::move(fault));
  return error;
}

std::optional<int> IoError::raw_os_error() const noexcept {
  if (repr_ == Repr::Os) return os_code_;
  return std::nullopt;
}

std::optional<std::string_view> IoError::custom_message() const noexcept {
  if (repr_ == Repr::Message) return std::string_view(message_);
  return std::nullopt;
}

std::string IoError::to_string() const {
  switch (repr_) {
    case Repr::Os:
      return os_error_message(os_code_) + " (os error " + std::to_string(os_code_) + ")";
    case Repr::Message:
      return message_;
    case Repr::Fault:
      return file_fault_text(*fault_);
    case Repr::Simple:
      break;
  }
  return std::string(io_error_kind_description(kind_));
}

bool operator==(const IoError& a, const IoError& b) {
  if (a.repr_ != b.repr_ || a.kind_ != b.kind_) return false;
  switch (a.repr_) {
    case IoError::Repr::Os: return a.os_code_ == b.os_code_;
    case IoError::Repr::Message: return a.message_ == b.message_;
    case IoError::Repr::Fault: return *a.fault_ == *b.fault_;
    case IoError::Repr::Simple: return true;
  }
  return true;
}

std::string debug_form(const IoError& error) {
  const std::string kind(io_error_kind_name(error.kind_));
  std::string out;
  switch (error.repr_) {
    case IoError::Repr::Os:
      out = "Os { code: " + std::to_string(error.os_code_) + ", kind: " + kind + ", message: ";
      append_debug_quoted(out, os_error_message(error.os_code_));
      out.append(" }");
      return out;
    case IoError::Repr::Message:
      out = "Custom { kind: " + kind + ", error: ";
      append_debug_quoted(out, error.message_);
      out.append(" }");
      return out;
    case IoError::Repr::Fault:
      return "Custom { kind: " + kind + ", error: " + debug_form(*error.fault_) + " }";
    case IoError::Repr::Simple:
      break;
  }
  return "Kind(" + kind + ")";
}

}  // namespace olvex::utils
