#include "launcher_update/update_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "utils/sha256.hpp"

namespace olvex::launcher_update {
namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

StageError fault(StageFault kind, utils::IoError io = {}) { return StageError{kind, std::move(io)}; }

class SourceFile {
 public:
  explicit SourceFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Open, and a regular file: a FIFO or a device put in the file's place is never read.
  bool usable() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads, hashes and writes every block of the source into `out`.
utils::Result<std::string, StageError> copy_hashed(int in, int out, utils::FileOps& ops) {
  std::string block(kBlock, '\0');
  utils::Sha256Stream digest;
  for (;;) {
    const ssize_t got = ::read(in, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return utils::fail(fault(StageFault::Unreadable, utils::IoError::last_os_error()));
    if (got == 0) break;
    const std::string_view piece(block.data(), static_cast<std::size_t>(got));
    digest.update(piece);
    if (auto written = utils::write_all(ops, out, piece); !written) {
      return utils::fail(fault(StageFault::Write, std::move(written).error()));
    }
  }
  return digest.finish_hex();
}

}  // namespace

utils::Result<void, StageError> stage_update_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target,
                                                  std::string_view expected_sha256, utils::FileOps& ops) {
  SourceFile in(source);
  if (!in.usable()) return utils::fail(fault(StageFault::Unreadable));
  std::filesystem::path part = target;
  part += ".part";
  (void)ops.remove(part);
  auto created = ops.create_new(part, 0700);
  if (!created) return utils::fail(fault(StageFault::Write, std::move(created).error()));
  const int out = *created;
  auto drop = [&](StageError error) -> utils::Result<void, StageError> {
    (void)ops.close(out);
    (void)ops.remove(part);
    return utils::fail(std::move(error));
  };
  // Not locked (the fd is non-blocking only for the open): regular files read in full.
  ::fcntl(in.fd(), F_SETFL, 0);
  auto copied = copy_hashed(in.fd(), out, ops);
  if (!copied) return drop(std::move(copied).error());
  if (copied->empty() || *copied != expected_sha256) return drop(fault(StageFault::DigestMismatch));
  if (auto mode = ops.set_mode(out, 0755); !mode) return drop(fault(StageFault::Write, std::move(mode).error()));
  if (auto synced = ops.sync(out); !synced) return drop(fault(StageFault::Write, std::move(synced).error()));
  if (auto closed = ops.close(out); !closed) {
    (void)ops.remove(part);
    return utils::fail(fault(StageFault::Write, std::move(closed).error()));
  }
  if (auto renamed = ops.rename(part, target); !renamed) {
    (void)ops.remove(part);
    return utils::fail(fault(StageFault::Write, std::move(renamed).error()));
  }
  if (auto synced = ops.sync_directory(target.parent_path()); !synced) {
    return utils::fail(fault(StageFault::Write, std::move(synced).error()));
  }
  return utils::ok;
}

}  // namespace olvex::launcher_update
