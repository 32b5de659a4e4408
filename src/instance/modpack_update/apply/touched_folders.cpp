#include "instance/modpack_update/apply/touched_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "utils/file_fault.hpp"
#include "utils/file_kind.hpp"
#include "utils/file_tree_ops.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;

// Held at once: enough for the few folders a step works in at a time, few enough that a pack
// spread over thousands of folders leaves the process its descriptors. Past it the table starts
// afresh; the changes come in path order, so a folder's files come together.
constexpr std::size_t kHeldFolders = 64;

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void TouchedFolders::trim() {
  if (handles_.size() >= kHeldFolders) handles_.clear();
}

int TouchedFolders::handle(const fs::path& folder) {
  trim();
  return held(folder);
}

int TouchedFolders::held(const fs::path& folder) {
  auto found = handles_.find(folder.native());
  if (found == handles_.end()) {
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Only what says the folder cannot be reached is remembered; running out of descriptors or
    // memory is no answer about the folder.
    if (fd < 0 && !utils::names_unreachable_folder(errno)) return -1;
    found = handles_.emplace(folder.native(), fd < 0 ? nullptr : std::make_unique<utils::UniqueFd>(fd)).first;
  }
  return found->second ? found->second->get() : -1;
}

void TouchedFolders::forget(const fs::path& folder) {
  if (auto found = handles_.find(folder.native()); found != handles_.end()) handles_.erase(found);
}

bool TouchedFolders::unopenable(const fs::path& folder) const {
  const auto found = handles_.find(folder.native());
  return found != handles_.end() && !found->second;
}

bool TouchedFolders::regular_file(const fs::path& path) {
  return regular_file(path.parent_path(), path.filename().native());
}

bool TouchedFolders::regular_file(const fs::path& folder, const std::string& name) {
  trim();
  const int fd = held(folder);
  // A folder that cannot be opened (missing, not a folder, not searchable) has no name a lookup
  // by path could find either: the new files of an update lie in folders it has yet to make,
  // and each of them was looked up twice more by its whole path.
  if (fd < 0) return unopenable(folder) ? false : utils::regular_file_at(folder / name);
  struct stat info {};
  if (::fstatat(fd, name.c_str(), &info, 0) == 0) return S_ISREG(info.st_mode);
  if (errno != ENOENT) return false;
  // A folder removed under its handle answers ENOENT for every name, and has no links left:
  // then the path decides. A folder still linked simply lacks the name.
  if (::fstat(fd, &info) != 0 || info.st_nlink != 0) return false;
  forget(folder);
  return utils::regular_file_at(folder / name);
}

utils::Result<void, utils::IoError> TouchedFolders::rename(const fs::path& from, const fs::path& to) {
  // Both handles taken after the one trim: the second must not close the first.
  trim();
  const int from_folder = held(from.parent_path());
  const int to_folder = from_folder < 0 ? -1 : held(to.parent_path());
  if (from_folder < 0 || to_folder < 0) return ops_.rename(from, to);
  auto renamed = ops_.rename_at(from_folder, from.filename().string(), to_folder, to.filename().string());
  if (renamed || renamed.error().raw_os_error() != ENOENT) return renamed;
  forget(from.parent_path());
  forget(to.parent_path());
  return ops_.rename(from, to);
}

utils::Result<void, utils::IoError> TouchedFolders::make(const fs::path& folder) {
  if (handle(folder) >= 0) return {};
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty() && !is_folder(at); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Whatever this table remembered of a folder it is about to make is no longer so.
    forget(*it);
    auto made = ops_.create_directory(*it);
    if (!made && !(made.error().kind() == utils::IoErrorKind::AlreadyExists && is_folder(*it))) {
      return utils::fail(utils::wrap_file_fault(std::move(made).error(), folder, root_));
    }
    touched_.insert(it->parent_path());
  }
  return {};
}

void TouchedFolders::touch(const fs::path& folder) {
  if (folder.native() == recent_[0] || folder.native() == recent_[1]) return;
  touched_.insert(folder);
  recent_[1] = std::move(recent_[0]);
  recent_[0] = folder.native();
}

void TouchedFolders::removed(const fs::path& folder) {
  forget(folder);
  // Noted again from here on, were it made again.
  for (std::string& recent : recent_) recent.clear();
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
  for (std::string& recent : recent_) recent.clear();
  return {};
}

}  // namespace olvex::instance::modpack_update::apply
