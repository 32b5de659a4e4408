#include "utils/io_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "utils/file_fault.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::utils {
namespace {

TEST(IoError, OsErrorReadsAsSystemMessageAndCode) {
  const IoError error = IoError::from_errno(ENOENT);
  EXPECT_EQ(error.kind(), IoErrorKind::NotFound);
  EXPECT_EQ(error.raw_os_error(), ENOENT);
  EXPECT_EQ(error.to_string(), "No such file or directory (os error 2)");
  EXPECT_EQ(OlvexError(error).message, "No such file or directory (os error 2)");
  EXPECT_EQ(debug_form(error),
            "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
}

TEST(IoError, UnknownOsCodeStillNamesTheCode) {
  const IoError error = IoError::from_errno(4000);
  EXPECT_EQ(error.kind(), IoErrorKind::Uncategorized);
  EXPECT_EQ(error.to_string(), "Unknown error 4000 (os error 4000)");
}

TEST(IoError, KindOnlyAndCustomForms) {
  const IoError kind_only = IoError::from_kind(IoErrorKind::UnexpectedEof);
  EXPECT_EQ(kind_only.to_string(), "unexpected end of file");
  EXPECT_FALSE(kind_only.raw_os_error());
  EXPECT_EQ(debug_form(kind_only), "Kind(UnexpectedEof)");

  const IoError custom = IoError::custom(IoErrorKind::Other, "background task failed");
  EXPECT_EQ(custom.kind(), IoErrorKind::Other);
  EXPECT_EQ(custom.to_string(), "background task failed");
  EXPECT_EQ(custom.custom_message(), "background task failed");
  EXPECT_EQ(debug_form(custom), "Custom { kind: Other, error: \"background task failed\" }");

  // What a default-constructed error (the empty error slot of a Result) says.
  EXPECT_EQ(IoError().to_string(), "other error");
}

TEST(IoError, EveryKindHasItsDescription) {
  struct Case {
    IoErrorKind kind;
    const char* name;
    const char* description;
  };
  const Case cases[] = {
      {IoErrorKind::NotFound, "NotFound", "entity not found"},
      {IoErrorKind::PermissionDenied, "PermissionDenied", "permission denied"},
      {IoErrorKind::ConnectionRefused, "ConnectionRefused", "connection refused"},
      {IoErrorKind::ConnectionReset, "ConnectionReset", "connection reset"},
      {IoErrorKind::HostUnreachable, "HostUnreachable", "host unreachable"},
      {IoErrorKind::NetworkUnreachable, "NetworkUnreachable", "network unreachable"},
      {IoErrorKind::ConnectionAborted, "ConnectionAborted", "connection aborted"},
      {IoErrorKind::NotConnected, "NotConnected", "not connected"},
      {IoErrorKind::AddrInUse, "AddrInUse", "address in use"},
      {IoErrorKind::AddrNotAvailable, "AddrNotAvailable", "address not available"},
      {IoErrorKind::NetworkDown, "NetworkDown", "network down"},
      {IoErrorKind::BrokenPipe, "BrokenPipe", "broken pipe"},
      {IoErrorKind::AlreadyExists, "AlreadyExists", "entity already exists"},
      {IoErrorKind::WouldBlock, "WouldBlock", "operation would block"},
      {IoErrorKind::NotADirectory, "NotADirectory", "not a directory"},
      {IoErrorKind::IsADirectory, "IsADirectory", "is a directory"},
      {IoErrorKind::DirectoryNotEmpty, "DirectoryNotEmpty", "directory not empty"},
      {IoErrorKind::ReadOnlyFilesystem, "ReadOnlyFilesystem",
       "read-only filesystem or storage medium"},
      {IoErrorKind::FilesystemLoop, "FilesystemLoop",
       "filesystem loop or indirection limit (e.g. symlink loop)"},
      {IoErrorKind::StaleNetworkFileHandle, "StaleNetworkFileHandle", "stale network file handle"},
      {IoErrorKind::InvalidInput, "InvalidInput", "invalid input parameter"},
      {IoErrorKind::InvalidData, "InvalidData", "invalid data"},
      {IoErrorKind::TimedOut, "TimedOut", "timed out"},
      {IoErrorKind::WriteZero, "WriteZero", "write zero"},
      {IoErrorKind::StorageFull, "StorageFull", "no storage space"},
      {IoErrorKind::NotSeekable, "NotSeekable", "seek on unseekable file"},
      {IoErrorKind::FilesystemQuotaExceeded, "FilesystemQuotaExceeded",
       "filesystem quota exceeded"},
      {IoErrorKind::FileTooLarge, "FileTooLarge", "file too large"},
      {IoErrorKind::ResourceBusy, "ResourceBusy", "resource busy"},
      {IoErrorKind::ExecutableFileBusy, "ExecutableFileBusy", "executable file busy"},
      {IoErrorKind::Deadlock, "Deadlock", "deadlock"},
      {IoErrorKind::CrossesDevices, "CrossesDevices", "cross-device link or rename"},
      {IoErrorKind::TooManyLinks, "TooManyLinks", "too many links"},
      {IoErrorKind::InvalidFilename, "InvalidFilename", "invalid filename"},
      {IoErrorKind::ArgumentListTooLong, "ArgumentListTooLong", "argument list too long"},
      {IoErrorKind::Interrupted, "Interrupted", "operation interrupted"},
      {IoErrorKind::Unsupported, "Unsupported", "unsupported"},
      {IoErrorKind::UnexpectedEof, "UnexpectedEof", "unexpected end of file"},
      {IoErrorKind::OutOfMemory, "OutOfMemory", "out of memory"},
      {IoErrorKind::Other, "Other", "other error"},
      {IoErrorKind::Uncategorized, "Uncategorized", "uncategorized error"},
  };
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(IoErrorKind::Uncategorized) + 1);
  for (const Case& c : cases) {
    EXPECT_EQ(io_error_kind_name(c.kind), c.name);
    EXPECT_EQ(io_error_kind_description(c.kind), c.description) << c.name;
    EXPECT_EQ(IoError::from_kind(c.kind).to_string(), c.description);
  }
}

TEST(IoError, ErrnoDecodesToKind) {
  const std::pair<int, IoErrorKind> cases[] = {
      {ENOENT, IoErrorKind::NotFound},
      {EACCES, IoErrorKind::PermissionDenied},
      {EPERM, IoErrorKind::PermissionDenied},
      {EEXIST, IoErrorKind::AlreadyExists},
      {EAGAIN, IoErrorKind::WouldBlock},
      {EINTR, IoErrorKind::Interrupted},
      {EINVAL, IoErrorKind::InvalidInput},
      {ENOSPC, IoErrorKind::StorageFull},
      {EDQUOT, IoErrorKind::FilesystemQuotaExceeded},
      {EROFS, IoErrorKind::ReadOnlyFilesystem},
      {EBUSY, IoErrorKind::ResourceBusy},
      {ETXTBSY, IoErrorKind::ExecutableFileBusy},
      {ENOTDIR, IoErrorKind::NotADirectory},
      {EISDIR, IoErrorKind::IsADirectory},
      {ENOTEMPTY, IoErrorKind::DirectoryNotEmpty},
      {EXDEV, IoErrorKind::CrossesDevices},
      {ELOOP, IoErrorKind::FilesystemLoop},
      {ENAMETOOLONG, IoErrorKind::InvalidFilename},
      {ECONNREFUSED, IoErrorKind::ConnectionRefused},
      {ETIMEDOUT, IoErrorKind::TimedOut},
      {EPIPE, IoErrorKind::BrokenPipe},
      {ENOSYS, IoErrorKind::Unsupported},
      {EIO, IoErrorKind::Uncategorized},
      {EINPROGRESS, IoErrorKind::Uncategorized},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(io_error_kind_for_errno(code), kind) << code;
    EXPECT_EQ(IoError::from_errno(code).kind(), kind) << code;
  }
}

TEST(IoError, LastOsErrorTakesErrno) {
  errno = EACCES;
  const IoError error = IoError::last_os_error();
  EXPECT_EQ(error.raw_os_error(), EACCES);
  EXPECT_EQ(error.kind(), IoErrorKind::PermissionDenied);
}

TEST(IoError, ErrorCodesOfTheSystemCategoryAreErrnoValues) {
  const IoError system = IoError::from_error_code(std::error_code(ENOSPC, std::system_category()));
  EXPECT_EQ(system, IoError::from_errno(ENOSPC));
  const IoError generic =
      IoError::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(generic.raw_os_error(), ENOENT);

  const auto foreign = std::make_error_code(std::io_errc::stream);
  const IoError other = IoError::from_error_code(foreign);
  EXPECT_EQ(other.kind(), IoErrorKind::Other);
  EXPECT_FALSE(other.raw_os_error());
  EXPECT_EQ(other.to_string(), foreign.message());
}

TEST(IoError, CopiesShareTheFaultAndCompareByContent) {
  FileFault fault{FileFaultKind::Missing, "/games/a.jar", std::nullopt, "gone"};
  const IoError a = IoError::with_file_fault(IoErrorKind::NotFound, fault);
  const IoError b = a;
  EXPECT_EQ(a.file_fault(), b.file_fault());
  EXPECT_EQ(a, IoError::with_file_fault(IoErrorKind::NotFound, fault));
  fault.detail = "other";
  EXPECT_NE(a, IoError::with_file_fault(IoErrorKind::NotFound, fault));
  EXPECT_NE(IoError::from_errno(ENOENT), IoError::from_kind(IoErrorKind::NotFound));
  EXPECT_EQ(IoError::from_errno(ENOENT).file_fault(), nullptr);
}

}  // namespace
}  // namespace olvex::utils
