/*
 * Appends log pieces to one file and starts it afresh when the next piece would push it over the
 * cap. The size is tracked in memory under the mutex, starting from what the file already holds
 * when opened.
 */
#include "utils/logging/capped_log_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/io_error.hpp"

namespace olvex::utils::logging {

namespace {

constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
constexpr mode_t kMode = 0644;

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the data, so the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<CappedLogFile>, std::string> CappedLogFile::open(std::filesystem::path path,
                                                                         std::uint64_t cap_bytes) {
  const int fd = ::open(path.c_str(), kOpenFlags, kMode);
  if (fd < 0) return fail(IoError::from_errno(errno).to_string());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return fail(IoError::from_errno(err).to_string());
  }
  return std::unique_ptr<CappedLogFile>(new CappedLogFile(
      std::move(path), cap_bytes, fd, static_cast<std::uint64_t>(st.st_size)));
}

CappedLogFile::CappedLogFile(std::filesystem::path path, std::uint64_t cap_bytes, int fd,
                             std::uint64_t size)
    : path_(std::move(path)), cap_(cap_bytes), fd_(fd), size_(size) {}

CappedLogFile::~CappedLogFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The caller holds mutex_. The old contents are discarded, and fd_ is negative afterwards if the
// reopening fails.
void CappedLogFile::restart() noexcept {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = ::open(path_.c_str(), kOpenFlags | O_TRUNC, kMode);
  size_ = 0;
}

void CappedLogFile::append(std::string_view piece) noexcept {
  std::lock_guard lock(mutex_);
  // With a cap of 100 and 90 bytes written, a piece of 10 still fits and one of 11 restarts the
  // file. An empty file takes a piece of whatever length whole, and a failed reopening is tried
  // again here on the next append.
  if (fd_ < 0 || (size_ > 0 && size_ + piece.size() > cap_)) {
    restart();
    if (fd_ < 0) return;
  }
  if (write_all(fd_, piece)) {
    size_ += piece.size();
  } else {
    // Part of the piece may be on disk; re-read the true size so the cap stays honest.
    struct stat st {};
    if (::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
  }
}

std::uint64_t CappedLogFile::size() const noexcept {
  std::lock_guard lock(mutex_);
  return size_;
}

}  // namespace olvex::utils::logging
