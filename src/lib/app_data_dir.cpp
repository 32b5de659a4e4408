#include "lib/app_data_dir.hpp"

#include <utility>

#include "runtime/fatal.hpp"

namespace olvex::lib {

bool AppDataDirCell::set(std::filesystem::path dir) {
  std::lock_guard lock(mutex_);
  if (dir_) return false;
  dir_ = std::move(dir);
  return true;
}

bool AppDataDirCell::is_set() const {
  std::lock_guard lock(mutex_);
  return dir_.has_value();
}

const std::filesystem::path& AppDataDirCell::get() const {
  std::lock_guard lock(mutex_);
  if (!dir_) runtime::fatal("APP_DATA_DIR read before set-up filled it");
  // The value never changes once set, so the reference stays good after the lock is gone.
  return *dir_;
}

AppDataDirCell& app_data_dir_cell() {
  static AppDataDirCell cell;
  return cell;
}

const std::filesystem::path& app_data_dir() { return app_data_dir_cell().get(); }

}  // namespace olvex::lib
