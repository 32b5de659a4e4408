#pragma once
// IoError: a failed system I/O operation, modelled on the I/O error of the launcher's original
// runtime. It has a kind (what callers test) and one of: an operating-system error code (its
// text is the system's message and " (os error N)"), a message of its own, or a FileFault
// payload (its text is the fault's text form). An error with only a kind reads as the kind's
// description. Copies share the payload, which never changes after construction.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace olvex::utils {

struct FileFault;

enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  FilesystemQuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  InvalidFilename,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  Other,
  Uncategorized,
};

// "entity not found", "permission denied", ...
std::string_view io_error_kind_description(IoErrorKind kind) noexcept;
// The variant's declared name, for debug forms: "NotFound", ...
std::string_view io_error_kind_name(IoErrorKind kind) noexcept;
// The kind of an errno value, the way the original runtime decodes it on Unix.
IoErrorKind io_error_kind_for_errno(int code) noexcept;
// The system's message for an errno value (thread-safe).
std::string os_error_message(int code);
// "<what>: <the system's message> (os error N)", a failed system call's text.
std::string os_error_text(std::string_view what, int code);

class IoError {
 public:
  // An error of kind Other with no detail.
  IoError();

  static IoError from_errno(int code);
  // The calling thread's current errno.
  static IoError last_os_error();
  static IoError from_kind(IoErrorKind kind);
  static IoError custom(IoErrorKind kind, std::string message);
  // System-category (and generic-category) codes are errno values; other categories become a
  // custom error of kind Other holding the category's message.
  static IoError from_error_code(const std::error_code& code);
  static IoError with_file_fault(IoErrorKind kind, FileFault fault);

  IoErrorKind kind() const noexcept { return kind_; }
  std::optional<int> raw_os_error() const noexcept;
  // The payload when it is a FileFault, else null.
  const FileFault* file_fault() const noexcept { return fault_.get(); }
  // The custom message, when the error was made with one.
  std::optional<std::string_view> custom_message() const noexcept;

  std::string to_string() const;

  friend bool operator==(const IoError& a, const IoError& b);

 private:
  enum class Repr : std::uint8_t { Simple, Os, Message, Fault };

  Repr repr_ = Repr::Simple;
  IoErrorKind kind_ = IoErrorKind::Other;
  int os_code_ = 0;
  std::string message_;
  std::shared_ptr<const FileFault> fault_;

  friend std::string debug_form(const IoError& error);
};

inline std::string olvex_message(const IoError& error) { return error.to_string(); }

// Os { code: 2, kind: NotFound, message: "No such file or directory" }, Kind(NotFound),
// Custom { kind: Other, error: "background task failed" }, Custom { kind: NotFound,
// error: FileFault { ... } }: the forms log lines print.
std::string debug_form(const IoError& error);

}  // namespace olvex::utils
