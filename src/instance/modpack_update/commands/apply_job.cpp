/*
 * Runs a confirmed update: it repairs what an interrupted one left, plans afresh, compares the new
 * plan's hash with the confirmed one, turns the plan and the user's choices into a commit input,
 * and commits it. The update lock is taken twice, briefly for the repair and again around the
 * commit, and is free while the plan is made. For that reason the game check and the recovery run
 * again under the second lock. Errors travel as plain texts, and file work goes to the blocking
 * pool so that the coroutines do not stall their threads.
 */
#include "instance/modpack_update/commands/apply_job.hpp"

#include <system_error>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/update_commit.hpp"
#include "instance/modpack_update/commands/component_changes.hpp"
#include "instance/modpack_update/commands/file_choices.hpp"
#include "instance/modpack_update/commands/ignores_after_commit.hpp"
#include "instance/modpack_update/commands/local_target.hpp"
#include "instance/modpack_update/commands/remote_preview.hpp"
#include "instance/modpack_update/commands/update_apply_host.hpp"
#include "instance/modpack_update/commands/update_planning.hpp"
#include "instance/modpack_update/commands/update_source.hpp"
#include "instance/modpack_update/commands/work_dir.hpp"
#include "instance/modpack_update/config_merge.hpp"
#include "instance/modpack_update/instance_lookup.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/memory.hpp"
#include "instance/modpack_update/preview.hpp"
#include "instance/modpack_update/sources/remote_modpack_check.hpp"
#include "instance/modpack_update/update_lock.hpp"
#include "instance/modpack_update/update_recovery.hpp"
#include "instance/modpack_update/update_workspace.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/borrowing_blocking.hpp"
#include "utils/codec/record.hpp"
#include "utils/json/writer.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::commands {

OLVEX_RECORD_DEFINE(UpdateOutcome, "UpdateOutcome", Lenient, field("versionId", &UpdateOutcome::version_id, Required),
                    field("loaderInstallPending", &UpdateOutcome::loader_install_pending, Required));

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

// The checks of the commit's remote modpack: files, rules and component set as the input holds
// them. The file lists are lent to the checked record and given back, not copied: they hold
// every file of the target.
utils::Result<void, std::string> check_remote_of_input(apply::CommitInput& input) {
  // Builds the record the checker expects out of the commit input; the small parts are copied and
  // the two file lists are moved in.
  StoredRemoteModpack remote;
  remote.version_id = input.release.version_id;
  remote.label = input.release.label;
  remote.loader = input.target_loader;
  remote.files = std::move(input.remote_files);
  remote.rules = input.release.rules;
  remote.rules_manifest = input.release.rules_manifest;
  remote.component_pack = std::move(input.components);
  auto checked = sources::check_remote_modpack(remote, input.version_name);
  // Must be computed before the lists are moved back, because it reads them through remote. A
  // failed check skips the scan, as its own message is returned anyway.
  const bool listed = checked && remote_has_listed_file(remote);
  // Given back before either failure return, so the input is whole again whatever the outcome.
  input.remote_files = std::move(remote.files);
  input.components = std::move(remote.component_pack);
  if (!checked) return fail(checked.error().message);
  // A remote that passes the check is still refused when even one file, in the main list or in the
  // component pack, has a Listed source.
  if (listed) return fail(code(InstanceError::ModpackUpdateRemoteInvalid));
  return utils::ok;
}

bool any_listed(const std::vector<StoredRemoteFile>& files) {
  for (const StoredRemoteFile& file : files) {
    if (std::holds_alternative<StoredFileSource::Listed>(file.source.value)) return true;
  }
  return false;
}

bool cached_files_present(const std::vector<StoredRemoteFile>& files) {
  for (const StoredRemoteFile& file : files) {
    const auto* cached = std::get_if<StoredFileSource::Cached>(&file.source.value);
    // Files with another kind of source do not count against the answer, so an empty list or one
    // without cached files gives true.
    if (cached == nullptr) continue;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(cached->path, ec);
    // A missing or unreadable file sets ec and fails the test. Otherwise the size on disk must
    // equal the key's: 120 bytes on disk against a key of 128 gives false. Contents are not hashed
    // here.
    if (ec || size != file.key.size) return false;
  }
  return true;
}

apply::CommitChange commit_change_of(FileChoice choice) {
  apply::CommitChange change;
  change.path = std::move(choice.path);
  change.prune_dirs = std::move(choice.deletion_list);
  // A choice without content leaves remote unset, so the commit can tell it from a change that
  // expects a file with a given SHA-1 and size.
  if (choice.content) change.remote = apply::ExpectedRemote{choice.content->sha1, choice.content->size};
  change.disabled = choice.disabled;
  change.toggle = choice.toggle_only;
  change.merged = choice.merged;
  return change;
}

// The early repair: under the update lock, the game check and the recovery of an interrupted
// update. Blocking.
utils::Result<void, std::string> repair_before_planning(const shell::AppHandle& app, const fs::path& directory,
                                                        const std::string& instance_id) {
  // Taken before the game check and the recovery so that both run under it. It is released when
  // this function returns, which is why the commit later takes it anew.
  auto lock = lock_instance_for_update(directory);
  if (!lock) return fail(std::move(lock).error());
  // Comes before the recovery, so that a running game refuses the job before the recovery starts.
  if (auto running = ensure_instance_not_running(app, instance_id); !running) return fail(running.error().message);
  auto recovered = recover_interrupted_update(directory);
  if (!recovered) return fail(std::move(recovered).error());
  return utils::ok;
}

// Whether a confirmed plan that is not the full plan was the range preview of this same update:
// the preview made again from the downloaded archive must give the confirmed hash and the full
// plan's summary lines.
boost::asio::awaitable<bool> preview_matches_confirmed(shell::AppHandle app, const LinkedInstance& link,
                                                       const sources::UpdateSource& source, const RemotePlan& plan,
                                                       const ModpackBaseline& baseline,
                                                       const std::vector<std::string>& optional_choice,
                                                       const std::string& confirmed) {
  // Without a recorded installed version the confirmed hash is not accepted as a range preview's,
  // and the caller then reports the plan as stale.
  if (link.origin.version_id.empty()) co_return false;
  std::optional<fs::path> archive = cached_remote_archive(link.directory, source);
  // The preview can be made again only from the archive in the instance's cache; if it is not
  // there, the answer is no rather than an error.
  if (!archive) co_return false;
  PreviewCheckInput input;
  input.confirmed_plan_hash = confirmed;
  // Copied, because the caller goes on to commit this same plan when the verdict is good.
  input.full_plan = *plan.completed;
  input.full_loader_change = plan.loader_change;
  input.archive = std::move(*archive);
  input.instance_dir = link.directory;
  input.version_name = link.instance.name;
  input.origin = link.origin;
  input.baseline = baseline;
  input.optional_choice = optional_choice;
  input.target = sources::SourceTarget{source.version_id, source.label};
  const PreviewVerdict verdict = co_await check_preview_plan(app, std::move(input));
  // Any verdict other than Consistent counts as a mismatch.
  co_return verdict == PreviewVerdict::Consistent;
}

boost::asio::awaitable<JobResult> apply_check(shell::AppHandle app, ApplyRequest request,
                                              tasks::ModpackTaskHandles stage_tasks) {
  OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack update apply: instance={} plan_hash={} choices=[{}]",
                 request.instance_id, request.plan_hash, choices_log_text(request.choices));
  // The job resolves the instance itself, since it is given just the app, the request and the
  // stage tasks. The instance may also have changed since the command answered.
  auto linked = co_await linked_instance(app, request.instance_id, true);
  if (!linked) co_return fail(std::move(linked).error().message);
  if (!*linked) co_return fail(code(InstanceError::ModpackUpdateUnsupported));
  const LinkedInstance link = std::move(**linked);
  if (auto running = ensure_instance_not_running(app, request.instance_id); !running) {
    co_return fail(running.error().message);
  }

  ModpackJobContext progress = report_progress_step(app, link.instance);
  // The stage tasks travel inside the progress context from here on, so planning and the apply
  // host get them together with it.
  progress.stage_tasks = std::move(stage_tasks);
  report_job_progress(progress, JobProgress{0, 1, 0, 0, ProgressStage::Preparing});

  auto loaded = co_await require_modpack_baseline(link);
  if (!loaded) co_return fail(std::move(loaded).error().message);
  const ModpackBaseline baseline = std::move(loaded).value();

  // Captures copies, so the closure owns everything it needs while it runs on a blocking thread.
  auto repair = [app, directory = link.directory, id = link.instance.id] {
    return repair_before_planning(app, directory, id);
  };
  auto repaired = co_await runtime::run_blocking(std::move(repair));
  if (!repaired) co_return fail(std::move(repaired).error());

  auto resolved = co_await resolve_update_source(app, link);
  if (!resolved) co_return fail(std::move(resolved).error().message);
  // A lookup that succeeds but yields no source is treated like an outdated plan: the user has to
  // check for updates again.
  if (!*resolved) co_return fail(code(InstanceError::ModpackUpdateStale));
  const sources::UpdateSource source = std::move(**resolved);

  // optional_choice is copied because the preview check below needs the same selection.
  RemotePlanRequest planning{link, baseline, source, request.optional_choice, "modpack update apply refused"};
  auto planned = co_await plan_remote_update(app, std::move(planning), progress);
  if (!planned) co_return fail(std::move(planned).error());
  RemotePlan plan = std::move(planned).value();
  // Tested before plan.completed is dereferenced, so an update that needs a reinstall ends with
  // its own code and is never compared by hash.
  if (plan.reinstall_required()) co_return fail(code(InstanceError::ModpackUpdateReinstallRequired));

  const std::string current_hash = plan.completed->plan_hash;
  // Equal hashes go straight on to the commit. Suppose the user confirmed "a1" and the new plan
  // hashes to "b2": if the preview made again also gives "a1" and agrees with the full plan, the
  // update continues with plan "b2"; if not, it ends as stale.
  if (current_hash != request.plan_hash) {
    const bool matches = co_await preview_matches_confirmed(app, link, source, plan, baseline, request.optional_choice,
                                                            request.plan_hash);
    if (!matches) {
      // The cached plan goes together with the refusal, so it is not kept after it was found not
      // to match what the user confirmed.
      remove_plan_cache(link.directory);
      OLVEX_LOG_INFO(kModpackCommandsLogTarget,
                     "modpack update apply stale: instance={} confirmed plan_hash={} current plan_hash={}",
                     link.instance.id, request.plan_hash, current_hash);
      co_return fail(code(InstanceError::ModpackUpdateStale));
    }
  }

  // These three are copied out before plan moves into the closure below; the apply host and the
  // final outcome still need them.
  const std::string label = plan.remote.record.label;
  const BaselineLoader target_loader = plan.remote.record.loader;
  const std::string version_id = plan.remote.record.version_id;
  // Mutable because the call moves plan and choices out of the closure, which can therefore run
  // just once. link and baseline are copied, as link is used again after the commit.
  auto build = [link, baseline, plan = std::move(plan), choices = std::move(request.choices)]() mutable {
    return commit_parts(link, baseline, std::move(plan), std::move(choices), "modpack update apply resolutions");
  };
  auto built = co_await runtime::run_blocking(std::move(build));
  if (!built) co_return fail(std::move(built).error());
  CommitParts parts = std::move(built).value();

  // Lives in this coroutine's frame until the end: the commit works through it by reference, and
  // its loader flag is read afterwards for the outcome.
  UpdateApplyHost host(progress, link.directory, label, target_loader);
  // Takes just the input; the memory suggestion stays in parts for the step after a successful
  // commit.
  auto committed = co_await run_prepared_update(host, std::move(parts.input));
  if (!committed) co_return fail(std::move(committed).error());

  // Reached only once the commit has succeeded, so a failed update leaves the local target and the
  // memory suggestion untouched.
  auto after = [directory = link.directory, name = link.instance.name, memory = std::move(parts.memory)] {
    remove_local_target(directory);
    record_memory_suggestion(memory, directory, name);
  };
  // Both clean-ups report their own failures; the update stands either way.
  (void)co_await runtime::spawn_blocking(std::move(after));
  // The flag is read after the commit has finished, so it holds what the host recorded during the
  // run.
  co_return UpdateOutcome{version_id, host.loader_install_pending().load()};
}

// Under the update lock: the game check, the recovery and the checks of the remote modpack.
// Blocking.
utils::Result<void, std::string> checks_before_commit(apply::ApplyHost& host, apply::CommitInput& input,
                                                      utils::FileOps& ops) {
  // Repeats the check made before planning: the lock was free in between, so the game may have
  // been started meanwhile.
  if (auto running = host.ensure_not_running(); !running) return fail(running.error().message);
  // Has to precede the commit, which would otherwise start on top of an unfinished update.
  auto recovered = recover_interrupted_update(input.instance_dir, ops);
  if (!recovered) return fail(std::move(recovered).error());
  return check_remote_of_input(input);
}

// After a failed commit: a journal left behind is the next recovery's, and so is its backup,
// also while the journal cannot be read (the recovery keeps both then, and the backup may hold
// the only copy of the replaced files). Only with no journal at all does the backup hold
// nothing anyone will read. Blocking.
void clean_after_failed_commit(const fs::path& instance_dir) {
  auto journal = read_update_journal(instance_dir);
  // Two cases keep the backup: the journal could not be read, or it was read and exists. Only a
  // successful read that finds none goes on to the removal.
  if (!journal || *journal) return;
  std::error_code ignored;
  fs::remove_all(backup_dir(instance_dir), ignored);
}

}  // namespace

// Describes each conflict's outcome for the log, in the order of the conflicts. A conflict "b.cfg"
// with two hunks, both kept local, becomes "b.cfg:hunks[#0=KeepLocal,#1=KeepLocal]"; hunk numbers
// start at zero.
std::vector<std::string> format_resolutions(const std::vector<Conflict>& conflicts, const ResolutionMap& choices) {
  std::vector<std::string> out;
  out.reserve(conflicts.size());
  for (const Conflict& conflict : conflicts) {
    // No hunks means the file is decided as a whole, under its bare path as the key. An unanswered
    // one is logged as TakeRemote.
    if (conflict.hunks.empty()) {
      const auto found = choices.find(conflict.path);
      const ConflictResolution answer = found == choices.end() ? ConflictResolution::TakeRemote : found->second;
      out.push_back(conflict.path + ":file=" + std::string(conflict_resolution_log_name(answer)));
      continue;
    }
    std::string text = conflict.path + ":hunks[";
    for (std::size_t hunk = 0; hunk < conflict.hunks.size(); ++hunk) {
      if (hunk > 0) text += ",";
      text += "#" + std::to_string(hunk) + "=" +
              std::string(conflict_resolution_log_name(resolution_for_hunk(choices, conflict.path, hunk)));
    }
    out.push_back(text + "]");
  }
  return out;
}

// Takes the finished plan apart into the commit input and the memory suggestion. The plan is owned
// here and large lists are moved out of it, so each step that reads a list must stay above the
// line that moves it.
utils::Result<CommitParts, std::string> commit_parts(const LinkedInstance& link, const ModpackBaseline& baseline,
                                                     RemotePlan plan, ResolutionMap choices,
                                                     std::string_view resolutions_lead) {
  CompletedPlan& completed = *plan.completed;
  // Merging comes first: the choices may not fit the texts, and a failure then returns before any
  // part of the plan has been moved.
  auto merged = merge_config_text(completed.merge_inputs(), choices);
  if (!merged) return fail(code(merged.error()));
  std::string resolutions;
  for (const std::string& entry : format_resolutions(completed.conflicts, choices)) {
    if (!resolutions.empty()) resolutions += ",";
    resolutions += entry;
  }
  OLVEX_LOG_INFO(kModpackCommandsLogTarget, "{}: instance={} plan_hash={} resolutions=[{}]", resolutions_lead,
                 link.instance.id, completed.plan_hash, resolutions);

  StoredRemoteModpack& target = plan.remote.record;
  const PreparedUpdate prepared = prepared_update_of(completed, std::move(plan.answer), *merged);
  const bool components_changed = plan.components == ComponentVerdict::Restore;

  CommitParts parts;
  apply::CommitInput& input = parts.input;
  // Needs target.files, so it must run before they are moved into the input below. When it gives
  // nothing, input.ignores stays unset and the update goes on.
  if (auto ignores = classify_local_files(link.directory, prepared, target.files)) {
    input.ignores = apply::IgnoresExpectation{std::move(ignores->before), std::move(ignores->after)};
  }
  input.instance_dir = link.directory;
  input.version_name = link.instance.name;
  for (FileChoice& choice : plan_file_choices(prepared, choices)) input.changes.push_back(commit_change_of(std::move(choice)));
  input.release = release_from_remote(target);
  input.target_loader = target.loader;
  input.origin = BaselineOrigin{link.origin.platform, link.origin.project_id, link.origin.version_id};
  // Origin and from_version describe the version installed now; the target version is in release.
  input.from_version = link.origin.version_id;
  input.current_loader = baseline.loader;
  input.baseline_files = std::move(completed.baseline_files);
  input.plan_hash = completed.plan_hash;
  // With unchanged components the baseline's references are carried over; the target's are used
  // only when the verdict is Restore. The fingerprint below follows the same flag, so the two must
  // be switched together.
  input.component_refs = components_changed ? target.components : baseline_components(baseline);
  input.component_fingerprint = expected_component_fingerprint(baseline, target, components_changed);
  // Stores both what the target offers as optional and what was selected from it.
  input.optional_choices = apply::OptionalChoices{
      target.optional, std::vector<std::string>(plan.selection.selected.begin(), plan.selection.selected.end())};
  input.merged_texts = std::move(merged).value();
  input.text_baselines = std::move(plan.remote_texts);
  input.uses_components = components_changed;
  // Computed while target still has its file list and component pack, which the next two lines
  // move away.
  parts.memory = recommended_memory_mb(target);
  input.remote_files = std::move(target.files);
  input.components = std::move(target.component_pack);
  for (auto& [version_id, locator] : plan.remote.locators) input.locators.emplace(version_id, std::move(locator));
  return parts;
}

// The entry point with the signature the update task expects as its work; all steps are in
// apply_check.
boost::asio::awaitable<utils::Result<UpdateOutcome, std::string>> modpack_update_apply_check(
    shell::AppHandle app, ApplyRequest request, tasks::ModpackTaskHandles stage_tasks) {
  co_return co_await apply_check(std::move(app), std::move(request), std::move(stage_tasks));
}

// Commits an input that is already built, under its own update lock. The lock lives in the
// coroutine frame and so covers the checks, the commit and the clean-up after a failure.
boost::asio::awaitable<utils::Result<void, std::string>> run_prepared_update(apply::ApplyHost& host,
                                                                            apply::CommitInput input,
                                                                            utils::FileOps& ops) {
  auto lock = lock_instance_for_update(input.instance_dir);
  if (!lock) co_return fail(std::move(lock).error());
  // Borrows host, input and ops by reference. That holds because the coroutine waits for the
  // borrowing call and keeps all three alive meanwhile; the input must be shared, as the check
  // moves its lists out and back.
  auto check = [&host, &input, &ops] { return checks_before_commit(host, input, ops); };
  auto checked = co_await runtime::run_blocking_borrowing(std::move(check));
  if (!checked) co_return fail(std::move(checked).error());

  auto committed = co_await apply::modpack_update_commit(host, input, ops);
  if (committed) co_return utils::ok;
  // Owns a copy of the directory, so it does not depend on this frame.
  auto clean = [directory = input.instance_dir] { clean_after_failed_commit(directory); };
  (void)co_await runtime::spawn_blocking(std::move(clean));
  // The result of the clean-up is dropped, so the caller gets the reason the commit failed.
  co_return fail(std::move(committed).error().message);
}

bool remote_has_listed_file(const StoredRemoteModpack& remote) {
  if (any_listed(remote.files)) return true;
  // A remote without a component pack has nothing more to search and gives false.
  return remote.component_pack && any_listed(remote.component_pack->files);
}

bool cached_sources_present(const StoredRemoteModpack& remote) {
  if (!cached_files_present(remote.files)) return false;
  // An absent component pack counts as present, since it needs no files.
  return !remote.component_pack || cached_files_present(remote.component_pack->files);
}

// Writes the answer by hand as an object with one key: the group "g1" gives {"group":"g1"}. The
// key must stay the one UpdateGroupAnswer uses.
std::string serialize_group_result(std::string_view group) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  writer.key("group");
  writer.string(group);
  writer.end_object();
  return out;
}

}  // namespace olvex::instance::modpack_update::commands
