#pragma once
// A FileOps for a child process that a test kills mid-operation: it counts every operation and,
// at the chosen step, sends SIGKILL to its own process before the operation runs, so the test
// sees exactly what a process killed there leaves on disk. Step 0 never kills: a run that
// counts the steps.

#include <atomic>
#include <cstddef>

#include "utils/file_ops.hpp"

namespace olvex::test {

class KillAtStepFileOps final : public utils::FileOps {
 public:
  explicit KillAtStepFileOps(std::size_t kill_step, utils::FileOps& inner = utils::system_file_ops());

  std::size_t steps() const noexcept { return steps_; }

  utils::Result<int, utils::IoError> create_new(const std::filesystem::path& path, mode_t mode) override;
  utils::Result<void, utils::IoError> set_mode(int fd, mode_t mode) override;
  utils::Result<std::size_t, utils::IoError> write(int fd, std::string_view bytes) override;
  utils::Result<void, utils::IoError> sync(int fd) override;
  utils::Result<void, utils::IoError> close(int fd) override;
  utils::Result<void, utils::IoError> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  utils::Result<void, utils::IoError> remove(const std::filesystem::path& path) override;
  utils::Result<void, utils::IoError> create_directory(const std::filesystem::path& path) override;
  utils::Result<void, utils::IoError> sync_directory(const std::filesystem::path& path) override;
  utils::Result<int, utils::IoError> create_new_at(int dir_fd, const std::string& name, mode_t mode) override;
  utils::Result<void, utils::IoError> create_directory_at(int dir_fd, const std::string& name) override;
  utils::Result<void, utils::IoError> symlink_at(const std::string& target, int dir_fd, const std::string& name) override;
  utils::Result<void, utils::IoError> rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                                                bool replace = true) override;
  utils::Result<void, utils::IoError> remove_at(int dir_fd, const std::string& name) override;
  utils::Result<void, utils::IoError> remove_directory(const std::filesystem::path& path) override;

 private:
  void step();

  std::size_t kill_step_;
  utils::FileOps& inner_;
  std::atomic<std::size_t> steps_{0};
};

}  // namespace olvex::test
