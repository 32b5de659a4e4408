#include "instance/modpack_update/workspace/update_undo.hpp"


#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "instance/modpack_update/release/release_record.hpp"
#include "utils/atomic_file.hpp"
#include "utils/debug_quote.hpp"
#include "utils/file_fault.hpp"
#include "utils/file_kind.hpp"
#include "utils/file_tree_ops.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using Status = utils::Result<void, utils::IoError>;

// The workspace records a commit protects as meta files; nothing else of the workspace may be
// named by a journal.
constexpr std::array<std::string_view, 3> kWorkspaceMetaNames = {"ignores.json", "release.json", "optional.json"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool names_workspace(std::string_view segment) {
  while (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) segment.remove_suffix(1);
  if (segment.size() != kUpdateFolderName.size()) return false;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (ascii_lower(segment[i]) != kUpdateFolderName[i]) return false;
  }
  return true;
}

bool is_safe_meta_name(std::string_view name) {
  if (name.starts_with(kUpdateFolderName) && name.size() > kUpdateFolderName.size() &&
      name[kUpdateFolderName.size()] == '/') {
    const std::string_view rest = name.substr(kUpdateFolderName.size() + 1);
    return std::find(kWorkspaceMetaNames.begin(), kWorkspaceMetaNames.end(), rest) != kWorkspaceMetaNames.end();
  }
  return name.find('/') == std::string_view::npos && is_safe_journal_path(name);
}

Status refuse(std::string_view what, std::string_view value) {
  OLVEX_LOG_WARN(kApplyLogTarget, "Refused to roll back a modpack update: unsafe {} in the journal: {}", what,
                 utils::debug_quoted(value));
  return utils::fail(
      utils::IoError::custom(utils::IoErrorKind::InvalidData, "unsafe " + std::string(what) + " in the update journal"));
}

bool present(const fs::path& path) { return utils::exists_by_metadata(path); }

fs::path with_disabled(fs::path path) {
  path += ".disabled";
  return path;
}

class Undo {
 public:
  Undo(const fs::path& instance_dir, const fs::path& backup, utils::FileOps& ops)
      : instance_dir_(instance_dir), files_(backup / kBackupFilesDirName), meta_(backup / kBackupMetaDirName), ops_(ops) {}

  Status op(const JournalOp& op) {
    const fs::path target = instance_dir_ / op.path;
    const fs::path saved = files_ / op.path;
    if (op.had_original) {
      // Without its backup copy the commit never reached this file, or an earlier undo already
      // put it back: either way the file in place is the old one.
      if (utils::regular_file_at(saved)) OLVEX_CHECK(put_back(saved, target));
    } else if (op.writes_enabled.value_or(true)) {
      OLVEX_CHECK(remove(target));
    }
    const fs::path disabled = with_disabled(target);
    if (op.moves_disabled) {
      const fs::path saved_disabled = with_disabled(saved);
      if (utils::regular_file_at(saved_disabled)) OLVEX_CHECK(put_back(saved_disabled, disabled));
    } else if (op.writes_disabled) {
      OLVEX_CHECK(remove(disabled));
    }
    return utils::ok;
  }

  Status meta_present(const std::string& name) {
    const fs::path saved = meta_ / name;
    if (!utils::regular_file_at(saved)) return utils::ok;
    const fs::path target = instance_dir_ / name;
    if (auto copied = utils::copy_file_replacing(saved, target, ops_); !copied) {
      return fault(std::move(copied).error(), target);
    }
    return utils::ok;
  }

  Status meta_absent(const std::string& name) { return remove(instance_dir_ / name); }

  // A folder the commit made is removed when nothing is left in it; one that holds anything
  // (a file the player put there since) stays. A failed removal fails the undo like any other
  // step, so the journal stays and the next recovery tries again.
  Status remove_if_empty(const std::string& relative) {
    const fs::path dir = instance_dir_ / relative;
    std::error_code ec;
    if (fs::symlink_status(dir, ec).type() != fs::file_type::directory || !fs::is_empty(dir, ec) || ec) {
      return utils::ok;
    }
    auto removed = ops_.remove_directory(dir);
    if (!removed && removed.error().kind() != utils::IoErrorKind::NotFound &&
        removed.error().kind() != utils::IoErrorKind::DirectoryNotEmpty) {
      return fault(std::move(removed).error(), dir);
    }
    touched_.insert(dir.parent_path());
    return utils::ok;
  }

  Status directory(const std::string& relative) {
    const fs::path dir = instance_dir_ / relative;
    if (auto made = utils::create_dir_all(dir, ops_); !made) return fault(std::move(made).error(), dir);
    touched_.insert(dir.parent_path());
    return utils::ok;
  }

  // The folders whose entries the undo changed, flushed before the caller lets the journal
  // go: a power cut afterwards must not bring back a file of the update without its journal.
  Status flush() {
    for (const auto& folder : touched_) {
      // A folder the undo emptied and removed has nothing left to flush.
      auto synced = utils::sync_folder(folder, ops_);
      if (!synced && synced.error().kind() != utils::IoErrorKind::NotFound) return fault(std::move(synced).error(), folder);
    }
    return utils::ok;
  }

 private:
  Status fault(utils::IoError error, const fs::path& path) const {
    return utils::fail(utils::wrap_file_fault(std::move(error), path, instance_dir_));
  }

  // A missing file is fine: the commit may have stopped before writing it.
  Status remove(const fs::path& target) {
    if (!present(target)) return utils::ok;
    auto removed = ops_.remove(target);
    if (!removed && removed.error().kind() != utils::IoErrorKind::NotFound) return fault(std::move(removed).error(), target);
    touched_.insert(target.parent_path());
    return utils::ok;
  }

  Status put_back(const fs::path& saved, const fs::path& target) {
    OLVEX_CHECK(remove(target));
    const fs::path parent = target.parent_path();
    if (auto made = utils::create_dir_all(parent, ops_); !made) return fault(std::move(made).error(), parent);
    if (auto moved = ops_.rename(saved, target); !moved) return fault(std::move(moved).error(), saved);
    touched_.insert(parent);
    return utils::ok;
  }

  const fs::path& instance_dir_;
  fs::path files_;
  fs::path meta_;
  utils::FileOps& ops_;
  std::set<fs::path> touched_;
};

// Deepest first, so that a folder inside another pruned one is made before its parent is
// looked at; a name given twice is made once.
std::vector<std::string> pruned_dirs_deepest_first(const Journal& journal) {
  std::vector<std::string> dirs;
  for (const auto& op : journal.ops) dirs.insert(dirs.end(), op.pruned_dirs.begin(), op.pruned_dirs.end());
  std::stable_sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
  return dirs;
}

}  // namespace

bool is_safe_journal_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return false;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (first && names_workspace(segment)) return false;
    first = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Nothing more to ask of the path's components: with no leading "/", no empty, "." or ".."
  // segment and no ":" or backslash, none can be a root name or a root folder. Taking the path apart
  // as a path for every file cost a commit of thousands of files milliseconds twice over.
  return true;
}

utils::Result<void, utils::IoError> check_journal_paths(const Journal& journal) {
  for (const auto& op : journal.ops) {
    if (!is_safe_journal_path(op.path)) return refuse("path", op.path);
    for (const auto& dir : op.pruned_dirs) {
      if (!is_safe_journal_path(dir)) return refuse("pruned directory", dir);
    }
  }
  for (const auto& dir : journal.created_dirs) {
    if (!is_safe_journal_path(dir)) return refuse("created directory", dir);
  }
  for (const auto* names : {&journal.meta_present, &journal.meta_absent}) {
    for (const auto& name : *names) {
      if (!is_safe_meta_name(name)) return refuse("meta file name", name);
    }
  }
  return utils::ok;
}

utils::Result<void, utils::IoError> undo_update_journal(const fs::path& instance_dir, const fs::path& backup,
                                                        const Journal& journal, utils::FileOps& ops) {
  OLVEX_CHECK(check_journal_paths(journal));
  Undo undo(instance_dir, backup, ops);
  for (auto it = journal.ops.rbegin(); it != journal.ops.rend(); ++it) OLVEX_CHECK(undo.op(*it));
  for (const auto& name : journal.meta_present) OLVEX_CHECK(undo.meta_present(name));
  for (const auto& name : journal.meta_absent) OLVEX_CHECK(undo.meta_absent(name));
  for (const auto& dir : pruned_dirs_deepest_first(journal)) OLVEX_CHECK(undo.directory(dir));
  for (const auto& dir : journal.created_dirs) OLVEX_CHECK(undo.remove_if_empty(dir));
  return undo.flush();
}

utils::Result<void, utils::IoError> undo_failed_commit(const fs::path& instance_dir, const Journal& journal,
                                                       utils::FileOps& ops) {
  return undo_update_journal(instance_dir, backup_dir(instance_dir), journal, ops);
}

}  // namespace olvex::instance::modpack_update
