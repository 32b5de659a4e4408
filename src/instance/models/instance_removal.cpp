#include "instance/models/instance_removal.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "launcher_config/config_file.hpp"
#include "launcher_config/key_path_access.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/io_error.hpp"

namespace olvex::instance {

OLVEX_RECORD_DEFINE(InstanceDeleteProgress, "InstanceDeleteProgress", Lenient,
                    field("stage", &InstanceDeleteProgress::stage, Defaulted),
                    field("totalFiles", &InstanceDeleteProgress::total_files, Defaulted),
                    field("deletedFiles", &InstanceDeleteProgress::deleted_files, Defaulted));

void send_instance_delete_progress(const ProgressChannel& channel, std::string_view stage, std::uint64_t total_files,
                                   std::uint64_t deleted_files) {
  if (!channel) return;
  auto text = codec::encode_compact(InstanceDeleteProgress{std::string(stage), total_files, deleted_files});
  if (text) channel(*text);
}

namespace {

struct Entry {
  std::filesystem::path path;
  bool plain_directory;
};

// Sends a message of the running stage at most once per interval.
class Throttle {
 public:
  Throttle(const RemovalContext& context, const ProgressChannel& progress) : context_(context), progress_(progress) {}

  void restart() { last_ = context_.now(); }
  void tick(std::string_view stage, std::uint64_t total, std::uint64_t deleted) {
    if (context_.now() - last_ < kProgressInterval) return;
    send_instance_delete_progress(progress_, stage, total, deleted);
    restart();
  }
  void send(std::string_view stage, std::uint64_t total, std::uint64_t deleted) {
    send_instance_delete_progress(progress_, stage, total, deleted);
  }

 private:
  const RemovalContext& context_;
  const ProgressChannel& progress_;
  std::chrono::steady_clock::time_point last_{};
};

utils::IoError io_error(const std::error_code& ec) { return utils::IoError::from_error_code(ec); }

class Scan {
 public:
  explicit Scan(Throttle& throttle) : throttle_(throttle) {}

  // Everything below `dir`, each folder after its content; links are listed, never entered.
  utils::Result<void, utils::IoError> below(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return utils::fail(io_error(ec));
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return utils::fail(io_error(ec));
      const std::filesystem::path child = it->path();
      const auto status = std::filesystem::symlink_status(child, ec);
      if (ec) return utils::fail(io_error(ec));
      const bool plain_directory = std::filesystem::is_directory(status);
      if (plain_directory) OLVEX_CHECK(below(child));
      add({child, plain_directory});
    }
    return utils::ok;
  }

  void add(Entry entry) {
    if (!entry.plain_directory) ++files_;
    entries_.push_back(std::move(entry));
    throttle_.tick(kStageScanning, files_, 0);
  }

  std::vector<Entry>& entries() { return entries_; }
  std::uint64_t files() const { return files_; }

 private:
  Throttle& throttle_;
  std::vector<Entry> entries_;
  std::uint64_t files_ = 0;
};

utils::Result<void, utils::IoError> remove_entry(const Entry& entry) {
  const int done = entry.plain_directory ? ::rmdir(entry.path.c_str()) : ::unlink(entry.path.c_str());
  if (done != 0 && errno != ENOENT) return utils::fail(utils::IoError::last_os_error());
  return utils::ok;
}

utils::Result<void, utils::OlvexError> delete_tree(const RemovalContext& context, const std::filesystem::path& dir,
                                                   const ProgressChannel& progress) {
  Throttle throttle(context, progress);
  throttle.send(kStageScanning, 0, 0);
  std::error_code ec;
  const auto root = std::filesystem::symlink_status(dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return utils::fail(utils::OlvexError(io_error(ec)));
  if (ec || root.type() == std::filesystem::file_type::not_found) {
    throttle.send(kStageFinalizing, 0, 0);
    return utils::ok;
  }
  Scan scan(throttle);
  throttle.restart();
  const bool root_is_directory = std::filesystem::is_directory(root);
  if (root_is_directory) OLVEX_CHECK(scan.below(dir));
  scan.add({dir, root_is_directory});

  const std::uint64_t total = scan.files();
  std::uint64_t deleted = 0;
  throttle.send(kStageDeleting, total, 0);
  throttle.restart();
  for (const Entry& entry : scan.entries()) {
    OLVEX_CHECK(remove_entry(entry));
    if (!entry.plain_directory) ++deleted;
    throttle.tick(kStageDeleting, total, deleted);
  }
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
    successor = remove_instance_and_pick_fallback(*instances, instance_id);
  }

  OLVEX_TRY(auto config, context.config.lock());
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
