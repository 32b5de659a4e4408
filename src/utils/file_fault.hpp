#pragma once
// FileFault: what the launcher attaches to a failed file operation so that the page learns
// which file was involved and what class of problem it was. It travels as the payload of an
// IoError, so every layer keeps handling plain I/O errors; the carrying error reports the
// fault's text form, a file error code, a colon and {"file":"...","detail":"..."}.
//
// Paths are shown the way the user knows them: relative to the instance directory when one is
// known, else from the update work directory ".olvex-update" on, else whole. Both '/' and '\'
// count as separators, so paths recorded on Windows (or written in tests as Windows literals)
// are shown alike.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "utils/error_codes.hpp"
#include "utils/io_error.hpp"

namespace olvex::utils {

#define OLVEX_FILE_FAULT_KINDS(X)                  \
  X(Antivirus, "FILE_BLOCKED_BY_ANTIVIRUS")        \
  X(Missing, "FILE_MISSING")                       \
  X(Inaccessible, "FILE_INACCESSIBLE")             \
  X(DiskFull, "DISK_FULL")                         \
  X(Other, "FILE_IO_FAILED")
OLVEX_CODE_ENUM(FileFaultKind, OLVEX_FILE_FAULT_KINDS)

struct FileFault {
  FileFaultKind kind = FileFaultKind::Other;
  // The file or directory the failed step touched; may be empty when an outer step only adds
  // the root to a fault that a lower step attaches.
  std::filesystem::path path;
  // The directory `path` is shown against (the instance directory), when known.
  std::optional<std::filesystem::path> root;
  // The text of the wrapped error at the moment of wrapping.
  std::string detail;

  friend bool operator==(const FileFault&, const FileFault&) = default;
};

// Attaches a fault to `error`. A fault already there keeps its kind, path and detail and only
// gains `root` when it had none. Errors of kind InvalidInput or InvalidData come back
// unchanged. The result keeps the I/O kind of `error`. Never fails.
IoError wrap_file_fault(IoError error, const std::filesystem::path& path,
                        const std::optional<std::filesystem::path>& root = std::nullopt);

// The fault kind of a Windows system error code; nothing for the codes that count as invalid
// input (87, 131, 10022). Kept as the reference table of the launcher's Windows builds; it is
// never applied to errno values.
std::optional<FileFaultKind> file_fault_kind_for_windows_code(std::uint32_t code) noexcept;
// The same classification for errno values; nothing for EINVAL (invalid input).
std::optional<FileFaultKind> file_fault_kind_for_errno(int code) noexcept;
// The classification of an error without a system code, by its I/O kind.
FileFaultKind file_fault_kind_for_io_kind(IoErrorKind kind) noexcept;

// The "file" member of the text form.
std::string file_fault_file_text(const FileFault& fault);
// CODE:{"file":"...","detail":"..."}
std::string file_fault_text(const FileFault& fault);
// FileFault { kind: Missing, path: "...", root: Some("..."), detail: "..." }
std::string debug_form(const FileFault& fault);

}  // namespace olvex::utils
