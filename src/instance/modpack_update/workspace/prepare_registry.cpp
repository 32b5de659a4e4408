/*
 * Keeps one abort handle per instance id in a process-wide map behind a mutex, and ties each entry
 * to the life of its task. run_prepare_task cancels the earlier task, spawns the new one, stores
 * its handle and waits. A cancel_prepare from elsewhere reaches the task through the map and comes
 * back to the waiting command as a cancelled join.
 */
#include "instance/modpack_update/workspace/prepare_registry.hpp"

#include <map>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "runtime/poison_mutex.hpp"
#include "runtime/runtime.hpp"

namespace olvex::instance::modpack_update {
namespace {

using PrepareTasks = runtime::PoisonMutex<std::map<std::string, runtime::AbortHandle, std::less<>>>;

PrepareTasks& prepare_tasks() {
  // Never destroyed: a preparation ending while the process ends must still find it.
  static PrepareTasks& tasks = *new PrepareTasks();
  return tasks;
}

}  // namespace

void cancel_prepare(std::string_view instance_id) {
  runtime::AbortHandle task;
  {
    auto tasks = prepare_tasks().lock();
    if (!tasks) return;
    auto found = (*tasks)->find(instance_id);
    if (found == (*tasks)->end()) return;
    task = std::move(found->second);
    (*tasks)->erase(found);
  }
  // Aborted after the lock is released, so nothing the abort sets off can meet a registry still
  // locked by this call.
  task.abort();
}

void store_prepare_task(const std::string& instance_id, runtime::AbortHandle task) {
  auto tasks = prepare_tasks().lock();
  if (!tasks) return;
  (*tasks)->insert_or_assign(instance_id, std::move(task));
}

void forget_prepare_task(const std::string& instance_id, std::uint64_t task_id) {
  auto tasks = prepare_tasks().lock();
  if (!tasks) return;
  auto found = (*tasks)->find(instance_id);
  // If task 8 has replaced task 7 under this id, the late clean-up of task 7 finds id 8 and leaves
  // the entry alone.
  if (found != (*tasks)->end() && found->second.id() == task_id) (*tasks)->erase(found);
}

bool has_prepare_task(std::string_view instance_id, std::uint64_t task_id) {
  auto tasks = prepare_tasks().lock();
  if (!tasks) return false;
  auto found = (*tasks)->find(instance_id);
  // A `task_id` of 0 accepts whatever task holds the entry.
  return found != (*tasks)->end() && (task_id == 0 || found->second.id() == task_id);
}

boost::asio::awaitable<PrepareAnswer> run_prepare_task(runtime::Runtime& runtime, std::string instance_id,
                                                       boost::asio::awaitable<PrepareAnswer> body) {
  // Must come before the store, which would overwrite the old handle and leave that task running
  // out of reach.
  cancel_prepare(instance_id);
  runtime::JoinHandle<PrepareAnswer> task = runtime.spawn(std::move(body));
  store_prepare_task(instance_id, task.abort_handle());
  // However this command ends: a command dropped mid-wait (its own task aborted) has nobody to
  // answer, so its preparation is stopped too rather than left running without an entry.
  struct Forget {
    // Refers to the coroutine's parameter, which outlives this local in the frame.
    const std::string& id;
    runtime::AbortHandle task;
    ~Forget() {
      if (!task.is_finished()) task.abort();
      forget_prepare_task(id, task.id());
    }
  } forget{instance_id, task.abort_handle()};
  auto joined = co_await std::move(task).join();
  if (joined) co_return std::move(*joined);
  if (joined.error().is_cancelled()) {
    co_return utils::fail(utils::OlvexError(olvex_message(InstanceError::ModpackUpdatePrepareCancelled)));
  }
  co_return utils::fail(utils::OlvexError("modpack update preparation failed: " + olvex_message(joined.error())));
}

}  // namespace olvex::instance::modpack_update
