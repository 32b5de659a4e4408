#include "instance/modpack_update/hosts/install_client.hpp"

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/link/instance_record_update.hpp"
#include "tasks/streams/resume_signal.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {
namespace {

using Clock = std::chrono::steady_clock;
using Step = utils::Result<void, utils::OlvexError>;

std::int64_t whole_ms_since(Clock::time_point start) {
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The group's outcome once it is no longer pending, or none when the install is cancelled
// first. The outcome is looked at before the cancel flag each time the step wakes.
boost::asio::awaitable<std::optional<ClientGroupOutcome>> wait_for_client(SharedClientGroup& group,
                                                                          const std::string& instance_id) {
  const std::shared_ptr<modpack_update::InstallCancelCell> task = modpack_update::install_task_handle(instance_id);
  for (;;) {
    // Listening before reading: a change between the read and the sleep still wakes the step.
    auto woken = std::make_shared<tasks::ResumeSignal>();
    auto wake = [woken] { woken->fire(); };
    WakeSignal::Subscription on_outcome = group.wake.subscribe(wake);
    WakeSignal::Subscription on_cancel;
    if (task) on_cancel = task->wake.subscribe(wake);

    ClientGroupOutcome outcome = client_group_state(group);
    if (outcome.state != ClientGroupOutcome::State::Pending) co_return outcome;
    if (task && modpack_update::is_cancel_requested(*task)) co_return std::nullopt;
    co_await woken->wait();
  }
}

// The pack's loader kind into the instance's origin, in its file and in the map, through the
// one locked read-modify-write of the instance record.
boost::asio::awaitable<Step> record_pack_loader(const ModpackJobContext& context, ModLoaderType loader) {
  modpack_update::InstanceRecordChange set_loader = [loader](Instance& record) {
    if (record.origin) record.origin->loader_type = loader;
  };
  co_return co_await modpack_update::update_instance_record(context.app, context.instance_id, std::move(set_loader));
}

}  // namespace

boost::asio::awaitable<Step> prepare_install_client(const ModpackJobContext& context) {
  const Clock::time_point start = Clock::now();
  SharedClientGroup& group = *context.client_group;
  if (client_group_state(group).state == ClientGroupOutcome::State::Pending) {
    report_job_progress(context, JobProgress{0, 1, 0, 0, ProgressStage::WaitingClient});
  }
  std::optional<ClientGroupOutcome> outcome = co_await wait_for_client(group, context.instance_id);
  if (!outcome) co_return utils::fail(utils::OlvexError(olvex_message(InstanceError::ModpackInstallInterrupted)));
  if (outcome->state == ClientGroupOutcome::State::Failed) co_return utils::fail(utils::OlvexError(outcome->error));
  OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack install client ready: instance={} waited_ms={} elapsed_ms={}",
                 context.instance_id, whole_ms_since(start), whole_ms_since(context.job_start));

  if (context.pack_loader) {
    auto recorded = co_await record_pack_loader(context, *context.pack_loader);
    if (!recorded) co_return recorded;
  }
  co_await helpers::refresh_instances(context.app, false);
  co_return ensure_instance_not_running(context.app, context.instance_id);
}

}  // namespace olvex::instance::modpack_update
