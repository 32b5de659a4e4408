#include "instance/commands/instance_rename_delete.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "instance/commands/instance_list.hpp"
#include "instance/commands/instance_save_lock.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "launcher_config/config_events.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

utils::OlvexError code(InstanceError error) { return utils::OlvexError(olvex_message(error)); }

struct RenameTarget {
  fs::path version_path;
  std::string name;
  bool mapped = false;
};

// The file's record with the new label, replaced atomically, under the instance configuration
// lock so that it does not interleave with the other rewrites of instance files.
bool write_label(const fs::path& version_path, const std::string& label) {
  const fs::path file = instance_config_path(version_path);
  std::lock_guard lock(INSTANCE_CONFIG_LOCK);
  auto bytes = utils::read_file(file);
  if (!bytes) return false;
  Instance record;
  if (!codec::decode_text(*bytes, record)) return false;
  record.display_name = label;
  return static_cast<bool>(write_instance_config_file(file, record));
}

}  // namespace

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> rename_instance(shell::AppHandle app,
                                                                                     std::string instance_id,
                                                                                     std::string new_name) {
  const std::string label(utils::trim_unicode_white_space(new_name));
  // The settings commands of this instance wait meanwhile: one of theirs saving the map's record
  // between the file's change and the map's would put the old label back into the file.
  const std::shared_ptr<InstanceSaveLock> save_lock = instance_save_lock(instance_id);
  auto turn = co_await save_lock->lock();

  std::optional<RenameTarget> target;
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(utils::OlvexError(map.error()));
    if (auto found = (*map)->find(instance_id); found != (*map)->end()) {
      target = RenameTarget{found->second.version_path, found->second.name, true};
    }
  }
  if (!target) {
    auto pending_scan = instance_install_in_progress(app);
    InstanceMap pending = co_await std::move(pending_scan);
    if (auto found = pending.find(instance_id); found != pending.end()) {
      target = RenameTarget{found->second.version_path, found->second.name, false};
    }
  }
  if (!target) co_return utils::fail(code(InstanceError::InstanceNotFoundById));

  auto job = [version_path = target->version_path, label] { return write_label(version_path, label); };
  auto written = co_await runtime::spawn_blocking(std::move(job));
  if (!written || !*written) co_return utils::fail(code(InstanceError::FileCreationFailed));

  if (target->mapped) {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(utils::OlvexError(map.error()));
    if (auto found = (*map)->find(instance_id); found != (*map)->end()) found->second.display_name = label;
  }
  co_return label.empty() ? target->name : label;
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> delete_instance(shell::AppHandle app,
                                                                              std::string instance_id,
                                                                              ProgressChannel progress) {
  fs::path version_path;
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(utils::OlvexError(map.error()));
    auto found = (*map)->find(instance_id);
    if (found == (*map)->end()) co_return utils::fail(code(InstanceError::InstanceNotFoundById));
    version_path = found->second.version_path;
  }
  auto job = [app, instance_id, version_path, progress = std::move(progress)]() {
    launcher_config::AppEventSink events(app);
    RemovalContext context{app.state<ManagedInstanceMap>(),
                           app.state<launcher_config::ManagedLauncherConfig>(),
                           events,
                           launcher_config::get_launcher_config_path(app),
                           {},
                           {}};
    return remove_instance_with_progress(context, instance_id, version_path, progress);
  };
  auto removed = co_await runtime::spawn_blocking(std::move(job));
  if (!removed) co_return utils::fail(utils::OlvexError(olvex_message(removed.error())));
  co_return std::move(*removed);
}

}  // namespace olvex::instance::commands
