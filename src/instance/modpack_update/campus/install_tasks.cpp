/*
 * Keeps one process-wide map from instance id to cancel cell, and lets a discard and a commit race
 * for that cell's state. An InstallTaskRegistration puts the cell in the map for as long as it
 * lives; the free functions look it up through install_task_handle and then lock the cell itself.
 * The map's lock is released before a cell's lock is taken, so the two are never held together
 * here. Waiters sleep on the cell's wake signal and read the state again each time they are woken.
 */
#include "instance/modpack_update/campus/install_tasks.hpp"

#include <map>
#include <utility>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/models/instance_error.hpp"
#include "tasks/streams/resume_signal.hpp"

namespace olvex::instance::modpack_update {
namespace {

using TaskMap = runtime::PoisonMutex<std::map<std::string, std::shared_ptr<InstallCancelCell>, std::less<>>>;

TaskMap& install_tasks() {
  // Never destroyed: a registration released while the process ends must still find it.
  static TaskMap& tasks = *new TaskMap();
  return tasks;
}

utils::OlvexError interrupted() { return utils::OlvexError(olvex_message(InstanceError::ModpackInstallInterrupted)); }

// The timer is set to the clock's last time point, so the wait does not run out by itself; the
// error of an aborted wait lands in `ignored` instead of being thrown.
boost::asio::awaitable<void> never_completes() {
  boost::asio::steady_timer never(co_await boost::asio::this_coro::executor);
  never.expires_at(boost::asio::steady_timer::time_point::max());
  boost::system::error_code ignored;
  co_await never.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
}

}  // namespace

bool is_cancel_requested(InstallCancelCell& cell) {
  auto state = cell.state.lock();
  return state && **state == InstallCancelState::CancelRequested;
}

utils::Result<void, utils::OlvexError> request_install_cancel(InstallCancelCell& cell) {
  {
    auto state = cell.state.lock();
    if (!state) return utils::fail(utils::OlvexError(olvex_message(state.error())));
    if (**state == InstallCancelState::Committing) {
      return utils::fail(utils::OlvexError(olvex_message(InstanceError::ModpackUpdateBusy)));
    }
    **state = InstallCancelState::CancelRequested;
  }
  // Woken only after the block above released the state lock, because a woken waiter goes on to
  // lock the same state in is_cancel_requested. A repeated request succeeds too and wakes again.
  cell.wake.notify_all();
  return utils::ok;
}

std::shared_ptr<InstallCancelCell> install_task_handle(std::string_view instance_id) {
  auto tasks = install_tasks().lock();
  if (!tasks) return nullptr;
  auto found = (*tasks)->find(instance_id);
  return found == (*tasks)->end() ? nullptr : found->second;
}

InstallTaskRegistration::InstallTaskRegistration(std::string instance_id, std::shared_ptr<InstallCancelCell> cell)
    : instance_id_(std::move(instance_id)), cell_(std::move(cell)) {
  if (auto tasks = install_tasks().lock()) (*tasks)->insert_or_assign(instance_id_, cell_);
}

InstallTaskRegistration::~InstallTaskRegistration() {
  auto tasks = install_tasks().lock();
  if (!tasks) return;
  auto found = (*tasks)->find(instance_id_);
  // Comparing the cell protects a successor: if B registered the same id while A was alive, the
  // entry holds B's cell, and A's end must leave it there.
  if (found != (*tasks)->end() && found->second == cell_) (*tasks)->erase(found);
}

utils::Result<void, utils::OlvexError> begin_install_commit(std::string_view instance_id) {
  const std::shared_ptr<InstallCancelCell> cell = install_task_handle(instance_id);
  if (!cell) return utils::ok;
  // The look and the change to Committing happen under this one lock, so no cancel can slip in
  // between them.
  auto state = cell->state.lock();
  if (!state) return utils::fail(utils::OlvexError(olvex_message(state.error())));
  if (**state == InstallCancelState::CancelRequested) return utils::fail(interrupted());
  **state = InstallCancelState::Committing;
  return utils::ok;
}

utils::Result<void, utils::OlvexError> check_install_interrupted(std::string_view instance_id) {
  const std::shared_ptr<InstallCancelCell> cell = install_task_handle(instance_id);
  if (cell && is_cancel_requested(*cell)) return utils::fail(interrupted());
  return utils::ok;
}

boost::asio::awaitable<void> wait_install_cancel(std::string instance_id) {
  const std::shared_ptr<InstallCancelCell> cell = install_task_handle(instance_id);
  if (!cell) {
    co_await never_completes();
    co_return;
  }
  // Each round makes a fresh signal and subscription, and the state alone decides whether to
  // return; a wake without a cancel request just starts another round.
  for (;;) {
    auto woken = std::make_shared<tasks::ResumeSignal>();
    WakeSignal::Subscription subscription = cell->wake.subscribe([woken] { woken->fire(); });
    if (is_cancel_requested(*cell)) co_return;
    co_await woken->wait();
  }
}

}  // namespace olvex::instance::modpack_update
