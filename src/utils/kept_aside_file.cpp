#include "utils/kept_aside_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "utils/atomic_file.hpp"
#include "utils/regular_file.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::utils {
namespace {

// More backups than this in one second means something else is wrong; give up.
constexpr int kMaxCounter = 1000;

Result<std::filesystem::path, IoError> free_backup_name(const std::filesystem::path& path, std::int64_t now) {
  const std::string base = path.native() + ".corrupt-" + std::to_string(now);
  if (!exists_by_metadata(base)) return std::filesystem::path(base);
  for (int n = 1; n <= kMaxCounter; ++n) {
    std::filesystem::path candidate(base + "-" + std::to_string(n));
    if (!exists_by_metadata(candidate)) return candidate;
  }
  return fail(IoError::custom(IoErrorKind::AlreadyExists, "no free name to keep " + path.string() + " aside"));
}

// A copy that never replaces anything: the backup is created exclusively.
Result<void, IoError> copy_to_new(const std::filesystem::path& from, const std::filesystem::path& to, FileOps& ops) {
  OLVEX_TRY(const std::string bytes, read_file(from));
  OLVEX_TRY(const int fd, ops.create_new(to, 0600));
  Result<void, IoError> written = write_all(ops, fd, bytes);
  if (written) written = ops.sync(fd);
  auto closed = ops.close(fd);
  if (!written || !closed) {
    (void)ops.remove(to);
    return written ? closed : written;
  }
  return ok;
}

}  // namespace

Result<std::string, IoError> read_regular_text_file(const std::filesystem::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) {
    // A folder in a start-up file's place is set aside like any other thing that is no file.
    if (fd.error().kind() == IoErrorKind::IsADirectory) {
      return fail(IoError::custom(IoErrorKind::InvalidInput, std::string(kNotRegularFileMessage)));
    }
    return fail(std::move(fd).error());
  }
  OLVEX_TRY(auto text, read_to_end(*fd));
  if (!is_valid_utf8(text)) {
    return fail(IoError::custom(IoErrorKind::InvalidData, std::string(kInvalidUtf8StreamMessage)));
  }
  return text;
}

Result<std::filesystem::path, IoError> keep_aside(const std::filesystem::path& path, std::int64_t now_unix_seconds,
                                                  FileOps& ops) {
  OLVEX_TRY(const std::filesystem::path backup, free_backup_name(path, now_unix_seconds));
  auto moved = ops.rename(path, backup);
  if (moved) return backup;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(std::move(moved).error());
  // A folder that refuses the rename may still take a copy of the bytes.
  OLVEX_CHECK(copy_to_new(path, backup, ops));
  return backup;
}

}  // namespace olvex::utils
