#pragma once
// The file work of adopting a published version: the files its delete rules remove (kept as
// copies in ".olvex-update/publish-deleted" until the next time), whether a plan does nothing
// but such deletions, and the text baselines of its files in ".olvex-update/base". The last is
// also what the channel update's commit keeps its text baselines with, through the slot of
// modpack_update/apply/published_baselines.hpp. All of it is blocking file work.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/update_plan.hpp"
#include "instance/modpack_update/plan_records.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::finish {

inline constexpr std::string_view kPublishDeletedFolderName = "publish-deleted";
// The local finish's warnings are the publish commands'.
inline constexpr std::string_view kFinishLogTarget = "app_lib::instance::modpack_publish::commands";

// <instance>/.olvex-update/publish-deleted
std::filesystem::path publish_deleted_dir(const std::filesystem::path& instance_dir);

// For each "delete" change whose path the remote's delete rules govern, in the changes' order:
// the path and its ".disabled" twin, each when an entry of that name is there (a link counts).
// A path the relative-path check refuses answers its text ("MultiMC: unsafe relative path: ...").
utils::Result<std::vector<std::string>, std::string> collect_published_delete_targets(
    const std::filesystem::path& instance_dir, const std::vector<modpack_update::FileChange>& changes,
    const modpack_update::StoredRemoteModpack& remote);

// No conflicts, no new optional files, and every entry of "changes" and "autoMerged" a deletion
// by a delete rule or a retirement that restores nothing.
bool plan_is_rule_deletion_only(const modpack_update::UpdatePlan& plan,
                                const modpack_update::StoredRemoteModpack& remote);

// Copies every target into the backup folder (an older backup removed first), then deletes the
// targets; answers how many were deleted. Nothing is touched when a target or the backup folder
// lies behind a symbolic link inside the instance: deleting through one could remove a file
// elsewhere. Errors are file fault texts; a failed deletion is also logged, and what was deleted
// before it stays deleted, its copy kept.
utils::Result<std::uint64_t, std::string> apply_published_delete_targets(
    const std::filesystem::path& instance_dir, const std::vector<std::string>& targets,
    utils::FileOps& ops = utils::system_file_ops());

// Keeps "base/<sha1>" for every file whose content on disk (the ".disabled" twin for a disabled
// entry) is still the recorded mergeable text, keeps copies already there for text-named
// entries, and removes every other file of the folder (folders and links stay). Only a SHA-1 of
// 40 lower-case hex digits names a copy; any other entry is passed over unlooked-at. Errors carry
// a file fault.
utils::Result<void, utils::IoError> cache_published_text_baselines(
    const std::filesystem::path& instance_dir, const std::vector<modpack_update::BaselineFile>& files,
    utils::FileOps& ops = utils::system_file_ops());

// Puts cache_published_text_baselines into the update commit's slot; set-up calls it once.
void install_published_text_baselines_cache();

}  // namespace olvex::instance::modpack_publish::finish
