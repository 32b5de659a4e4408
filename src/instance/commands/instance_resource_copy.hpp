#pragma once
// Sending one item of an instance's folders (a world, a mod, a resource pack, a screenshot)
// to other instances: `copy_resource_to_instances` copies a file or folder into the same kind
// of folder of each target in turn, or unpacks a ZIP archive there into a folder of its own;
// `move_resource_to_instance` renames it into one target. Nothing in a target folder is ever
// replaced: a taken name gives the item a copy name ("Pack copy.zip"). Both answer null, or the
// code of the first failure; nothing is rolled back, and no file-system detail goes with the
// code. Blocking: the copy command runs them on the blocking pool.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::instance::commands {

// The folder of that kind in the instance of that id (created when missing), or nothing for
// an id the instance map does not hold.
using TargetFolderLookup = std::function<std::optional<std::filesystem::path>(std::string_view instance_id)>;

// A file is copied (content and permission bits), or with `decompress` unpacked into a folder
// named after it ("pack.zip" gives "pack"); a folder is copied with copy_dir_recursive and
// `decompress` is ignored. The source is checked before any target: INVALID_SOURCE_PATH. Per
// target in order: INSTANCE_NOT_FOUND_BY_ID, FOLDER_CREATION_FAILED, FILE_COPY_FAILED (a
// destination inside the source included), ZIP_FILE_PROCESS_FAILED.
utils::Result<void, InstanceError> copy_resource_to_instances(const std::filesystem::path& source,
                                                              const std::vector<std::string>& target_ids,
                                                              const TargetFolderLookup& target_folder,
                                                              bool decompress,
                                                              utils::FileOps& ops = utils::system_file_ops());

// A rename and nothing else: across file systems it fails with FILE_MOVE_FAILED and the source
// stays. INSTANCE_NOT_FOUND_BY_ID, INVALID_SOURCE_PATH, FOLDER_CREATION_FAILED.
utils::Result<void, InstanceError> move_resource_to_instance(const std::filesystem::path& source,
                                                             std::string_view target_id,
                                                             const TargetFolderLookup& target_folder,
                                                             utils::FileOps& ops = utils::system_file_ops());

// The folder name an archive unpacks into: without ".zip" (lower case, after a first
// character), else the whole name.
std::string decompressed_folder_name(std::string_view file_name);

}  // namespace olvex::instance::commands
