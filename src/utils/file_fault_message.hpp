#pragma once
// A plain error message that carries an operating-system error number, such as the download
// engine's text for a failed write, made into the file fault text of the file concerned, so
// that a failed download reaches the pages with the same codes as other file work. Which
// numbers mean what depends on the system that produced them: errno values here, Windows
// system error codes where the launcher's Windows records are read (and in tests).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/file_fault.hpp"

namespace olvex::utils {

enum class OsErrorTable { Errno, Windows };

// The table of the system this build runs on.
constexpr OsErrorTable native_os_error_table() noexcept {
#ifdef _WIN32
  return OsErrorTable::Windows;
#else
  return OsErrorTable::Errno;
#endif
}

// The fault kind of a system error number; none for a number that names no file fault (an
// invalid function, a broken pipe, every negative number).
std::optional<FileFaultKind> classify_os_error(std::int32_t code, OsErrorTable table) noexcept;

// The last "(os error N)" of `message` decides: a number that classifies gives the text form
// of a fault for `path` whose detail is the whole message; anything else (no marker, no ")",
// not a whole 32-bit number, no kind) returns the message unchanged. Never fails.
std::string classify_io_error_message(std::string_view message, const std::filesystem::path& path,
                                      OsErrorTable table = native_os_error_table());

}  // namespace olvex::utils
