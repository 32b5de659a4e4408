#include "tasks/download/unsynced_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace olvex::tasks::download {
namespace {

struct Ledger {
  std::mutex mutex;
  // Folders with files renamed into place since the last sync.
  std::unordered_set<std::string> pending;
  // Held for a whole sync, so a caller that arrives meanwhile waits for it to end.
  std::mutex syncing;
};

Ledger& ledger() {
  static Ledger* instance = new Ledger();
  return *instance;
}

}  // namespace

void note_unsynced_folder(const std::filesystem::path& folder) {
  static const std::string kHere = ".";
  Ledger& l = ledger();
  const std::string& name = folder.empty() ? kHere : folder.native();
  std::lock_guard lock(l.mutex);
  // Most files of a group share a few folders: the name is copied only the first time.
  if (l.pending.find(name) == l.pending.end()) l.pending.insert(name);
}

utils::Result<void, utils::IoError> sync_unsynced_files() {
  Ledger& l = ledger();
  std::lock_guard sync_lock(l.syncing);
  std::unordered_set<std::string> pending;
  {
    std::lock_guard lock(l.mutex);
    pending.swap(l.pending);
  }
  std::optional<utils::IoError> first;
  std::set<dev_t> synced;
  bool synced_all = false;
  for (const std::string& folder : pending) {
    int fd = -1;
    do {
      fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // The folder went away meanwhile (its files with it, or moved elsewhere on the same
      // file system): sync everything, once.
      if (!synced_all) ::sync();
      synced_all = true;
      continue;
    }
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (!known || synced.insert(info.st_dev).second) {
      if (::syncfs(fd) != 0 && !first) first = utils::IoError::last_os_error();
    }
    ::close(fd);
  }
  if (first) return utils::fail(std::move(*first));
  return utils::ok;
}

}  // namespace olvex::tasks::download
