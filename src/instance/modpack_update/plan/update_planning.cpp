/*
 * Plans an update in two halves that share one RemotePlan. The first prepares the remote modpack,
 * fits the optional files and compares components; a Reinstall verdict ends the work there with a
 * short answer. The second builds the plan against the instance folder, builds it again if lost
 * base texts came back, fetches the conflicting target texts and completes the plan on the
 * blocking pool. It must be given the result the first half filled, since it reads the remote
 * record, the loader change and the selection from it. Failures travel back as text and end the
 * run.
 */
#include "instance/modpack_update/plan/update_planning.hpp"

#include <tuple>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/plan/component_changes.hpp"
#include "instance/modpack_update/plan/optional_selection.hpp"
#include "instance/modpack_update/remote/remote_preparation.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

using utils::fail;

namespace {

std::string code(InstanceError error) { return std::string(code_text(error)); }

std::string joined_paths(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) {
    if (!text.empty()) text += ", ";
    text += path;
  }
  return text;
}

// One entry of another kind is enough for false: a list of two plain retirements passes, the same
// list with an Update added does not.
bool touches_no_content(const std::vector<FileChange>& changes) {
  for (const FileChange& change : changes) {
    if (change.kind != ChangeKind::Retire || change.restored) return false;
  }
  return true;
}

// One build of the plan; files under both names refuse it, logged only when `log_refusal`.
boost::asio::awaitable<utils::Result<ProvisionalPlan, std::string>> build_checked_plan(
    const RemotePlanRequest& request, const StoredRemoteModpack& target, bool log_refusal) {
  auto built = co_await build_update_plan(request.link.directory, request.baseline, target);
  if (!built) co_return fail(std::move(built).error());
  // The builder reports files under both names as data inside a successful result, so they have to
  // be checked for here before the plan is handed on.
  if (!built->both_variants.empty()) {
    if (log_refusal) {
      OLVEX_LOG_INFO(kModpackCommandsLogTarget, "{}: instance={} both variants on disk: {}",
                     request.both_variants_refusal, request.link.instance.id, joined_paths(built->both_variants));
    }
    co_return fail(code(InstanceError::ModpackUpdateBothVariants));
  }
  co_return std::move(built).value();
}

}  // namespace

// Component changes and new optional files are not looked at, so a plan that lists some can still
// be a fast-forward. A single plain Retire with everything else empty gives true; one conflict
// beside it gives false.
bool is_fast_forward(const UpdatePlan& plan) {
  return !plan.reinstall_required && !plan.restore_components && !plan.loader_change && plan.conflicts.empty() &&
         touches_no_content(plan.changes) && touches_no_content(plan.auto_merged);
}

UpdatePlan update_plan_answer(const CompletedPlan& plan, const StoredRemoteModpack& target,
                              const ModpackBaseline& baseline, std::string from_version_id,
                              std::optional<LoaderChange> loader_change, const OptionalSelection& selection) {
  UpdatePlan answer;
  answer.from_version_id = std::move(from_version_id);
  answer.to_version_id = target.version_id;
  answer.to_label = target.label;
  answer.changes = plan.changes;
  answer.conflicts = plan.conflicts;
  answer.auto_merged = plan.auto_merged;
  answer.loader_change = std::move(loader_change);
  answer.component_changes = component_changes(baseline, target);
  answer.reinstall_required = false;
  answer.restore_components = plan.restore_components;
  answer.plan_hash = plan.plan_hash;
  answer.new_optional = selection.new_optional;
  // Has to come after the flags, the loader change and the lists are set, because it reads them
  // from the answer. On an answer not yet filled, the empty lists and false flags would pass as a
  // fast-forward.
  answer.fast_forward = is_fast_forward(answer);
  return answer;
}

UpdatePlan reinstall_plan_answer(const StoredRemoteModpack& target, const ModpackBaseline& baseline,
                                 std::string from_version_id, const OptionalSelection& selection) {
  UpdatePlan answer;
  answer.from_version_id = std::move(from_version_id);
  answer.to_version_id = target.version_id;
  answer.to_label = target.label;
  answer.component_changes = component_changes(baseline, target);
  answer.reinstall_required = true;
  answer.restore_components = false;
  answer.new_optional = selection.new_optional;
  // Comes out false because reinstall_required was set above; the empty lists alone would have
  // given true.
  answer.fast_forward = is_fast_forward(answer);
  return answer;
}

// The completed plan is only copied from, so the caller can go on using it, while the answer and
// the merged texts are moved in.
PreparedUpdate prepared_update_of(const CompletedPlan& plan, UpdatePlan answer,
                                  std::map<std::string, std::string> merged_texts) {
  PreparedUpdate prepared;
  prepared.plan = std::move(answer);
  prepared.merge_texts = std::move(merged_texts);
  prepared.target_disabled = plan.variants;
  prepared.deletion_lists = plan.prunes;
  prepared.added_candidates = plan.ignores.added;
  return prepared;
}

boost::asio::awaitable<utils::Result<RemotePlan, std::string>> prepare_remote_plan(
    shell::AppHandle app, const RemotePlanRequest& request, RemoteReady on_remote_ready,
    remote::RemoteCacheWriteBehind* behind) {
  const LinkedInstance& link = request.link;
  auto prepared =
      co_await remote::prepare_remote_archive(app, link.origin, link.directory, link.instance.name, request.source, behind);
  if (!prepared) co_return fail(std::move(prepared).error().message);

  RemotePlan result;
  result.remote = std::move(prepared).value();
  // A reference into the result, not a copy, so whatever the steps below do to the record reaches
  // the second half.
  StoredRemoteModpack& target = result.remote.record;
  if (on_remote_ready) on_remote_ready(target);
  // Runs before the component comparison and the plan build, so both see the record after it was
  // fitted to the player's choice. The callback above sees it before that.
  result.selection = optional_selection(target, link.directory, request.baseline.files, request.optional_choice);
  // An origin without a version id is no failure here; the comparison is told about it and gives
  // the verdict.
  const bool version_missing = link.origin.version_id.empty();
  result.components = components_changed(request.baseline, target, version_missing);
  // Stopping here leaves the loader change and the completed plan unset, so a caller has to ask
  // reinstall_required() before it dereferences `completed` or starts the second half.
  if (result.reinstall_required()) {
    result.answer = reinstall_plan_answer(target, request.baseline, link.origin.version_id, result.selection);
    co_return result;
  }
  result.loader_change = loader_change_between(request.baseline.loader, target.loader);
  co_return result;
}

boost::asio::awaitable<utils::Result<void, std::string>> finish_remote_plan(shell::AppHandle app,
                                                                           const RemotePlanRequest& request,
                                                                           RemotePlan& result,
                                                                           const ModpackJobContext& progress) {
  const LinkedInstance& link = request.link;
  // Refers to the record inside `result`. That record is moved into the blocking job below and put
  // back afterwards, so `target` must not be read between the two.
  const StoredRemoteModpack& target = result.remote.record;
  auto built = co_await build_checked_plan(request, target, true);
  if (!built) co_return fail(std::move(built).error());
  const bool recovered =
      co_await recover_text_baselines(app, link, request.baseline, built->conflicts, progress);
  // The first build was made without the texts just stored, so its plan is replaced as a whole.
  // Passing false keeps a refusal of the second build out of the log, though it still ends the
  // step.
  if (recovered) {
    auto again = co_await build_checked_plan(request, target, false);
    if (!again) co_return fail(std::move(again).error());
    built = std::move(again);
  }

  // Must follow the possible rebuild, so that the texts fetched belong to the conflicts of the
  // plan that gets completed.
  auto texts = co_await fetch_remote_conflict_texts(link, built->conflicts, result.remote, progress);
  if (!texts) co_return fail(std::move(texts).error());
  result.remote_texts = std::move(texts).value();

  // The job owns what it reads while this task waits (a cancelled wait leaves the job running),
  // and hands the remote modpack and its texts back: a copy of the record of every file of the
  // target took a good part of this step.
  auto complete = [plan = std::move(built).value(), dir = link.directory, remote = std::move(result.remote.record),
                   new_texts = std::move(result.remote_texts)]() mutable {
    CompletedPlan completed = complete_update_plan(std::move(plan), dir, remote, new_texts);
    return std::make_tuple(std::move(completed), std::move(remote), std::move(new_texts));
  };
  auto completed = co_await runtime::spawn_blocking(std::move(complete));
  // On this path the record and the texts have gone with the job and are not put back, so the
  // caller has to drop `result` after a failure.
  if (!completed) co_return fail(runtime::olvex_message(completed.error()));
  auto& [plan, remote, new_texts] = *completed;
  // Put back before the answer is made: `target` refers to this very record, and its version id,
  // label and components would otherwise be read from a moved-from object.
  result.remote.record = std::move(remote);
  result.remote_texts = std::move(new_texts);
  result.completed = std::move(plan);
  result.answer = update_plan_answer(*result.completed, target, request.baseline, link.origin.version_id,
                                     result.loader_change, result.selection);
  co_return utils::ok;
}

boost::asio::awaitable<utils::Result<RemotePlan, std::string>> plan_remote_update(shell::AppHandle app,
                                                                                 RemotePlanRequest request,
                                                                                 const ModpackJobContext& progress,
                                                                                 RemoteReady on_remote_ready) {
  // The request lives in this coroutine's frame, so both halves can borrow it while they are
  // suspended. `progress` is only a reference, and the caller must keep it alive until the plan is
  // done.
  auto prepared = co_await prepare_remote_plan(app, request, std::move(on_remote_ready));
  if (!prepared) co_return fail(std::move(prepared).error());
  RemotePlan result = std::move(prepared).value();
  // Reinstall counts as a success: the first half has already set the answer, and there is no plan
  // to build.
  if (result.reinstall_required()) co_return result;
  if (auto finished = co_await finish_remote_plan(app, request, result, progress); !finished) {
    co_return fail(std::move(finished).error());
  }
  co_return result;
}

}  // namespace olvex::instance::modpack_update
