/*
 * Wraps Linux file system calls and turns their failures into IoError values built from errno. The
 * path-based calls live in SystemFileOps, while remove_directory and the calls relative to an open
 * directory have bodies in FileOps itself. StepFaultFileOps stands in front of another FileOps,
 * numbers the operations passing through it with one counter and refuses chosen ones, so that a
 * caller can be run through a failure at a given step. write_all works on top of either and
 * repeats partial writes until the whole text is out.
 */
#include "utils/file_ops.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <cstdio>

namespace olvex::utils {
namespace {

// For calls that return 0 on success and set errno on failure. errno is read here, so nothing that
// could change it may run between the call and this check.
Result<void, IoError> check(int rc) {
  if (rc != 0) return fail(IoError::last_os_error());
  return ok;
}

class SystemFileOps final : public FileOps {
 public:
  Result<int, IoError> create_new(const std::filesystem::path& path, mode_t mode) override {
    // O_EXCL makes an existing entry, even a dangling link, fail with EEXIST instead of being
    // opened. The umask still cuts mode down; set_mode goes through fchmod, which the umask does
    // not touch.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail(IoError::last_os_error());
    return fd;
  }

  Result<void, IoError> set_mode(int fd, mode_t mode) override { return check(::fchmod(fd, mode)); }

  Result<std::size_t, IoError> write(int fd, std::string_view bytes) override {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) return fail(IoError::last_os_error());
    return static_cast<std::size_t>(n);
  }

  Result<void, IoError> sync(int fd) override { return check(::fsync(fd)); }

  Result<void, IoError> close(int fd) override {
    // On Linux the descriptor is gone even when close reports EINTR; retrying could close a
    // descriptor another thread has just opened.
    if (::close(fd) != 0 && errno != EINTR) return fail(IoError::last_os_error());
    return ok;
  }

  Result<void, IoError> rename(const std::filesystem::path& from,
                               const std::filesystem::path& to) override {
    return check(::rename(from.c_str(), to.c_str()));
  }

  Result<void, IoError> remove(const std::filesystem::path& path) override {
    return check(::unlink(path.c_str()));
  }

  Result<void, IoError> create_directory(const std::filesystem::path& path) override {
    return check(::mkdir(path.c_str(), 0777));
  }

  // Flushes the directory's own entries. Syncing a file does not promise this, so a new or renamed
  // entry could otherwise be lost in a crash.
  Result<void, IoError> sync_directory(const std::filesystem::path& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(IoError::last_os_error());
    const int rc = ::fsync(fd);
    // Saved first, because close may overwrite errno.
    const int sync_errno = errno;
    ::close(fd);
    if (rc != 0) return fail(IoError::from_errno(sync_errno));
    return ok;
  }
};

}  // namespace

Result<int, IoError> FileOps::create_new_at(int dir_fd, const std::string& name, mode_t mode) {
  const int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(IoError::last_os_error());
  return fd;
}

Result<void, IoError> FileOps::create_directory_at(int dir_fd, const std::string& name) {
  return check(::mkdirat(dir_fd, name.c_str(), 0777));
}

Result<void, IoError> FileOps::symlink_at(const std::string& target, int dir_fd, const std::string& name) {
  return check(::symlinkat(target.c_str(), dir_fd, name.c_str()));
}

// With replace, an existing target file is swapped atomically. Without it the kernel itself
// refuses with EEXIST, which leaves no gap between a check and the rename.
Result<void, IoError> FileOps::rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                                         bool replace) {
  if (replace) return check(::renameat(from_dir, from.c_str(), to_dir, to.c_str()));
  // glibc 2.36 declares renameat2 only with _GNU_SOURCE in some set-ups; the system call is
  // the same everywhere.
  return check(static_cast<int>(
      ::syscall(SYS_renameat2, from_dir, from.c_str(), to_dir, to.c_str(), static_cast<unsigned>(RENAME_NOREPLACE))));
}

Result<void, IoError> FileOps::remove_at(int dir_fd, const std::string& name) {
  // With flags 0 a directory is refused; remove_directory takes those, and only when empty.
  return check(::unlinkat(dir_fd, name.c_str(), 0));
}

Result<void, IoError> FileOps::remove_directory(const std::filesystem::path& path) {
  return check(::rmdir(path.c_str()));
}

// If the first write takes four of ten bytes, the next round offers the remaining six. Empty input
// makes no write at all, and after a failure the bytes already written stay in the file.
Result<void, IoError> write_all(FileOps& ops, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = ops.write(fd, bytes);
    if (!written) {
      // An interrupted write took nothing, so the same bytes are offered again.
      if (written.error().kind() == IoErrorKind::Interrupted) continue;
      return fail(std::move(written).error());
    }
    // Zero progress would leave bytes unchanged and repeat forever, so it ends as an error.
    if (*written == 0) return fail(IoError::custom(IoErrorKind::WriteZero, std::string(kWriteZeroMessage)));
    // Removing more than the view holds is undefined, hence the cap on the reported count.
    bytes.remove_prefix(std::min(*written, bytes.size()));
  }
  return ok;
}

FileOps& system_file_ops() {
  static SystemFileOps ops;
  return ops;
}

StepFaultFileOps::StepFaultFileOps(std::size_t fault_step, Mode mode, int error_code,
                                   FileOps& inner)
    : fault_step_(fault_step), mode_(mode), error_code_(error_code), inner_(inner) {}

// Takes the next step number, counting from 1, and tells whether the operation may run; each
// operation calls it once. With fault step 3, Stop lets steps 1 and 2 through and refuses 3 and
// all later ones, while otherwise only 3 is refused. Fault step 0 refuses nothing.
bool StepFaultFileOps::admit() {
  const std::size_t step = steps_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (mode_ == Mode::Stop && fault_step_ != 0) return step < fault_step_;
  return step != fault_step_;
}

IoError StepFaultFileOps::refusal() const { return IoError::from_errno(error_code_); }

Result<int, IoError> StepFaultFileOps::create_new(const std::filesystem::path& path,
                                                  mode_t mode) {
  if (!admit()) return fail(refusal());
  return inner_.create_new(path, mode);
}

Result<void, IoError> StepFaultFileOps::set_mode(int fd, mode_t mode) {
  if (!admit()) return fail(refusal());
  return inner_.set_mode(fd, mode);
}

// Each call is a step of its own, so one write_all can use up several when writes are partial or
// interrupted.
Result<std::size_t, IoError> StepFaultFileOps::write(int fd, std::string_view bytes) {
  if (!admit()) return fail(refusal());
  return inner_.write(fd, bytes);
}

Result<void, IoError> StepFaultFileOps::sync(int fd) {
  if (!admit()) return fail(refusal());
  return inner_.sync(fd);
}

Result<void, IoError> StepFaultFileOps::close(int fd) {
  if (!admit()) {
    // A failed close still releases the descriptor on Linux, and a stopped process leaks
    // nothing into the test either.
    ::close(fd);
    return fail(refusal());
  }
  return inner_.close(fd);
}

Result<void, IoError> StepFaultFileOps::rename(const std::filesystem::path& from,
                                               const std::filesystem::path& to) {
  if (!admit()) return fail(refusal());
  return inner_.rename(from, to);
}

Result<void, IoError> StepFaultFileOps::remove_directory(const std::filesystem::path& path) {
  if (!admit()) return fail(refusal());
  return inner_.remove_directory(path);
}

Result<void, IoError> StepFaultFileOps::remove(const std::filesystem::path& path) {
  if (!admit()) return fail(refusal());
  return inner_.remove(path);
}

Result<void, IoError> StepFaultFileOps::create_directory(const std::filesystem::path& path) {
  if (!admit()) return fail(refusal());
  return inner_.create_directory(path);
}

Result<void, IoError> StepFaultFileOps::sync_directory(const std::filesystem::path& path) {
  if (!admit()) return fail(refusal());
  return inner_.sync_directory(path);
}

}  // namespace olvex::utils

namespace olvex::utils {

// Draws its number from the same counter as the path-based operations, so steps follow the order
// of calls across both kinds.
Result<int, IoError> StepFaultFileOps::create_new_at(int dir_fd, const std::string& name, mode_t mode) {
  if (!admit()) return fail(refusal());
  return inner_.create_new_at(dir_fd, name, mode);
}

Result<void, IoError> StepFaultFileOps::create_directory_at(int dir_fd, const std::string& name) {
  if (!admit()) return fail(refusal());
  return inner_.create_directory_at(dir_fd, name);
}

Result<void, IoError> StepFaultFileOps::symlink_at(const std::string& target, int dir_fd, const std::string& name) {
  if (!admit()) return fail(refusal());
  return inner_.symlink_at(target, dir_fd, name);
}

Result<void, IoError> StepFaultFileOps::rename_at(int from_dir, const std::string& from, int to_dir,
                                                  const std::string& to, bool replace) {
  if (!admit()) return fail(refusal());
  return inner_.rename_at(from_dir, from, to_dir, to, replace);
}

Result<void, IoError> StepFaultFileOps::remove_at(int dir_fd, const std::string& name) {
  if (!admit()) return fail(refusal());
  return inner_.remove_at(dir_fd, name);
}

}  // namespace olvex::utils
