#include "instance/modpack_update/apply/touched_folders.hpp"

#include <sys/stat.h>

#include <vector>

#include "utils/file_fault.hpp"
#include "utils/file_tree_ops.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

utils::Result<void, utils::IoError> TouchedFolders::make(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty() && !is_folder(at); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto made = ops_.create_directory(*it);
    if (!made && !(made.error().kind() == utils::IoErrorKind::AlreadyExists && is_folder(*it))) {
      return utils::fail(utils::wrap_file_fault(std::move(made).error(), folder, root_));
    }
    touched_.insert(it->parent_path());
  }
  return {};
}

void TouchedFolders::removed(const fs::path& folder) {
  touched_.erase(folder);
  touched_.insert(folder.parent_path());
}

utils::Result<void, utils::IoError> TouchedFolders::flush() {
  for (const auto& folder : touched_) {
    if (auto synced = utils::sync_folder(folder, ops_); !synced) {
      return utils::fail(utils::wrap_file_fault(std::move(synced).error(), folder, root_));
    }
  }
  touched_.clear();
  return {};
}

}  // namespace olvex::instance::modpack_update::apply
