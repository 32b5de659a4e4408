#include "launcher_update/update_leftovers.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "launcher_update/update_script.hpp"

namespace olvex::launcher_update {
namespace {

namespace fs = std::filesystem;


// `create`: a script is about to be started holding it; otherwise a missing file says no script
// runs, and none is made for that.
int lock_file(const fs::path& app_cache_dir, bool create) {
  const fs::path path = app_cache_dir / kScriptLockName;
  if (!create) return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int flock_retrying(int fd, int operation) {
  int result = 0;
  while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace

utils::Result<utils::UniqueFd, utils::IoError> open_script_lock(const fs::path& app_cache_dir) {
  utils::UniqueFd lock(lock_file(app_cache_dir, true));
  if (lock.get() < 0) return utils::fail(utils::IoError::last_os_error());
  // Shared: the scripts of several runs never wait for one another, only the tidying waits for
  // them all.
  if (flock_retrying(lock.get(), LOCK_SH) != 0) return utils::fail(utils::IoError::last_os_error());
  return lock;
}

std::vector<fs::path> remove_update_leftovers(const fs::path& executable, const fs::path& app_cache_dir) {
  std::vector<fs::path> removed;
  utils::UniqueFd lock(lock_file(app_cache_dir, false));
  if (lock.get() < 0) {
    // No lock file (or no cache folder), no script: every script is started holding it.
    // Anything else leaves the copies be.
    if (errno != ENOENT) return removed;
  } else if (flock_retrying(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    return removed;
  }
  const fs::path folder = executable.parent_path();
  utils::UniqueFd beside(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (beside.get() < 0) return removed;
  const std::string name = executable.filename().string();
  for (const std::string& leftover : {name + std::string(kNewFileSuffix) + ".part", name + std::string(kNewFileSuffix)}) {
    struct stat info {};
    if (::fstatat(beside.get(), leftover.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
    if (::unlinkat(beside.get(), leftover.c_str(), 0) == 0) removed.push_back(folder / leftover);
  }
  return removed;
}

}  // namespace olvex::launcher_update
