#pragma once
// A FileOps that shows every operation to the test before it runs: the hook sees the step
// number, what the operation is and the paths it names, may change the disk first (turn a
// folder read-only, put a folder where a file is to land) and may make the operation fail with
// an errno of its choice instead of running it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "utils/file_ops.hpp"
#include "utils/file_system_sync.hpp"

namespace olvex::test {

struct FileStep {
  enum class Kind {
    CreateFile,
    SetMode,
    Write,
    Sync,
    Close,
    Rename,
    Remove,
    CreateDirectory,
    SyncDirectory,
    CreateLink,
    RemoveDirectory,
    // A sync of a whole file system; the path is the folder whose descriptor it was given.
    SyncFileSystem,
  };
  std::size_t number = 0;  // from 1
  Kind kind = Kind::Write;
  // The entry the step acts on (a rename's source); for the steps on an open file, the path
  // it was created at.
  std::filesystem::path path;
  // A rename's destination.
  std::filesystem::path target;
};

class HookedFileOps : public utils::FileOps, public utils::FileSystemSync {
 public:
  // Answers an errno to fail the step with (the step does not run), or nothing to run it.
  using Hook = std::function<std::optional<int>(const FileStep&)>;

  explicit HookedFileOps(Hook hook, utils::FileOps& inner = utils::system_file_ops());

  std::size_t steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }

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
  utils::Result<void, utils::IoError> sync_file_system(int fd) override;

 private:
  std::optional<int> ask(FileStep::Kind kind, std::filesystem::path path = {}, std::filesystem::path target = {});
  std::optional<int> ask_fd(FileStep::Kind kind, int fd);
  void opened(int fd, const std::filesystem::path& path);

  Hook hook_;
  utils::FileOps& inner_;
  // Steps from several threads reach the hook one at a time.
  mutable std::mutex mutex_;
  std::size_t steps_ = 0;
  std::map<int, std::filesystem::path> open_;
};

}  // namespace olvex::test
