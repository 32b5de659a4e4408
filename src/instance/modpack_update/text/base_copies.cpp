/*
 * Reads base copies and local files and prepares them as lines for comparison.
 * read_regular_file_within does the disk work, read_base_copy puts a name check and a file fault
 * around it, and load_base_and_local_lines combines both sides. The lower functions keep a missing
 * file apart from a failed read; read_local_text and load_base_and_local_lines merge the two into
 * none, so a caller that needs the cause must use the lower ones.
 */
#include "instance/modpack_update/text/base_copies.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "instance/modpack_update/text/text_class.hpp"
#include "instance/modpack_update/text/text_diff.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_fault.hpp"
#include "utils/hex.hpp"

namespace olvex::instance::modpack_update {

bool is_record_path_safe(std::string_view relative) noexcept {
  if (relative.empty() || relative.front() == '/') return false;
  if (relative.find('\0') != std::string_view::npos || relative.find('\\') != std::string_view::npos) return false;
  std::size_t from = 0;
  while (from <= relative.size()) {
    std::size_t sep = relative.find('/', from);
    if (sep == std::string_view::npos) sep = relative.size();
    // Whole components are compared, so "a/../b" is refused and "a..b" passes. Empty and "."
    // components pass as well, as they do not climb out of the folder.
    if (relative.substr(from, sep - from) == "..") return false;
    from = sep + 1;
  }
  return true;
}

std::filesystem::path base_copy_path(const std::filesystem::path& instance_dir, std::string_view sha1) {
  return instance_dir / ".olvex-update" / "base" / std::string(sha1);
}

utils::Result<std::optional<std::string>, utils::IoError> read_regular_file(const std::filesystem::path& path) {
  return read_regular_file_within(path, std::nullopt);
}

utils::Result<std::optional<std::string>, utils::IoError> read_regular_file_within(
    const std::filesystem::path& path, std::optional<std::uint64_t> limit) {
  // Non-blocking so that opening a FIFO returns at once; the type is checked on the open file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int code = errno;
    // ENOTDIR means that a parent in the path is a file, so nothing can exist there. ENXIO is what
    // opening a socket gives, which counts as not a regular file and not as a failure.
    if (code == ENOENT || code == ENOTDIR || code == ENXIO) return std::optional<std::string>{};
    return utils::fail(utils::IoError::from_errno(code));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before close(), which may overwrite errno.
    const int code = errno;
    ::close(fd);
    return utils::fail(utils::IoError::from_errno(code));
  }
  // A file of exactly `limit` bytes is still read: with a limit of 100, 100 passes and 101 gives
  // none.
  if (!S_ISREG(st.st_mode) || (limit && static_cast<std::uint64_t>(st.st_size) > *limit)) {
    ::close(fd);
    return std::optional<std::string>{};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto bytes = utils::read_to_end(fd);
  if (!bytes) return utils::fail(std::move(bytes).error());
  return std::optional<std::string>(std::move(*bytes));
}

utils::Result<std::optional<std::string>, utils::IoError> read_base_copy(const std::filesystem::path& instance_dir,
                                                                         std::string_view sha1) {
  if (!utils::is_sha1_hex(sha1, utils::Sha1HexRule::strict_lower)) return std::optional<std::string>{};
  const std::filesystem::path path = base_copy_path(instance_dir, sha1);
  auto bytes = read_regular_file(path);
  if (!bytes) return utils::fail(utils::wrap_file_fault(std::move(bytes).error(), path, instance_dir));
  return std::move(*bytes);
}

std::optional<std::string> read_local_text(const PreparedTexts& prepared, const std::filesystem::path& instance_dir,
                                           const std::string& relative, std::optional<std::uint64_t> limit) {
  // A prepared text is returned before the path check and the limit, so neither applies to it.
  if (auto found = prepared.find(relative); found != prepared.end()) return found->second;
  if (!is_record_path_safe(relative)) return std::nullopt;
  auto bytes = read_regular_file_within(instance_dir / relative, limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> load_base_and_local_lines(
    const std::filesystem::path& instance_dir, const std::string& relative, std::string_view base_sha1,
    const LocalFileState& state) {
  // Checked here because `relative` is joined to the instance directory below, and read_base_copy
  // checks only the SHA-1.
  if (!is_record_path_safe(relative)) return std::nullopt;
  auto base = read_base_copy(instance_dir, base_sha1);
  if (!base || !*base) return std::nullopt;
  const std::string local_name = state.kind == LocalFileState::Kind::Disabled ? relative + ".disabled" : relative;
  auto local = read_regular_file(instance_dir / local_name);
  if (!local || !*local) return std::nullopt;
  // Both sides are classified under `relative`, not `local_name`: "a.cfg.disabled" has the
  // extension "disabled", which text_file_class refuses, so no disabled file could be compared.
  auto base_text = normalize_text(relative, **base);
  if (!base_text) return std::nullopt;
  auto local_text = normalize_text(relative, **local);
  if (!local_text) return std::nullopt;
  return std::pair(split_lines(*base_text), split_lines(*local_text));
}

}  // namespace olvex::instance::modpack_update
