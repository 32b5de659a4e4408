#include "instance/modpack_update/apply/journal_moves.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "instance/modpack_update/apply/touched_folders.hpp"
#include "utils/file_fault.hpp"
#include "utils/file_tree_ops.hpp"
#include "utils/folder_entries.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;
using utils::IoError;
using Step = utils::Result<void, IoError>;

fs::path with_disabled(fs::path path) {
  path += ".disabled";
  return path;
}

std::size_t component_count(const fs::path& relative) {
  std::size_t count = 0;
  for (const auto& part : relative) {
    if (!part.empty()) ++count;
  }
  return count;
}

// Renames and copies with their folders made first, remembering every folder whose entries
// changed so that all of them are flushed once at the end rather than after each file.
class Mover {
 public:
  Mover(const fs::path& instance_dir, utils::FileOps& ops)
      : instance_dir_(instance_dir), ops_(ops), folders_(instance_dir, ops) {}

  Step rename(const fs::path& from, const fs::path& to) {
    if (auto made = folders_.make(to.parent_path()); !made) return made;
    auto renamed = folders_.rename(from, to);
    if (!renamed && renamed.error().raw_os_error() == ENOENT) {
      // The target's folder was held, so it was not made again, yet it may be gone: the rename
      // forgot both handles, and the folder is made by its path as a move by paths would.
      if (auto made = folders_.make(to.parent_path()); !made) return made;
      renamed = folders_.rename(from, to);
    }
    if (!renamed) return utils::fail(utils::wrap_file_fault(std::move(renamed).error(), from, instance_dir_));
    folders_.touch(from.parent_path());
    folders_.touch(to.parent_path());
    return {};
  }

  // Moves the folder `from` whole to `to`, failing as a file's rename does. Neither folder's
  // handle is kept: the one at `from` now opens `to`.
  Step move_folder(const fs::path& from, const fs::path& to) {
    auto moved = rename(from, to);
    folders_.forget(from);
    folders_.forget(to);
    return moved;
  }

  // The copy is whole or absent at every moment (a temporary name, flushed, renamed).
  Step copy(const fs::path& from, const fs::path& to) {
    if (auto made = folders_.make(to.parent_path()); !made) return made;
    if (auto copied = utils::copy_file_replacing(from, to, ops_); !copied) {
      return utils::fail(utils::wrap_file_fault(std::move(copied).error(), from, instance_dir_));
    }
    return {};
  }

  // Removes the folder when it is empty; false when it could not be removed.
  bool remove_if_empty(const fs::path& folder) {
    if (!ops_.remove_directory(folder)) return false;
    folders_.removed(folder);
    return true;
  }

  Step flush() { return folders_.flush(); }

 private:
  const fs::path& instance_dir_;
  utils::FileOps& ops_;
  TouchedFolders folders_;
};

bool journal_matches(const std::vector<CommitChange>& changes, const Journal& journal) {
  if (changes.size() != journal.ops.size()) return false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (changes[i].path != journal.ops[i].path) return false;
  }
  return true;
}

Step move_pair(Mover& mover, const fs::path& instance_dir, const fs::path& backup_files, const fs::path& staging,
               const CommitChange& change, const JournalOp& op) {
  const fs::path target = instance_dir / op.path;
  const fs::path disabled = with_disabled(target);
  const fs::path backup = backup_files / op.path;
  if (change.toggle) {
    if (change.disabled) {
      if (auto copied = mover.copy(target, backup); !copied) return copied;
      return mover.rename(target, disabled);
    }
    if (auto copied = mover.copy(disabled, with_disabled(backup)); !copied) return copied;
    return mover.rename(disabled, target);
  }
  if (op.had_original) {
    if (auto moved = mover.rename(target, backup); !moved) return moved;
  }
  if (op.moves_disabled) {
    if (auto moved = mover.rename(disabled, with_disabled(backup)); !moved) return moved;
  }
  if (change_writes_staged_file(change)) {
    return mover.rename(staging / op.path, change.disabled ? disabled : target);
  }
  return {};
}

std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// A change whose file is new in the instance and comes from "staging" under its own name.
bool moves_new_staged_file(const CommitChange& change, const JournalOp& op) {
  return change_writes_staged_file(change) && !change.toggle && !change.disabled && !op.had_original &&
         !op.moves_disabled && change.prune_dirs.empty();
}

// The folders the commit makes whose files all come, each under its own name, from the staged
// folder of the same path and nothing else does: each moves in one rename instead of one per
// file (a rename in ext4 searches both folders' entries, so a folder of thousands of new files
// took thousands of searches). A folder that holds another changed folder stays out, and so
// does one the undo would not remove: the journal names every folder the commit makes.
std::unordered_map<std::string_view, std::unordered_set<std::string_view>> whole_new_folders(
    const std::vector<CommitChange>& changes, const Journal& journal) {
  const std::unordered_set<std::string_view> made(journal.created_dirs.begin(), journal.created_dirs.end());
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> folders;
  std::unordered_set<std::string_view> refused;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::string_view path = changes[i].path;
    const std::string_view folder = folder_of(path);
    for (std::string_view above = folder_of(folder); !above.empty(); above = folder_of(above)) refused.insert(above);
    if (folder.empty() || !made.contains(folder) || !moves_new_staged_file(changes[i], journal.ops[i])) {
      refused.insert(folder);
      continue;
    }
    folders[folder].insert(path.substr(folder.size() + 1));
  }
  for (const std::string_view folder : refused) folders.erase(folder);
  return folders;
}

// Whether the staged folder holds exactly the regular files `names`, nothing else.
bool holds_exactly(const fs::path& staged, const std::unordered_set<std::string_view>& names) {
  const int fd = ::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t found = 0;
  bool exact = true;
  const auto listed = utils::for_each_folder_entry(fd, [&](std::string_view name, unsigned char type) {
    bool regular = type == DT_REG;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      regular = ::fstatat(fd, name.data(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    }
    exact = regular && names.contains(name);
    found += exact ? 1 : 0;
    return exact;
  });
  ::close(fd);
  return listed && exact && found == names.size();
}

void prune(Mover& mover, const fs::path& instance_dir, const CommitChange& change) {
  for (const auto& dir : change.prune_dirs) {
    const std::size_t floor = component_count(fs::path(dir));
    for (fs::path current(change.path);;) {
      fs::path parent = current.parent_path();
      if (parent.empty() || component_count(parent) < floor) break;
      if (!mover.remove_if_empty(instance_dir / parent)) break;
      current = std::move(parent);
    }
  }
}

}  // namespace

bool change_writes_staged_file(const CommitChange& change) noexcept { return change.remote.has_value() || change.merged; }

utils::Result<void, IoError> apply_journal_moves(const fs::path& instance_dir, const std::vector<CommitChange>& changes,
                                                 const Journal& journal, utils::FileOps& ops) {
  if (!journal_matches(changes, journal)) {
    return utils::fail(IoError::custom(utils::IoErrorKind::InvalidData, std::string(kMovesJournalMismatch)));
  }
  const fs::path backup_files = backup_dir(instance_dir) / kBackupFilesDirName;
  const fs::path staging = staging_dir(instance_dir);
  Mover mover(instance_dir, ops);
  auto whole = whole_new_folders(changes, journal);
  // The folders moved whole. One whose staged folder holds anything else leaves its files to
  // the loop, one by one.
  std::unordered_set<std::string_view> moved_whole;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::string_view folder = folder_of(changes[i].path);
    if (auto found = whole.find(folder); found != whole.end()) {
      const fs::path staged = staging / folder;
      if (holds_exactly(staged, found->second)) {
        if (auto moved = mover.move_folder(staged, instance_dir / folder); !moved) return moved;
        moved_whole.insert(folder);
      }
      whole.erase(found);
    }
    if (moved_whole.contains(folder)) continue;
    if (auto moved = move_pair(mover, instance_dir, backup_files, staging, changes[i], journal.ops[i]); !moved) {
      return moved;
    }
  }
  for (const auto& change : changes) prune(mover, instance_dir, change);
  return mover.flush();
}

}  // namespace olvex::instance::modpack_update::apply
