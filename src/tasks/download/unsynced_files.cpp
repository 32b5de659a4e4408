#include "tasks/download/unsynced_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace olvex::tasks::download {
namespace {

struct Ledger {
  std::mutex mutex;
  // Device → a folder on it.
  std::map<dev_t, std::string> pending;
  // Held for a whole sync, so a caller that arrives meanwhile waits for it to end.
  std::mutex syncing;
};

Ledger& ledger() {
  static Ledger* instance = new Ledger();
  return *instance;
}

void note(dev_t device, const std::filesystem::path& folder) {
  Ledger& l = ledger();
  std::lock_guard lock(l.mutex);
  l.pending.try_emplace(device, folder.empty() ? std::string(".") : folder.native());
}

}  // namespace

void note_unsynced_file(int fd, const std::filesystem::path& folder) {
  struct stat info {};
  if (::fstat(fd, &info) == 0) note(info.st_dev, folder);
}

void note_unsynced_device(dev_t device, const std::filesystem::path& folder) { note(device, folder); }

void note_unsynced_path(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) note(info.st_dev, file.parent_path());
}

utils::Result<void, utils::IoError> sync_unsynced_files() {
  Ledger& l = ledger();
  std::lock_guard sync_lock(l.syncing);
  std::map<dev_t, std::string> pending;
  {
    std::lock_guard lock(l.mutex);
    pending.swap(l.pending);
  }
  std::optional<utils::IoError> first;
  for (const auto& [device, folder] : pending) {
    int fd = -1;
    do {
      fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // The folder went away meanwhile; other files noted on its file system may not have.
      ::sync();
      continue;
    }
    if (::syncfs(fd) != 0 && !first) first = utils::IoError::last_os_error();
    ::close(fd);
  }
  if (first) return utils::fail(std::move(*first));
  return utils::ok;
}

}  // namespace olvex::tasks::download
