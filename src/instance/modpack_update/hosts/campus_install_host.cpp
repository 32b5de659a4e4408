/*
 * Lets an install's commit be stopped from two sides, by a cancel request and by a failed client
 * group. is_cancelled() answers at once from the current state, while cancelled() sleeps until
 * either happens. Both read the group's outcome through client_group_state(), and before_apply()
 * hands over to the client readiness step.
 */
#include "instance/modpack_update/hosts/campus_install_host.hpp"

#include <memory>
#include <utility>

#include "instance/modpack_update/apply/cancellable_wait.hpp"
#include "instance/modpack_update/campus/install_tasks.hpp"
#include "instance/modpack_update/hosts/install_client.hpp"
#include "tasks/streams/resume_signal.hpp"

namespace olvex::instance::modpack_update {

namespace {

// Turns the bare wait into one with a result to race against the group's failure. The id is taken
// by value so that the coroutine owns it while suspended.
boost::asio::awaitable<bool> cancel_requested(std::string instance_id) {
  co_await wait_install_cancel(std::move(instance_id));
  co_return true;
}

}  // namespace

boost::asio::awaitable<void> wait_client_group_failed(std::shared_ptr<SharedClientGroup> group) {
  for (;;) {
    // Listening before reading: an outcome stored between the two still wakes the wait.
    auto woken = std::make_shared<tasks::ResumeSignal>();
    // Each round has its own signal and subscription. A wake that leaves the group pending or
    // ready only leads to another round.
    WakeSignal::Subscription subscription = group->wake.subscribe([woken] { woken->fire(); });
    if (client_group_state(*group).state == ClientGroupOutcome::State::Failed) co_return;
    co_await woken->wait();
  }
}

CampusInstallHost::CampusInstallHost(ModpackJobContext context, std::filesystem::path instance_dir,
                                     std::string target_label, BaselineLoader target_loader)
    : UpdateApplyHost(std::move(context), std::move(instance_dir), std::move(target_label), std::move(target_loader)) {}

bool CampusInstallHost::is_cancelled() {
  if (UpdateApplyHost::is_cancelled()) return true;
  return client_group_state(*context().client_group).state == ClientGroupOutcome::State::Failed;
}

boost::asio::awaitable<void> CampusInstallHost::cancelled() {
  (void)co_await apply::first_or_stop(cancel_requested(context().instance_id),
                                      wait_client_group_failed(context().client_group));
}

boost::asio::awaitable<apply::Done> CampusInstallHost::before_apply() {
  co_return co_await prepare_install_client(context());
}

}  // namespace olvex::instance::modpack_update
