#pragma once
// FileOps: the file mutations that crash safety depends on (creating, writing, syncing,
// renaming and removing files, creating directories), behind one small interface so that a
// test can make the N-th mutation fail, or stop the "process" there, and check what a real
// failure or crash would leave on disk. Code that must survive a crash takes a FileOps&
// (defaulting to system_file_ops()); reads do not go through it.

#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

class FileOps {
 public:
  virtual ~FileOps() = default;

  // Creates a file that must not exist yet, open for writing and closed on exec. `mode` is
  // reduced by the umask as usual.
  virtual Result<int, IoError> create_new(const std::filesystem::path& path, mode_t mode) = 0;
  // Sets the permission bits exactly, umask aside.
  virtual Result<void, IoError> set_mode(int fd, mode_t mode) = 0;
  // One write call: it may accept fewer bytes than offered, or none.
  virtual Result<std::size_t, IoError> write(int fd, std::string_view bytes) = 0;
  virtual Result<void, IoError> sync(int fd) = 0;
  virtual Result<void, IoError> close(int fd) = 0;
  virtual Result<void, IoError> rename(const std::filesystem::path& from,
                                       const std::filesystem::path& to) = 0;
  // Removes a file (not a directory).
  virtual Result<void, IoError> remove(const std::filesystem::path& path) = 0;
  // Creates one directory (mode 0777 reduced by the umask); its parent must exist.
  virtual Result<void, IoError> create_directory(const std::filesystem::path& path) = 0;
  // Makes the directory's entries (a rename into it) durable.
  virtual Result<void, IoError> sync_directory(const std::filesystem::path& path) = 0;

  // The same mutations relative to an open folder handle (AT_FDCWD: the working folder), for
  // code that walks a tree by handles so that no link swapped into it is ever followed. `name`
  // is one entry of that folder. The defaults call the system; a test wrapper that counts
  // steps overrides them as well.
  //
  // Creates a file that must not exist yet; a link at `name` is never followed (fails EEXIST).
  virtual Result<int, IoError> create_new_at(int dir_fd, const std::string& name, mode_t mode);
  virtual Result<void, IoError> create_directory_at(int dir_fd, const std::string& name);
  // Creates the symbolic link `name` holding `target`.
  virtual Result<void, IoError> symlink_at(const std::string& target, int dir_fd, const std::string& name);
  // With `replace` false an existing `to` is never replaced (fails EEXIST).
  virtual Result<void, IoError> rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                                          bool replace = true);
  // Removes a file or a link (not a directory) without following it.
  virtual Result<void, IoError> remove_at(int dir_fd, const std::string& name);
  // Removes an empty directory.
  virtual Result<void, IoError> remove_directory(const std::filesystem::path& path);
};

// The operations of the running system. Stateless; safe to share between threads.
FileOps& system_file_ops();

inline constexpr std::string_view kWriteZeroMessage = "failed to write whole buffer";

// Writes all of `bytes`, one write call after another: an interrupted call is made again, a
// call that takes nothing fails with kind WriteZero ("failed to write whole buffer").
Result<void, IoError> write_all(FileOps& ops, int fd, std::string_view bytes);

// A FileOps for tests: passes each operation to `inner` and counts it as one step. Step
// `fault_step` (counting from 1; 0 never faults) goes wrong:
// - Fail: that one operation fails with `error_code` and is not performed; the following
//   ones run normally, so clean-up code gets its chance.
// - Stop: that operation and every later one fail without touching the disk, as if the
//   process had died at that point; whatever was on disk stays as it was.
// Counting a run without a fault first (fault_step 0) gives the number of steps to try.
// Operations from several threads are cut by their step number, not by time: one numbered
// before the fault may still be reaching the disk when `stopped()` turns true, so the disk is
// looked at only once those threads are done.
class StepFaultFileOps final : public FileOps {
 public:
  enum class Mode { Fail, Stop };

  StepFaultFileOps(std::size_t fault_step, Mode mode, int error_code = EIO,
                   FileOps& inner = system_file_ops());

  // Operations seen so far, the refused ones included.
  std::size_t steps() const noexcept { return steps_.load(std::memory_order_relaxed); }
  bool stopped() const noexcept { return mode_ == Mode::Stop && fault_step_ != 0 && steps() >= fault_step_; }

  Result<int, IoError> create_new(const std::filesystem::path& path, mode_t mode) override;
  Result<void, IoError> set_mode(int fd, mode_t mode) override;
  Result<std::size_t, IoError> write(int fd, std::string_view bytes) override;
  Result<void, IoError> sync(int fd) override;
  Result<void, IoError> close(int fd) override;
  Result<void, IoError> rename(const std::filesystem::path& from,
                               const std::filesystem::path& to) override;
  Result<void, IoError> remove(const std::filesystem::path& path) override;
  Result<void, IoError> create_directory(const std::filesystem::path& path) override;
  Result<void, IoError> sync_directory(const std::filesystem::path& path) override;
  Result<int, IoError> create_new_at(int dir_fd, const std::string& name, mode_t mode) override;
  Result<void, IoError> create_directory_at(int dir_fd, const std::string& name) override;
  Result<void, IoError> symlink_at(const std::string& target, int dir_fd, const std::string& name) override;
  Result<void, IoError> rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                                  bool replace = true) override;
  Result<void, IoError> remove_at(int dir_fd, const std::string& name) override;
  Result<void, IoError> remove_directory(const std::filesystem::path& path) override;

 private:
  // Counts the step; returns true when the operation may run. Operations may come from several
  // threads at once: each takes a step number of its own.
  bool admit();
  IoError refusal() const;

  std::size_t fault_step_;
  Mode mode_;
  int error_code_;
  FileOps& inner_;
  std::atomic<std::size_t> steps_{0};
};

}  // namespace olvex::utils
