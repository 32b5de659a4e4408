#pragma once
// The running campus install of each instance (by instance id) and its cancel cell: the way
// for the discard command to ask the install to stop, and for the install's commit to shut that
// door. The cancel request and the commit change one state byte under one lock, so exactly one
// of them wins: a cancel after the commit began is refused, a commit after a cancel is
// interrupted.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/campus/wake_signal.hpp"
#include "runtime/poison_mutex.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

enum class InstallCancelState : std::uint8_t {
  Running = 0,
  CancelRequested = 1,
  Committing = 2,
};

// Shared by the install-task map, the install job and the discard command.
struct InstallCancelCell {
  runtime::PoisonMutex<InstallCancelState> state{InstallCancelState::Running};
  // Woken, after the state changed and its lock is released, on every cancel request.
  WakeSignal wake;
};

// True exactly when a cancel was requested; false for a poisoned cell.
bool is_cancel_requested(InstallCancelCell& cell);

// "MODPACK_UPDATE_BUSY" once the commit has begun (nothing changes); otherwise the request is
// recorded and every waiter woken. A poisoned cell answers the poisoned-lock text.
utils::Result<void, utils::OlvexError> request_install_cancel(InstallCancelCell& cell);

// The instance's registered cell, or null (also for a poisoned map).
std::shared_ptr<InstallCancelCell> install_task_handle(std::string_view instance_id);

// Stores a cell for the instance (replacing one stored before) until the registration goes;
// the entry is then removed only if it still holds this registration's own cell. A poisoned map
// skips both.
class InstallTaskRegistration {
 public:
  InstallTaskRegistration(std::string instance_id, std::shared_ptr<InstallCancelCell> cell);
  ~InstallTaskRegistration();
  InstallTaskRegistration(const InstallTaskRegistration&) = delete;
  InstallTaskRegistration& operator=(const InstallTaskRegistration&) = delete;

  const std::shared_ptr<InstallCancelCell>& cell() const noexcept { return cell_; }

 private:
  std::string instance_id_;
  std::shared_ptr<InstallCancelCell> cell_;
};

// Entering the commit: with no cell for the instance it goes on; a requested cancel gives
// "MODPACK_INSTALL_INTERRUPTED"; otherwise the cell becomes Committing, after which cancels are
// refused. A poisoned cell answers the poisoned-lock text.
utils::Result<void, utils::OlvexError> begin_install_commit(std::string_view instance_id);

// Between the install's steps: "MODPACK_INSTALL_INTERRUPTED" when the instance's cell holds a
// cancel request.
utils::Result<void, utils::OlvexError> check_install_interrupted(std::string_view instance_id);

// Completes once a cancel of the instance's install is requested; with no cell for the instance
// it never completes. It listens before it looks, so a request between the two still wakes it.
// Safe to abandon at any point.
boost::asio::awaitable<void> wait_install_cancel(std::string instance_id);

}  // namespace olvex::instance::modpack_update
