#pragma once
// APP_DATA_DIR: the application data folder, fixed once by set-up and read by every subsystem
// afterwards. Reading it before set-up has filled it is a programming error.

#include <filesystem>
#include <mutex>
#include <optional>

namespace olvex::lib {

class AppDataDirCell {
 public:
  // False, and nothing changes, when the cell is already set.
  bool set(std::filesystem::path dir);
  bool is_set() const;
  // Stops the process when the cell is still empty.
  const std::filesystem::path& get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> dir_;
};

// The process's cell.
AppDataDirCell& app_data_dir_cell();
// The process's folder; stops the process when set-up has not filled it yet.
const std::filesystem::path& app_data_dir();

}  // namespace olvex::lib
