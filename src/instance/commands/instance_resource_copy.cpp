#include "instance/commands/instance_resource_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "instance/helpers/copy_dir.hpp"
#include "launcher_config/unique_file_name.hpp"
#include "utils/atomic_file.hpp"
#include "utils/contained_tree.hpp"
#include "utils/regular_file.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

enum class SourceKind { File, Folder, Other };

SourceKind classify(const fs::path& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return SourceKind::Other;
  if (S_ISREG(st.st_mode)) return SourceKind::File;
  if (S_ISDIR(st.st_mode)) return SourceKind::Folder;
  return SourceKind::Other;
}

// The path's last name: trailing separators and "." parts do not count; ".." names nothing.
std::optional<std::string> final_name(const fs::path& source) {
  std::string text = source.string();
  for (;;) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text.size() >= 2 && text.ends_with("/.")) {
      text.resize(text.size() - 2);
      continue;
    }
    break;
  }
  const std::string name = fs::path(text).filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

utils::Result<fs::path, InstanceError> prepared_target(std::string_view id, const TargetFolderLookup& target_folder,
                                                       utils::FileOps& ops) {
  auto folder = target_folder(id);
  if (!folder) return utils::fail(InstanceError::InstanceNotFoundById);
  struct stat st {};
  if (::lstat(folder->c_str(), &st) != 0) {
    if (!utils::create_dir_all(*folder, ops)) return utils::fail(InstanceError::FolderCreationFailed);
  }
  return std::move(*folder);
}

utils::Result<void, InstanceError> copy_file_into(const fs::path& source, const fs::path& folder,
                                                  const std::string& name, utils::FileOps& ops) {
  const fs::path destination = launcher_config::unique_file_name(folder, name);
  auto target = utils::open_folder(folder);
  if (!target) return utils::fail(InstanceError::FileCopyFailed);
  // Checked as a file before, but it may have been swapped for a FIFO since.
  auto opened = utils::open_regular_file(source);
  if (!opened) return utils::fail(InstanceError::FileCopyFailed);
  const int fd = *opened;
  struct stat st {};
  utils::Result<void, InstanceError> copied;
  if (::fstat(fd, &st) != 0) {
    copied = utils::fail(InstanceError::FileCopyFailed);
  } else {
    utils::FileWriteOptions options;
    options.mode = st.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
    options.replace = false;
    if (!utils::write_file_at(target->fd(), destination.filename().string(), utils::fd_content_reader(fd), options,
                              ops)) {
      copied = utils::fail(InstanceError::FileCopyFailed);
    }
  }
  ::close(fd);
  return copied;
}

utils::Result<void, InstanceError> unpack_into(const fs::path& source, const fs::path& folder,
                                               const std::string& name, utils::FileOps& ops) {
  const fs::path destination = launcher_config::unique_file_name(folder, decompressed_folder_name(name));
  // Read afresh for every target: the archive is opened before its folder is made, so a file
  // that is no archive leaves no folder behind.
  auto archive = utils::open_zip_archive(source);
  if (!archive) return utils::fail(InstanceError::ZipFileProcessFailed);
  if (!utils::create_dir_all(destination, ops)) return utils::fail(InstanceError::FolderCreationFailed);
  if (!utils::extract_zip_safely(archive->get(), destination, ops)) {
    return utils::fail(InstanceError::ZipFileProcessFailed);
  }
  return utils::ok;
}

}  // namespace

std::string decompressed_folder_name(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && file_name.substr(dot + 1) == "zip") {
    return std::string(file_name.substr(0, dot));
  }
  return std::string(file_name);
}

utils::Result<void, InstanceError> copy_resource_to_instances(const fs::path& source,
                                                              const std::vector<std::string>& target_ids,
                                                              const TargetFolderLookup& target_folder,
                                                              bool decompress, utils::FileOps& ops) {
  const SourceKind kind = classify(source);
  if (kind == SourceKind::Other) return utils::fail(InstanceError::InvalidSourcePath);
  const auto name = final_name(source);
  // A file's name is asked for before any target, a folder's for each target once its folder
  // is there (so with no target a nameless folder is no error).
  if (!name && kind == SourceKind::File) return utils::fail(InstanceError::InvalidSourcePath);
  for (const std::string& id : target_ids) {
    OLVEX_TRY(const fs::path folder, prepared_target(id, target_folder, ops));
    if (!name) return utils::fail(InstanceError::InvalidSourcePath);
    if (kind == SourceKind::Folder) {
      const fs::path destination = launcher_config::unique_file_name(folder, *name);
      if (!helpers::copy_dir_recursive(source, destination, ops)) return utils::fail(InstanceError::FileCopyFailed);
    } else if (decompress) {
      OLVEX_CHECK(unpack_into(source, folder, *name, ops));
    } else {
      OLVEX_CHECK(copy_file_into(source, folder, *name, ops));
    }
  }
  return utils::ok;
}

utils::Result<void, InstanceError> move_resource_to_instance(const fs::path& source, std::string_view target_id,
                                                             const TargetFolderLookup& target_folder,
                                                             utils::FileOps& ops) {
  auto folder = target_folder(target_id);
  if (!folder) return utils::fail(InstanceError::InstanceNotFoundById);
  if (classify(source) == SourceKind::Other) return utils::fail(InstanceError::InvalidSourcePath);
  const auto name = final_name(source);
  if (!name) return utils::fail(InstanceError::InvalidSourcePath);
  struct stat st {};
  if (::lstat(folder->c_str(), &st) != 0 && !utils::create_dir_all(*folder, ops)) {
    return utils::fail(InstanceError::FolderCreationFailed);
  }
  const fs::path destination = launcher_config::unique_file_name(*folder, *name);
  if (!ops.rename_at(AT_FDCWD, source.string(), AT_FDCWD, destination.string(), false)) {
    return utils::fail(InstanceError::FileMoveFailed);
  }
  return utils::ok;
}

}  // namespace olvex::instance::commands
