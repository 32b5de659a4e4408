/*
 * Plans the update of one linked instance, doing as little work as the case allows.
 * prepare_update_plan first recovers an interrupted update, then finds the target version and
 * looks for a cached plan that still fits. Without one it resolves the full source and tries to
 * plan from range reads of the remote archive, falling back to a full download. The new plan is
 * stored with a fingerprint of the local files it depends on, which lets a later request reuse it.
 * Disk work goes to the blocking pool, and each step's failure ends the preparation except the
 * range preview, the cleanup and the cache write.
 */
#include "instance/modpack_update/commands/prepare_planning.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/campus_install_job.hpp"
#include "instance/modpack_update/commands/diff_sources.hpp"
#include "instance/modpack_update/commands/remote_preview.hpp"
#include "instance/modpack_update/commands/text_baselines.hpp"
#include "instance/modpack_update/commands/update_planning.hpp"
#include "instance/modpack_update/commands/update_source.hpp"
#include "instance/modpack_update/commands/work_dir.hpp"
#include "instance/modpack_update/instance_lookup.hpp"
#include "instance/modpack_update/local_files_fingerprint.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan_cache.hpp"
#include "instance/modpack_update/range_preview.hpp"
#include "instance/modpack_update/sources/campus_project.hpp"
#include "instance/modpack_update/update_lock.hpp"
#include "instance/modpack_update/update_recovery.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::commands {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using utils::fail;

namespace {

using PreparePlanAnswer = utils::Result<UpdatePlan, std::string>;

constexpr std::string_view kPreparePlanRefusal = "modpack update plan refused";

std::string prepare_error_code(InstanceError error) { return std::string(code_text(error)); }

// The recovery step, as one piece of blocking work that owns the update lock: a preparation
// aborted while it runs leaves the lock to the work, which lets go of it when it ends.
utils::Result<RecoveryOutcome, std::string> prepare_recovery_under_lock(const shell::AppHandle& app,
                                                                      const fs::path& instance_dir,
                                                                      const std::string& instance_id) {
  // The guard belongs to this function, not to the waiting coroutine, so recovery cannot go on
  // without the lock when the coroutine is dropped.
  OLVEX_TRY(UpdateLockGuard lock, lock_instance_for_update(instance_dir));
  // prepare_update_plan has asked this already, but the instance may have been started while the
  // work waited for its turn. Recovery must not change files under a running game, so it is asked
  // again with the lock held.
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    return fail(std::move(running).error().message);
  }
  auto outcome = recover_interrupted_update(instance_dir);
  lock.unlock_instance_for_update();
  // An outcome other than Nothing means an interrupted update was dealt with, so a plan cached
  // before it may no longer describe the folder. A failed recovery leaves the cache alone and ends
  // the preparation.
  if (outcome && *outcome != RecoveryOutcome::Nothing) remove_plan_cache(instance_dir);
  return outcome;
}

// The version a campus instance would update to: its project (the fresh listing, else one
// request) and the instance's line in it.
asio::awaitable<utils::Result<std::string, std::string>> prepare_campus_target_id(shell::AppHandle app,
                                                                          InstanceOrigin origin) {
  auto project = co_await sources::fetch_campus_project(app, origin.project_id);
  if (!project) co_return fail(std::move(project).error().message);
  // A successful fetch can still hold no project; that is answered like a missing line, not as a
  // fetch error.
  if (!*project) co_return fail(prepare_error_code(InstanceError::ModpackUpdateLineGone));
  sources::RemoteStatus status = sources::match_campus_line((*project)->lines, origin);
  switch (status.kind) {
    case sources::RemoteStatus::Kind::Available:
      co_return std::move(status.version_id);
    case sources::RemoteStatus::Kind::UpToDate:
      // With nothing newer in the line there is no plan to make, so the request that led here is
      // out of date and is answered as stale.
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
  // An empty source is no failure of the lookup: it means there is no version to update to, hence
  // the stale error.
  if (!*source) co_return fail(prepare_error_code(InstanceError::ModpackUpdateStale));
  co_return std::move(**source);
}

asio::awaitable<utils::Result<std::string, std::string>> prepare_target_id(shell::AppHandle app, const LinkedInstance& link) {
  // Campus needs only the version id at this point, so its full source is resolved later and only
  // when the cache has no plan. Other platforms get the id from the full source, which
  // prepare_update_plan resolves again after a cache miss.
  if (link.origin.platform == OriginPlatform::Campus) co_return co_await prepare_campus_target_id(app, link.origin);
  auto source = co_await prepare_complete_source(app, link);
  if (!source) co_return fail(std::move(source).error());
  co_return std::move(source->version_id);
}

asio::awaitable<utils::Result<std::optional<UpdatePlan>, std::string>> prepare_cached_plan(fs::path instance_dir,
                                                                                 PlanCacheKey key) {
  // An error here means the check itself failed and ends the preparation; an empty optional is an
  // ordinary miss and leads on to fresh planning.
  auto job = [dir = std::move(instance_dir), key = std::move(key)] { return reusable_cached_plan(dir, key); };
  auto checked = co_await runtime::run_blocking(std::move(job));
  if (!checked) co_return fail(std::move(checked).error().to_string());
  co_return std::move(*checked);
}

// A plan together with the release it was made against.
struct PrepareFreshPlan {
  UpdatePlan answer;
  // Kept beside the plan because the dependency paths and the diff sources are both taken from the
  // release's file list.
  StoredRemoteModpack target;
};

asio::awaitable<std::optional<PrepareFreshPlan>> prepare_by_range_reads(shell::AppHandle app, const LinkedInstance& link,
                                                              const ModpackBaseline& baseline,
                                                              const sources::UpdateSource& source,
                                                              const RemotePreviewTarget& archive,
                                                              const std::vector<std::string>& optional_choice) {
  // The request gets copies of the baseline and the choice, since the caller still needs both for
  // a full download when the preview comes to nothing.
  RangePreviewRequest request;
  request.instance_dir = link.directory;
  request.version_name = link.instance.name;
  request.origin = link.origin;
  request.baseline = baseline;
  request.optional_choice = optional_choice;
  request.platform = link.origin.platform;
  request.version_id = source.version_id;
  request.label = source.label;
  request.archive_url = archive.url;
  request.archive_sha1 = archive.sha1;
  std::optional<RangePreview> preview = co_await range_preview(app, std::move(request));
  // Not an error: an empty answer sends prepare_update_plan to the full download.
  if (!preview) co_return std::nullopt;
  // Must be built before the return below moves the target out, because it reads that same target.
  UpdatePlan answer = update_plan_answer(preview->plan.plan, preview->plan.target, baseline, link.origin.version_id,
                                         preview->plan.loader_change, preview->selection);
  co_return PrepareFreshPlan{std::move(answer), std::move(preview->plan.target)};
}

asio::awaitable<utils::Result<PrepareFreshPlan, std::string>> prepare_from_full_download(
    shell::AppHandle app, const LinkedInstance& link, const ModpackBaseline& baseline, sources::UpdateSource source,
    const std::vector<std::string>& optional_choice, const ModpackJobContext& progress) {
  // Takes over `source`, which is this function's own copy; the caller goes on using its original
  // for the cache. Unlike the range path, this one is given the progress context.
  RemotePlanRequest request{link, baseline, std::move(source), optional_choice, std::string(kPreparePlanRefusal)};
  auto planned = co_await plan_remote_update(app, std::move(request), progress);
  if (!planned) co_return fail(std::move(planned).error());
  co_return PrepareFreshPlan{std::move(planned->answer), std::move(planned->remote.record)};
}

asio::awaitable<utils::Result<std::string, std::string>> prepare_fingerprint(fs::path instance_dir,
                                                                       std::vector<std::string> paths) {
  auto job = [dir = std::move(instance_dir), paths = std::move(paths)] { return local_files_fingerprint(dir, paths); };
  auto taken = co_await runtime::run_blocking(std::move(job));
  if (!taken) co_return fail(std::move(taken).error().to_string());
  co_return std::move(*taken);
}

asio::awaitable<void> prepare_store_plan(fs::path instance_dir, PlanCache cache) {
  auto job = [dir = std::move(instance_dir), cache = std::move(cache)] { return write_plan_cache(dir, cache); };
  auto written = co_await runtime::spawn_blocking(std::move(job));
  // The writer warns of its own failures; a lost job is the only one left to tell.
  if (!written) {
    // A plan that could not be stored is still a good answer, so the failure is logged and the
    // page gets its plan; the next request just plans afresh.
    OLVEX_LOG_WARN(kModpackCommandsLogTarget, "cannot write modpack plan cache: {}",
                   runtime::olvex_message(written.error()));
  }
}

asio::awaitable<void> prepare_clear_leftovers(fs::path instance_dir) {
  // The job's result is dropped, so planning goes on whether or not the old folders could be
  // removed.
  auto job = [dir = std::move(instance_dir)] {
    remove_planning_leftovers(dir);
    return true;
  };
  (void)co_await runtime::spawn_blocking(std::move(job));
}

}  // namespace

// The union of both sides is needed: a file the release drops stands only in the baseline, a new
// one only in the target. Baseline {a, b}, target {b, c} and a File rule for d give {a, b, c, d};
// rules of other kinds add nothing. Sorting brings duplicates together for std::unique and gives
// the fingerprint a fixed order.
std::vector<std::string> plan_dependency_paths(const ModpackBaseline& baseline, const StoredRemoteModpack& target) {
  std::vector<std::string> paths;
  paths.reserve(baseline.files.size() + target.files.size() + target.rules.size());
  for (const BaselineFile& file : baseline.files) paths.push_back(file.path);
  for (const StoredRemoteFile& file : target.files) paths.push_back(file.path);
  for (const RemoteRule& rule : target.rules) {
    if (rule.kind == RuleKind::File) paths.push_back(rule.path);
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

void remove_planning_leftovers(const fs::path& instance_dir) {
  const fs::path workspace = work_file_path(instance_dir, "");
  std::error_code ignored;
  fs::remove_all(workspace / kRemotePreviewFolder, ignored);
  fs::directory_iterator entries(workspace, ignored);
  // A workspace that does not exist or cannot be opened has no recovery folders to look for.
  if (ignored) return;
  // Matches are gathered first and removed after the walk, because it is unspecified whether an
  // iterator sees entries deleted while it is under way.
  std::vector<fs::path> leftovers;
  for (const fs::directory_entry& entry : entries) {
    if (entry.path().filename().string().starts_with(kBaseRecoveryFolderPrefix)) leftovers.push_back(entry.path());
  }
  for (const fs::path& leftover : leftovers) fs::remove_all(leftover, ignored);
}

asio::awaitable<PreparePlanAnswer> prepare_update_plan(shell::AppHandle app, LinkedInstance link, std::string instance_id,
                                                std::vector<std::string> optional_choice) {
  // Asked before any disk or network work, so a running instance is refused at once.
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    co_return fail(std::move(running).error().message);
  }
  const ModpackJobContext progress = report_progress_step(app, link.instance);
  auto baseline = co_await require_modpack_baseline(link);
  if (!baseline) co_return fail(std::move(baseline).error().message);

  // The lambda owns copies of all it uses, because the blocking work may outlast this coroutine
  // when the preparation is aborted.
  auto recovery = [app, dir = link.directory, instance_id] { return prepare_recovery_under_lock(app, dir, instance_id); };
  auto recovered = co_await runtime::run_blocking(std::move(recovery));
  if (!recovered) co_return fail(std::move(recovered).error());

  auto target = co_await prepare_target_id(app, link);
  if (!target) co_return fail(std::move(target).error());
  // Computed once and used for both the lookup key and the stored cache, so the two cannot differ
  // within a run.
  const std::string baseline_fingerprint = baseline_sha1(*baseline);
  PlanCacheKey key{*target, link.origin.version_id, baseline_fingerprint, optional_choice};
  auto reused = co_await prepare_cached_plan(link.directory, std::move(key));
  if (!reused) co_return fail(std::move(reused).error());
  // The short way out: no source for the archive is resolved for campus, nothing is downloaded and
  // the cache file is left as it is.
  if (*reused) co_return std::move(**reused);

  // Comes after the cache miss and before new planning, so what an earlier attempt left behind
  // goes before this one creates its own folders.
  co_await prepare_clear_leftovers(link.directory);
  auto source = co_await prepare_complete_source(app, link);
  if (!source) co_return fail(std::move(source).error());

  const std::optional<RemotePreviewTarget> archive =
      remote_preview_target(link.origin.platform, link.directory, *source, link.origin.version_id.empty());
  std::optional<PrepareFreshPlan> fresh;
  // Without an archive target the range attempt is skipped and `fresh` stays empty, so the full
  // download below covers both that case and a preview that gave nothing.
  if (archive) fresh = co_await prepare_by_range_reads(app, link, *baseline, *source, *archive, optional_choice);
  if (!fresh) {
    auto full = co_await prepare_from_full_download(app, link, *baseline, *source, optional_choice, progress);
    if (!full) co_return fail(std::move(full).error());
    fresh = std::move(*full);
  }

  std::vector<std::string> paths = plan_dependency_paths(*baseline, fresh->target);
  // Covers only the paths the plan depends on, so changes to unrelated files such as worlds do not
  // enter into it. The list is copied here because the cache stores it too.
  auto fingerprint = co_await prepare_fingerprint(link.directory, paths);
  if (!fingerprint) co_return fail(std::move(fingerprint).error());

  std::optional<RangeArchive> range;
  // Depends on the archive target alone, so the location is kept even when the plan came from the
  // full download.
  if (archive) range = RangeArchive{link.origin.platform, source->version_id, archive->url, archive->sha1};
  PlanCache cache;
  // Taken from the source the plan was made of, not from `target`: that was looked up earlier, and
  // a newer version may have come out between the two.
  cache.to_version_id = source->version_id;
  cache.from_version_id = link.origin.version_id;
  cache.baseline_sha1 = baseline_fingerprint;
  cache.paths = std::move(paths);
  cache.fingerprint = std::move(*fingerprint);
  cache.optional_choice = std::move(optional_choice);
  // Copied, not moved, because the diff sources on the next line and the final return still read
  // the answer.
  cache.plan = fresh->answer;
  cache.diff_sources = collect_diff_sources(fresh->answer, fresh->target.files, std::move(range));
  // Awaited so that the write has ended before the page gets its answer; its failure does not
  // change that answer.
  co_await prepare_store_plan(link.directory, std::move(cache));
  co_return std::move(fresh->answer);
}

}  // namespace olvex::instance::modpack_update::commands
