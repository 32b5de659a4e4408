/*
 * Produces the update plan for an instance, from the cache when it still answers and otherwise
 * afresh. prepare_update_plan checks that the instance is not running, loads the baseline and
 * recovers an interrupted update, then finds the target version, whose id is part of the cache
 * key. On a miss it clears leftovers, tries range reads, falls back on the full download and
 * stores the new plan with a fingerprint of the files it depends on. Failures end the preparation
 * as texts or codes, except in clearing, range reads and storing.
 */
#include "instance/modpack_update/jobs/prepare_planning.hpp"

#include <optional>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/jobs/prepare_fresh_plan.hpp"
#include "instance/modpack_update/jobs/prepare_plan_cache.hpp"
#include "instance/modpack_update/link/update_source.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/diff_sources.hpp"
#include "instance/modpack_update/plan/plan_cache.hpp"
#include "instance/modpack_update/preview/remote_preview.hpp"
#include "instance/modpack_update/sources/campus_project.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using utils::fail;

namespace {

using PreparePlanAnswer = utils::Result<UpdatePlan, std::string>;

std::string prepare_error_code(InstanceError error) { return std::string(code_text(error)); }

// The recovery step, as one piece of blocking work that owns the update lock: a preparation
// aborted while it runs leaves the lock to the work, which lets go of it when it ends.
utils::Result<RecoveryOutcome, std::string> prepare_recovery_under_lock(const shell::AppHandle& app,
                                                                      const fs::path& instance_dir,
                                                                      const std::string& instance_id) {
  OLVEX_TRY(UpdateLockGuard lock, lock_instance_for_update(instance_dir));
  // Checked again under the lock, since the instance may have been started after the first check
  // in prepare_update_plan.
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    return fail(std::move(running).error().message);
  }
  auto outcome = recover_interrupted_update(instance_dir);
  lock.unlock_instance_for_update();
  // An outcome other than Nothing drops the stored plan, so the lookup that follows in
  // prepare_update_plan cannot return one made before the recovery. A failed recovery skips this,
  // as the preparation ends with its error anyway.
  if (outcome && *outcome != RecoveryOutcome::Nothing) remove_plan_cache(instance_dir);
  return outcome;
}

// The version a campus instance would update to: its project (the fresh listing, else one
// request) and the instance's line in it.
asio::awaitable<utils::Result<std::string, std::string>> prepare_campus_target_id(shell::AppHandle app,
                                                                          InstanceOrigin origin) {
  auto project = co_await sources::fetch_campus_project(app, origin.project_id);
  if (!project) co_return fail(std::move(project).error().message);
  if (!*project) co_return fail(prepare_error_code(InstanceError::ModpackUpdateLineGone));
  // The cases map to the same codes as in the install's check_campus_line, but here the matched
  // version's id is kept, because it goes into the cache key.
  sources::RemoteStatus status = sources::match_campus_line((*project)->lines, origin);
  switch (status.kind) {
    case sources::RemoteStatus::Kind::Available:
      co_return std::move(status.version_id);
    case sources::RemoteStatus::Kind::UpToDate:
      co_return fail(prepare_error_code(InstanceError::ModpackUpdateStale));
    case sources::RemoteStatus::Kind::NoLine:
    case sources::RemoteStatus::Kind::ProjectGone:
      break;
  }
  co_return fail(prepare_error_code(InstanceError::ModpackUpdateLineGone));
}

asio::awaitable<utils::Result<sources::UpdateSource, std::string>> prepare_complete_source(shell::AppHandle app,
                                                                                  LinkedInstance link) {
  auto source = co_await resolve_update_source(app, std::move(link));
  if (!source) co_return fail(std::move(source).error().message);
  if (!*source) co_return fail(prepare_error_code(InstanceError::ModpackUpdateStale));
  co_return std::move(**source);
}

asio::awaitable<utils::Result<std::string, std::string>> prepare_target_id(shell::AppHandle app, const LinkedInstance& link) {
  // For a campus link the project's lines alone give the id, and the full source is resolved only
  // when the cache has no answer. Other links take the id from the resolved source, which is then
  // resolved a second time on a miss.
  if (link.origin.platform == OriginPlatform::Campus) co_return co_await prepare_campus_target_id(app, link.origin);
  auto source = co_await prepare_complete_source(app, link);
  if (!source) co_return fail(std::move(source).error());
  co_return std::move(source->version_id);
}

}  // namespace

asio::awaitable<PreparePlanAnswer> prepare_update_plan(shell::AppHandle app, LinkedInstance link, std::string instance_id,
                                                std::vector<std::string> optional_choice) {
  // An early refusal, before the baseline is loaded or the lock is taken.
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    co_return fail(std::move(running).error().message);
  }
  const ModpackJobContext progress = report_progress_step(app, link.instance);
  auto baseline = co_await require_modpack_baseline(link);
  if (!baseline) co_return fail(std::move(baseline).error().message);

  // Captures by value, because the blocking work can outlast this coroutine when the preparation
  // is aborted.
  auto recovery = [app, dir = link.directory, instance_id] { return prepare_recovery_under_lock(app, dir, instance_id); };
  auto recovered = co_await runtime::run_blocking(std::move(recovery));
  if (!recovered) co_return fail(std::move(recovered).error());

  auto target = co_await prepare_target_id(app, link);
  if (!target) co_return fail(std::move(target).error());
  const std::string baseline_fingerprint = baseline_sha1(*baseline);
  // The key joins target version, installed version, baseline hash and optional choice. The choice
  // is copied, since a miss needs it again below.
  PlanCacheKey key{*target, link.origin.version_id, baseline_fingerprint, optional_choice};
  auto reused = co_await prepare_cached_plan(link.directory, std::move(key));
  if (!reused) co_return fail(std::move(reused).error());
  // A hit returns here, without clearing leftovers or planning anything.
  if (*reused) co_return std::move(**reused);

  co_await prepare_clear_leftovers(link.directory);
  auto source = co_await prepare_complete_source(app, link);
  if (!source) co_return fail(std::move(source).error());

  // When this is empty, range reads are not tried and the full download is the only road. The last
  // argument is true for a link that records no installed version.
  const std::optional<RemotePreviewTarget> archive =
      remote_preview_target(link.origin.platform, link.directory, *source, link.origin.version_id.empty());
  std::optional<PrepareFreshPlan> fresh;
  if (archive) fresh = co_await prepare_by_range_reads(app, link, *baseline, *source, *archive, optional_choice);
  // Two ways lead here: no archive, or an archive whose preview came back empty. `source` is
  // handed over as a copy, because its version id is needed below.
  if (!fresh) {
    auto full = co_await prepare_from_full_download(app, link, *baseline, *source, optional_choice, progress);
    if (!full) co_return fail(std::move(full).error());
    fresh = std::move(*full);
  }

  std::vector<std::string> paths = plan_dependency_paths(*baseline, fresh->target);
  // Takes a copy, as `paths` itself goes into the cache below. Unlike a failed store, a failed
  // fingerprint ends the preparation even though a plan has been made.
  auto fingerprint = co_await prepare_fingerprint(link.directory, paths);
  if (!fingerprint) co_return fail(std::move(fingerprint).error());

  std::optional<RangeArchive> range;
  // Depends on `archive` alone, so the range is recorded even when the plan came from the full
  // download.
  if (archive) range = RangeArchive{link.origin.platform, source->version_id, archive->url, archive->sha1};
  PlanCache cache;
  // Taken from the source the plan was made from, not from `target`, which came from an earlier
  // lookup.
  cache.to_version_id = source->version_id;
  cache.from_version_id = link.origin.version_id;
  cache.baseline_sha1 = baseline_fingerprint;
  cache.paths = std::move(paths);
  cache.fingerprint = std::move(*fingerprint);
  cache.optional_choice = std::move(optional_choice);
  // Copied, because collect_diff_sources reads the answer next and the caller receives it at the
  // end.
  cache.plan = fresh->answer;
  cache.diff_sources = collect_diff_sources(fresh->answer, fresh->target.files, std::move(range));
  // Awaited, so the write has ended before the plan is returned; if it failed, the plan goes out
  // all the same.
  co_await prepare_store_plan(link.directory, std::move(cache));
  co_return std::move(fresh->answer);
}

}  // namespace olvex::instance::modpack_update
