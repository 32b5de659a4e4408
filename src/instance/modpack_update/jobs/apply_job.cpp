/*
 * Carries a confirmed update from request to outcome: it finds the linked instance, repairs an
 * interrupted update, plans again, compares the new plan with the confirmed one, builds the
 * commit's input and runs the commit. The order matters, since each step works on what the earlier
 * ones returned, and a failure before or in the commit ends the job with its error text. The
 * repair, the building of the input and the final clean-up run on the blocking pool, in closures
 * that own copies of what they need.
 */
#include "instance/modpack_update/jobs/apply_job.hpp"

#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/hosts/update_apply_host.hpp"
#include "instance/modpack_update/link/update_source.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/plan/update_planning.hpp"
#include "instance/modpack_update/workspace/local_target.hpp"
#include "instance/modpack_update/workspace/memory.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/json/writer.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;
using utils::fail;

namespace {

using JobResult = utils::Result<UpdateOutcome, std::string>;

std::string code(InstanceError error) { return std::string(code_text(error)); }

// "key=KeepLocal,…" in key order.
std::string choices_log_text(const ResolutionMap& choices) {
  std::string text;
  for (const auto& [key, resolution] : choices) {
    if (!text.empty()) text += ",";
    text += key + "=" + std::string(conflict_resolution_log_name(resolution));
  }
  return text;
}

// The early repair: under the update lock, the game check and the recovery of an interrupted
// update. Blocking.
utils::Result<void, std::string> repair_before_planning(const shell::AppHandle& app, const fs::path& directory,
                                                        const std::string& instance_id) {
  // Held until this function returns, so no other holder can step between the game check and the
  // recovery. It is released before the planning, and the commit locks again for itself.
  auto lock = lock_instance_for_update(directory);
  if (!lock) return fail(std::move(lock).error());
  if (auto running = ensure_instance_not_running(app, instance_id); !running) return fail(running.error().message);
  auto recovered = recover_interrupted_update(directory);
  if (!recovered) return fail(std::move(recovered).error());
  return utils::ok;
}

boost::asio::awaitable<JobResult> apply_check(shell::AppHandle app, ApplyRequest request,
                                              tasks::ModpackTaskHandles stage_tasks) {
  OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack update apply: instance={} plan_hash={} choices=[{}]",
                 request.instance_id, request.plan_hash, choices_log_text(request.choices));
  auto linked = co_await linked_instance(app, request.instance_id, true);
  if (!linked) co_return fail(std::move(linked).error().message);
  // A lookup that succeeds but holds no value is a separate case from a failed one: there is no
  // link to update through, so the answer is the unsupported code.
  if (!*linked) co_return fail(code(InstanceError::ModpackUpdateUnsupported));
  const LinkedInstance link = std::move(**linked);
  // An early refusal before any planning. It is taken without the update lock, so the repair asks
  // again under the lock in case the game has started meanwhile.
  if (auto running = ensure_instance_not_running(app, request.instance_id); !running) {
    co_return fail(running.error().message);
  }

  ModpackJobContext progress = report_progress_step(app, link.instance);
  progress.stage_tasks = std::move(stage_tasks);
  report_job_progress(progress, JobProgress{0, 1, 0, 0, ProgressStage::Preparing});

  auto loaded = co_await require_modpack_baseline(link);
  if (!loaded) co_return fail(std::move(loaded).error().message);
  const ModpackBaseline baseline = std::move(loaded).value();

  // Must finish before the plan is made, otherwise the plan would be worked out from a folder left
  // half updated.
  auto repair = [app, directory = link.directory, id = link.instance.id] {
    return repair_before_planning(app, directory, id);
  };
  auto repaired = co_await runtime::run_blocking(std::move(repair));
  if (!repaired) co_return fail(std::move(repaired).error());

  auto resolved = co_await resolve_update_source(app, link);
  if (!resolved) co_return fail(std::move(resolved).error().message);
  // No source for the link means that there is nothing left to match the confirmed plan, so the
  // user is told it is stale.
  if (!*resolved) co_return fail(code(InstanceError::ModpackUpdateStale));
  const sources::UpdateSource source = std::move(**resolved);

  RemotePlanRequest planning{link, baseline, source, request.optional_choice, "modpack update apply refused"};
  auto planned = co_await plan_remote_update(app, std::move(planning), progress);
  if (!planned) co_return fail(std::move(planned).error());
  RemotePlan plan = std::move(planned).value();
  if (plan.reinstall_required()) co_return fail(code(InstanceError::ModpackUpdateReinstallRequired));

  // Read only after the reinstall case has returned, and copied because the plan is moved away
  // below.
  const std::string current_hash = plan.completed->plan_hash;
  // Equal hashes go straight on. When they differ, say "A" confirmed and "B" now, the update still
  // goes on if the preview made again yields "A"; if not, the cached plan is dropped and the job
  // ends as stale.
  if (current_hash != request.plan_hash) {
    const bool matches = co_await preview_matches_confirmed(app, link, source, plan, baseline, request.optional_choice,
                                                            request.plan_hash);
    if (!matches) {
      remove_plan_cache(link.directory);
      OLVEX_LOG_INFO(kModpackCommandsLogTarget,
                     "modpack update apply stale: instance={} confirmed plan_hash={} current plan_hash={}",
                     link.instance.id, request.plan_hash, current_hash);
      co_return fail(code(InstanceError::ModpackUpdateStale));
    }
  }

  // These three values are needed after the plan has moved into the closure below, so they are
  // copied out first.
  const std::string label = plan.remote.record.label;
  const BaselineLoader target_loader = plan.remote.record.loader;
  const std::string version_id = plan.remote.record.version_id;
  // Without mutable the captured plan and choices would be const and could not be moved on into
  // commit_parts.
  auto build = [link, baseline, plan = std::move(plan), choices = std::move(request.choices)]() mutable {
    return commit_parts(link, baseline, std::move(plan), std::move(choices), "modpack update apply resolutions");
  };
  auto built = co_await runtime::run_blocking(std::move(build));
  if (!built) co_return fail(std::move(built).error());
  CommitParts parts = std::move(built).value();

  // A local of this coroutine, so it lives across the awaited commit, and its loader flag can
  // still be read for the outcome.
  UpdateApplyHost host(progress, link.directory, label, target_loader);
  // Only the input is moved out; the memory suggestion stays in parts for the clean-up.
  auto committed = co_await run_prepared_update(host, std::move(parts.input));
  if (!committed) co_return fail(std::move(committed).error());

  // Reached only after a successful commit, so a failed update records no memory suggestion here.
  auto after = [directory = link.directory, name = link.instance.name, memory = std::move(parts.memory)] {
    remove_local_target(directory);
    record_memory_suggestion(memory, directory, name);
  };
  // Both clean-ups report their own failures; the update stands either way.
  (void)co_await runtime::spawn_blocking(std::move(after));
  co_return UpdateOutcome{version_id, host.loader_install_pending().load()};
}

}  // namespace

boost::asio::awaitable<utils::Result<UpdateOutcome, std::string>> modpack_update_apply_check(
    shell::AppHandle app, ApplyRequest request, tasks::ModpackTaskHandles stage_tasks) {
  co_return co_await apply_check(std::move(app), std::move(request), std::move(stage_tasks));
}

std::string serialize_group_result(std::string_view group) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  writer.key("group");
  writer.string(group);
  writer.end_object();
  return out;
}

}  // namespace olvex::instance::modpack_update
