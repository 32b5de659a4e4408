#include "utils/file_fault_message.hpp"

#include <cerrno>
#include <charconv>

namespace olvex::utils {
namespace {

constexpr std::string_view kMarker = "(os error ";

// The Windows table of file faults, less what it calls Other: those stay plain messages.
std::optional<FileFaultKind> windows_kind(std::int32_t code) noexcept {
  const std::optional<FileFaultKind> kind = file_fault_kind_for_windows_code(static_cast<std::uint32_t>(code));
  if (kind == FileFaultKind::Other) return std::nullopt;
  return kind;
}

// Only the kinds a user can act on, as the errno table has them; ENOTDIR, EIO and the rest
// stay plain messages.
std::optional<FileFaultKind> errno_kind(std::int32_t code) noexcept {
  if (code == ENOTDIR) return std::nullopt;
  const std::optional<FileFaultKind> kind = file_fault_kind_for_errno(code);
  if (kind == FileFaultKind::Other) return std::nullopt;
  return kind;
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
