/*
 * Deletes an instance's folder, takes the instance out of the map and, when it was the selected
 * one, moves the selection and saves the configuration. Both public functions go through
 * run_removal; the silent one passes an empty channel, which turns each progress message into a
 * no-op. The folder goes first, so a failed deletion leaves the map entry and the selection as
 * they were.
 */
#include "instance/models/instance_removal.hpp"

#include "launcher_config/config_file.hpp"
#include "launcher_config/key_path_access.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/io_error.hpp"
#include "utils/no_follow_tree.hpp"

namespace olvex::instance {

OLVEX_RECORD_DEFINE(InstanceDeleteProgress, "InstanceDeleteProgress", Lenient,
                    field("stage", &InstanceDeleteProgress::stage, Defaulted),
                    field("totalFiles", &InstanceDeleteProgress::total_files, Defaulted),
                    field("deletedFiles", &InstanceDeleteProgress::deleted_files, Defaulted));

void send_instance_delete_progress(const ProgressChannel& channel, std::string_view stage, std::uint64_t total_files,
                                   std::uint64_t deleted_files) {
  if (!channel) return;
  auto text = codec::encode_compact(InstanceDeleteProgress{std::string(stage), total_files, deleted_files});
  // A message that cannot be encoded is dropped; progress must not fail the removal.
  if (text) channel(*text);
}

namespace {

// Sends a message of the running stage at most once per interval.
class Throttle {
 public:
  Throttle(const RemovalContext& context, const ProgressChannel& progress) : context_(context), progress_(progress) {}

  void restart() { last_ = context_.now(); }
  void tick(std::string_view stage, std::uint64_t total, std::uint64_t deleted) {
    // Too early a call is dropped, not queued: the counts are running totals, so the next message
    // covers it. With the 50 ms interval and a restart at 0, ticks at 20 and 49 send nothing,
    // while one at 50 sends and opens the next interval there.
    if (context_.now() - last_ < kProgressInterval) return;
    send_instance_delete_progress(progress_, stage, total, deleted);
    restart();
  }
  // Stage changes go out at once, whatever the interval, and do not restart it; delete_tree calls
  // restart() itself.
  void send(std::string_view stage, std::uint64_t total, std::uint64_t deleted) {
    send_instance_delete_progress(progress_, stage, total, deleted);
  }

 private:
  const RemovalContext& context_;
  const ProgressChannel& progress_;
  std::chrono::steady_clock::time_point last_{};
};

// Lists the whole tree before deleting anything, then deletes it relative to folder handles;
// links are listed and removed as entries of their own and never followed, also when a folder
// is swapped for one between the two walks.
utils::Result<void, utils::OlvexError> delete_tree(const RemovalContext& context, const std::filesystem::path& dir,
                                                   const ProgressChannel& progress) {
  Throttle throttle(context, progress);
  throttle.send(kStageScanning, 0, 0);
  throttle.restart();
  std::uint64_t total = 0;
  auto listed = utils::list_tree_no_follow(dir, [&](const utils::TreeNode& entry) {
    // Directories are left out of the total here and of the count below, so a folder with 3 files
    // in 2 subfolders runs to 3 of 3.
    if (!entry.plain_directory) ++total;
    throttle.tick(kStageScanning, total, 0);
  });
  if (!listed) return utils::fail(utils::OlvexError(std::move(listed).error()));
  // No tree in a successful listing means nothing to delete: this counts as success, and
  // run_removal goes on to drop the map entry.
  if (!*listed) {
    throttle.send(kStageFinalizing, 0, 0);
    return utils::ok;
  }

  std::uint64_t deleted = 0;
  throttle.send(kStageDeleting, total, 0);
  throttle.restart();
  auto removed = utils::remove_listed_tree(**listed, [&](const utils::TreeNode& entry) {
    if (!entry.plain_directory) ++deleted;
    throttle.tick(kStageDeleting, total, deleted);
  });
  if (!removed) return utils::fail(utils::OlvexError(std::move(removed).error()));
  throttle.send(kStageFinalizing, total, deleted);
  return utils::ok;
}

utils::Result<void, utils::OlvexError> run_removal(RemovalContext& context, std::string_view instance_id,
                                                   const std::filesystem::path& instance_dir,
                                                   const ProgressChannel& progress) {
  if (context.cancel_mod_enrichment) context.cancel_mod_enrichment(instance_id);
  OLVEX_CHECK(delete_tree(context, instance_dir, progress));
  if (context.forget_file_index) context.forget_file_index(instance_dir);

  std::string successor;
  {
    OLVEX_TRY(auto instances, context.instances.lock());
    // The guard ends with this block, so the configuration's lock below is not waited for while
    // the map is held.
    successor = remove_instance_and_pick_fallback(*instances, instance_id);
  }

  OLVEX_TRY(auto config, context.config.lock());
  // Another selection stays valid, so nothing is changed or saved. With "a" removed while "b" is
  // selected the function ends here; with "a" selected the selection becomes the successor, or ""
  // when the map is empty.
  if (config->states.shared.selected_instance_id != instance_id) return utils::ok;
  OLVEX_CHECK(launcher_config::update_launcher_config_partial(*config, context.events, launcher_config::kSelectedInstanceIdPath,
                                             launcher_config::json_string_text(successor)));
  utils::FileOps& ops = context.file_ops != nullptr ? *context.file_ops : utils::system_file_ops();
  OLVEX_CHECK(launcher_config::save_launcher_config(*config, context.config_path, ops));
  return utils::ok;
}

}  // namespace

utils::Result<void, utils::OlvexError> remove_instance_with_progress(RemovalContext& context,
                                                                     std::string_view instance_id,
                                                                     const std::filesystem::path& instance_dir,
                                                                     const ProgressChannel& progress) {
  return run_removal(context, instance_id, instance_dir, progress);
}

utils::Result<void, utils::OlvexError> remove_instance(RemovalContext& context, std::string_view instance_id,
                                                       const std::filesystem::path& instance_dir) {
  return run_removal(context, instance_id, instance_dir, ProgressChannel());
}

}  // namespace olvex::instance
