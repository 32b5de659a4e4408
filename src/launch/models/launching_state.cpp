/*
 * Holds the operations on the launching queue and its entries: handing out ids, admitting, finding
 * and removing entries, and writing one as JSON. The id ties these together, since the window
 * labels and the log path are built from it as well. The queue functions take no lock on the queue
 * themselves, whereas the id counter is atomic and needs none.
 */
#include "launch/models/launching_state.hpp"

#include <algorithm>
#include <atomic>
#include <shared_mutex>
#include <utility>

#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_monitor.hpp"

namespace olvex::launch {


// The quoted keys are what appears in the JSON, so a C++ member can be renamed without changing
// the form the pages read.
OLVEX_RECORD_DEFINE(LaunchingState, "LaunchingState", Lenient,
                    field("id", &LaunchingState::id, Required),
                    field("currentStep", &LaunchingState::current_step, Required),
                    field("selectedJava", &LaunchingState::selected_java, Required),
                    field("selectedInstance", &LaunchingState::selected_instance, Required),
                    field("gameConfig", &LaunchingState::game_config, Required),
                    field("clientInfo", &LaunchingState::client_info, Required),
                    field("selectedPlayer", &LaunchingState::selected_player, Optional),
                    field("authServerMeta", &LaunchingState::auth_server_meta, Optional),
                    field("fullCommand", &LaunchingState::full_command, Required),
                    field("pid", &LaunchingState::pid, Required));

std::string launching_state_json(const LaunchingState& state) {
  return std::move(codec::encode_compact(state)).value();
}

std::string game_log_label(std::uint64_t launching_id) { return "game_log_" + std::to_string(launching_id); }

std::string game_log_relative_path(std::uint64_t launching_id) {
  return "game/" + game_log_label(launching_id) + ".log";
}

std::string game_error_label(std::uint64_t launching_id) { return "game_error_" + std::to_string(launching_id); }

// The pointer leads into the vector's own storage: an append or a removal can invalidate it, so
// use it under the same queue lock and do not keep it.
LaunchingState* find_launching_state(LaunchingQueue& queue, std::uint64_t launching_id) {
  auto found = std::find_if(queue.begin(), queue.end(), [&](const LaunchingState& s) { return s.id == launching_id; });
  return found == queue.end() ? nullptr : &*found;
}

std::size_t remove_launching_states(LaunchingQueue& queue, std::uint64_t launching_id) {
  return std::erase_if(queue, [&](const LaunchingState& s) { return s.id == launching_id; });
}

namespace {

// Starts at 0, so the first id is at least 1.
std::atomic<std::uint64_t> g_last_launching_id{0};

}  // namespace

// With 1000 handed out last, a call at second 1000 gets 1001 and a call at 1005 gets 1005. If the
// clock is then set back to 900, the next id is 1006, so ids keep rising within a run.
std::uint64_t next_launching_id(std::uint64_t now_seconds) {
  std::uint64_t last = g_last_launching_id.load();
  std::uint64_t next = 0;
  do {
    next = std::max(now_seconds, last + 1);
  } while (!g_last_launching_id.compare_exchange_weak(last, next));
  return next;
}

namespace {

// Takes the groups' lock while the caller already holds the queue, so code that needs both must
// take them in that order to avoid a deadlock.
bool update_group_running(tasks::TaskMonitor& monitor, const std::string& instance_id) {
  std::shared_lock lock(monitor.groups->mutex);
  for (const auto& [name, group] : monitor.groups->groups) {
    if (!name.starts_with(tasks::kModpackUpdatePrefix) || tasks::is_finished(group.status)) continue;
    if (group.owner == instance_id) return true;
  }
  return false;
}

}  // namespace

utils::Result<void, utils::OlvexError> admit_launching_state(LaunchingQueue& queue, tasks::TaskMonitor& monitor,
                                                             LaunchingState state) {
  // A reference into `state`, valid for the checks but not after the move below.
  const instance::Instance& target = state.selected_instance;
  if (instance::modpack_update::is_instance_locked_for_update(target.version_path) ||
      update_group_running(monitor, target.id)) {
    return utils::fail(utils::OlvexError(instance::InstanceError::ModpackUpdateBusy));
  }
  queue.push_back(std::move(state));
  return utils::ok;
}

}  // namespace olvex::launch
