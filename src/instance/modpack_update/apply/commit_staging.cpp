#include "instance/modpack_update/apply/commit_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/workspace/update_undo.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "utils/file_fault.hpp"
#include "utils/file_system_sync.hpp"
#include "utils/file_tree_ops.hpp"
#include "utils/logging/logger.hpp"
#include "utils/unique_fd.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;

utils::Result<void, utils::OlvexError> remove_folder(const fs::path& folder, const fs::path& instance_dir,
                                                     utils::FileOps& ops) {
  if (auto removed = utils::remove_tree(folder, ops); !removed) {
    return utils::fail(utils::OlvexError(utils::wrap_file_fault(std::move(removed).error(), folder, instance_dir)));
  }
  return utils::ok;
}

int open_retrying(const fs::path& path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The fault of the first file whose own flush fails; none when every one flushes or is gone.
std::optional<utils::IoError> first_unflushable(const std::vector<const std::string*>& files, const fs::path& root,
                                                utils::FileOps& ops) {
  for (const std::string* text : files) {
    const fs::path file(*text);
    const int fd = open_retrying(file, O_RDONLY);
    if (fd < 0) {
      // A file that was never staged (one that cannot be fetched) fails the moves instead.
      if (errno == ENOENT) continue;
      return utils::wrap_file_fault(utils::IoError::last_os_error(), file, root);
    }
    auto synced = ops.sync(fd);
    ::close(fd);
    if (!synced) return utils::wrap_file_fault(std::move(synced).error(), file, root);
  }
  return std::nullopt;
}

// The staged files of one file system, and a descriptor of one of their folders to sync it by.
struct StagedFileSystem {
  std::optional<utils::UniqueFd> folder_fd;
  fs::path folder;
  std::vector<const std::string*> files;
};

}  // namespace

utils::Result<bool, utils::OlvexError> resume_or_reset_staging(const fs::path& instance_dir,
                                                               const std::string& version_id,
                                                               const std::string& plan_hash, utils::FileOps& ops) {
  auto record = read_staging_meta(instance_dir);
  if (record && *record) {
    const StagingMeta& meta = **record;
    if (meta.version_id == version_id && meta.plan_hash == plan_hash) return true;
    OLVEX_LOG_INFO(kApplyLogTarget,
                   "modpack install staging mismatch: version={} plan_hash={} expected_version={} "
                   "expected_plan_hash={} code={}",
                   meta.version_id, meta.plan_hash, version_id, plan_hash,
                   code_text(InstanceError::ModpackInstallStagingMismatch));
  }
  OLVEX_CHECK(remove_folder(staging_dir(instance_dir), instance_dir, ops));
  OLVEX_CHECK(remove_folder(components_dir(instance_dir), instance_dir, ops));
  return false;
}

utils::Result<std::vector<FetchEntry>, utils::OlvexError> commit_fetch_list(const CommitInput& input) {
  // By the path as the record holds it, not a copy: the record names every file of the target.
  std::unordered_map<std::string_view, const StoredRemoteFile*> remote;
  remote.reserve(input.remote_files.size());
  for (const auto& file : input.remote_files) remote[file.path] = &file;
  std::vector<const StoredRemoteFile*> found;
  for (const auto& change : input.changes) {
    if (!change.remote) continue;
    auto it = remote.find(change.path);
    if (it == remote.end()) return utils::fail(utils::OlvexError(InstanceError::ModpackUpdateRemoteInvalid));
    found.push_back(it->second);
  }
  std::size_t at = 0;
  for (const auto& change : input.changes) {
    if (!change.remote) continue;
    const FileKey& key = found[at++]->key;
    if (key.sha1 != change.remote->sha1 || key.size != change.remote->size) {
      return utils::fail(utils::OlvexError(InstanceError::ModpackUpdateStale));
    }
  }
  std::vector<FetchEntry> list;
  const fs::path staging = staging_dir(input.instance_dir);
  at = 0;
  for (const auto& change : input.changes) {
    if (!change.remote) continue;
    const StoredRemoteFile* file = found[at++];
    if (!input.merged_texts.contains(change.path)) list.push_back(FetchEntry{file, staging / change.path});
  }
  if (input.uses_components) {
    if (!input.components) return utils::fail(utils::OlvexError(InstanceError::ModpackUpdateRemoteInvalid));
    const fs::path components = components_dir(input.instance_dir);
    for (const auto& file : input.components->files) list.push_back(FetchEntry{&file, components / file.path});
  }
  return list;
}

std::vector<bool> already_staged(const std::vector<FetchEntry>& list) {
  std::vector<bool> staged;
  staged.reserve(list.size());
  for (const auto& entry : list) {
    auto digest = helpers::modpack::sha1_file_hex(entry.dest);
    staged.push_back(digest && digest->hex == entry.file->key.sha1 && digest->size == entry.file->key.size);
  }
  return staged;
}

sources::StalePartSweep sweep_stale_parts(const std::vector<FetchEntry>& list, utils::FileOps& ops) {
  std::vector<std::string> downloads;
  downloads.reserve(list.size());
  for (const auto& entry : list) {
    if (std::holds_alternative<StoredFileSource::Download>(entry.file->source.value)) {
      downloads.push_back(entry.dest.native());
    }
  }
  return sources::StalePartSweep(std::move(downloads), ops);
}

utils::Result<void, utils::IoError> flush_staged_files(const std::vector<std::string>& files, const fs::path& root,
                                                       utils::FileOps& ops) {
  // Grouped by the folder's text, then the few folders put in path order: thousands of staged
  // files lie in a few folders, and taking each path apart for its parent cost more than the
  // sync.
  std::unordered_map<std::string_view, std::vector<const std::string*>> grouped;
  for (const std::string& text : files) {
    const std::size_t slash = text.rfind('/');
    const std::size_t end = slash == std::string::npos ? 0 : (slash == 0 ? 1 : slash);
    grouped[std::string_view(text).substr(0, end)].push_back(&text);
  }
  std::map<fs::path, std::vector<const std::string*>> by_folder;
  for (auto& [folder, in_folder] : grouped) {
    auto& listed = by_folder[fs::path(folder)];
    listed.insert(listed.end(), in_folder.begin(), in_folder.end());
  }
  std::map<dev_t, StagedFileSystem> systems;
  for (auto& [folder, in_folder] : by_folder) {
    const int fd = open_retrying(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return utils::fail(utils::wrap_file_fault(utils::IoError::last_os_error(), folder, root));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      auto failed = utils::IoError::last_os_error();
      ::close(fd);
      return utils::fail(utils::wrap_file_fault(std::move(failed), folder, root));
    }
    auto [system, first] = systems.try_emplace(info.st_dev);
    if (first) {
      system->second.folder_fd.emplace(fd);
      system->second.folder = folder;
    } else {
      ::close(fd);
    }
    system->second.files.insert(system->second.files.end(), in_folder.begin(), in_folder.end());
  }
  // One sync per file system instead of a flush per file: a commit stages thousands of small
  // files, and each flush waited for the disk on its own.
  for (auto& entry : systems) {
    StagedFileSystem& system = entry.second;
    auto synced = utils::sync_file_system(ops, system.folder_fd->get());
    if (synced) continue;
    // Which file it was: their own flushes still report an error the sync met on their bytes.
    if (auto failed = first_unflushable(system.files, root, ops)) return utils::fail(std::move(*failed));
    return utils::fail(utils::wrap_file_fault(std::move(synced).error(), system.folder, root));
  }
  return {};
}

}  // namespace olvex::instance::modpack_update::apply
