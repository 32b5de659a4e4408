/*
 * Moves an instance to another modpack version by staging first and changing afterwards.
 * modpack_update_commit, at the end, runs the steps in order: the input is checked, fetched files
 * and merged texts are gathered in staging and flushed, and a journal is written before the first
 * file moves. Until that journal exists a failure simply ends the call; while the changes and
 * records are being made, a failure goes to roll_back, which undoes them by the same journal. The
 * list of staged paths and the prepared record texts are filled by earlier steps and read by later
 * ones.
 */
#include "instance/modpack_update/apply/update_commit.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/commit_journal.hpp"
#include "instance/modpack_update/apply/commit_paths.hpp"
#include "instance/modpack_update/apply/commit_records.hpp"
#include "instance/modpack_update/apply/commit_staging.hpp"
#include "instance/modpack_update/apply/fetch_loop.hpp"
#include "instance/modpack_update/apply/fetch_work.hpp"
#include "instance/modpack_update/apply/journal_moves.hpp"
#include "instance/modpack_update/apply/optional_choices.hpp"
#include "instance/modpack_update/apply/published_baselines.hpp"
#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "instance/modpack_update/apply/text_baseline.hpp"
#include "instance/modpack_update/apply/touched_folders.hpp"
#include "instance/modpack_update/baseline_computation.hpp"
#include "instance/modpack_update/ignores/ignores.hpp"
#include "instance/modpack_update/packs/pack_locator.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/workspace/update_undo.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/borrowing_blocking.hpp"
#include "tasks/download/download_request.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_fault.hpp"
#include "utils/file_tree_ops.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using utils::OlvexError;

Done fail_with(InstanceError code) { return utils::fail(OlvexError(code)); }

// For stages counted in steps: both byte counts stay 0. stage_files builds its own progress for
// the fetch, where bytes count as well.
JobProgress progress_of(ProgressStage stage, std::uint64_t done, std::uint64_t total) {
  return JobProgress{done, total, 0, 0, stage};
}

// Steps 1 to 4: the plan still fits what the instance and the input hold.
Done check_input(ApplyHost& host, const CommitInput& input) {
  if (host.is_cancelled()) return fail_with(InstanceError::ModpackInstallInterrupted);
  // The ignores on disk must still be the ones the plan was made from. write_records later
  // replaces them with the updated set, which would silently drop an edit made in between.
  if (input.ignores && read_ignores(input.instance_dir) != input.ignores->expected) {
    return fail_with(InstanceError::ModpackUpdateStale);
  }
  for (const auto& change : input.changes) {
    // A change marked as merged needs its text in the input, since stage_merged_texts has nothing
    // else to put into staging for it.
    if (change.merged && !input.merged_texts.contains(change.path)) return fail_with(InstanceError::ModpackUpdateStale);
  }
  return check_commit_paths(input);
}

// The pack-sourced entries, grouped by their locator in order of first appearance, each group
// planned into the range reads of its located answer.
asio::awaitable<utils::Result<std::vector<PackBatch>, OlvexError>> plan_pack_batches(
    const CommitInput& input, const std::vector<FetchEntry>& list) {
  // A vector searched in order rather than a map, so that the groups keep the order in which their
  // locators are first met.
  std::vector<std::pair<std::shared_ptr<packs::PackLocator>, std::vector<packs::PackEntryTarget>>> groups;
  for (const auto& entry : list) {
    const auto* pack = std::get_if<StoredFileSource::Pack>(&entry.file->source.value);
    if (pack == nullptr) continue;
    auto found = input.locators.find(pack->version_id);
    if (found == input.locators.end() || !found->second) {
      co_return utils::fail(OlvexError(InstanceError::ModpackUpdateRemoteInvalid));
    }
    // Locators are compared by identity, not by version id: two ids that lead to the same locator
    // end up in one group and are planned together.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == found->second; });
    if (group == groups.end()) group = groups.insert(groups.end(), {found->second, {}});
    group->second.push_back(packs::PackEntryTarget{entry.file->key.sha1, entry.dest, 0});
  }
  std::vector<PackBatch> batches;
  for (auto& [locator, targets] : groups) {
    auto snapshot = co_await locator->snapshot();
    // The locator must already hold an answer, so locate_update_packs_cancellable has to run
    // before this. Nothing is requested here; a locator without an answer is refused.
    if (!snapshot || !snapshot->first) co_return utils::fail(OlvexError(InstanceError::ModpackUpdateRemoteInvalid));
    auto planned = packs::plan_pack_reads(*snapshot->first, snapshot->second, targets);
    if (!planned) co_return utils::fail(std::move(planned).error());
    // Each batch shares ownership of its locator, which therefore outlives this plan and can still
    // be read for the log after the fetch.
    for (auto& group : *planned) batches.push_back(PackBatch{locator, std::move(group)});
  }
  co_return batches;
}

// Picks the fetch by the kind of job an item holds. The returned function is a coroutine that
// reads its captures from the function object and the item by reference, so both must stay alive
// until that fetch ends, as must the host, the input and `ops`.
FetchItemRunner item_runner(ApplyHost& host, const CommitInput& input, utils::FileOps& ops) {
  return [&host, &input, &ops](const WorkItem& item) -> asio::awaitable<Done> {
    if (const auto* entry = std::get_if<FetchEntry>(&item.job)) {
      co_return co_await fetch_remote_file(host, *entry->file, input.locators, entry->dest, ops);
    }
    if (const auto* batch = std::get_if<ArchiveBatch>(&item.job)) {
      co_return co_await extract_archive_batch(host, *batch, ops);
    }
    const auto& pack = std::get<PackBatch>(item.job);
    co_return co_await fetch_staged_pack_batch(host, pack.locator, pack.group);
  };
}

void log_fetch_summary(const FetchLoopOutcome& fetched, const std::vector<PackBatch>& pack_batches) {
  if (fetched.last_single) {
    OLVEX_LOG_INFO(kApplyLogTarget, "modpack download fetch: {} files, {} bytes, {} concurrent, {} elapsed",
                   fetched.single_files, fetched.single_bytes, fetched.concurrency,
                   tasks::download::format_elapsed(*fetched.last_single));
  }
  // The counters sit on the locator and are shared by its batches, so each locator is logged once:
  // three batches of one locator give one line. A locator that made no request gives none.
  std::vector<const packs::PackLocator*> seen;
  for (const auto& batch : pack_batches) {
    const packs::PackLocator* locator = batch.locator.get();
    if (std::find(seen.begin(), seen.end(), locator) != seen.end()) continue;
    seen.push_back(locator);
    if (locator->requests.load() == 0) continue;
    OLVEX_LOG_INFO(kApplyLogTarget, "modpack pack fetch: {} requests, {} bytes, {} merged batches, {} elapsed",
                   locator->requests.load(), locator->bytes.load(), locator->merged_batches.load(),
                   tasks::download::format_elapsed(std::chrono::steady_clock::now() - fetched.started));
  }
}

// Steps 5 to 18: everything the new version needs is in "staging" and "components", checked.
asio::awaitable<Done> stage_files(ApplyHost& host, const CommitInput& input, utils::FileOps& ops,
                                  std::vector<std::string>& staged) {
  const fs::path& dir = input.instance_dir;
  const std::string& version_id = input.release.version_id;
  // Must come first, as it settles whether files from an earlier attempt may stay. Its answer
  // decides further down whether the staged files are looked at.
  auto resumed = resume_or_reset_staging(dir, version_id, input.plan_hash, ops);
  if (!resumed) co_return utils::fail(std::move(resumed).error());
  auto listed = commit_fetch_list(input);
  if (!listed) co_return utils::fail(std::move(listed).error());
  std::vector<FetchEntry> list = std::move(*listed);
  staged.reserve(list.size() + input.merged_texts.size());
  // Taken from the full list, before files that are already staged are dropped from it: those have
  // to be flushed too, as nothing here shows that the earlier attempt got that far.
  // stage_merged_texts adds its own paths later, hence the larger reserve.
  for (const auto& entry : list) staged.push_back(entry.dest.native());

  JobProgress progress{0, list.size(), 0, 0, ProgressStage::Fetching};
  // The totals cover the whole list, also on a resumed run, so the progress shown is that of the
  // update and not of this attempt.
  for (const auto& entry : list) progress.bytes_total += entry.file->key.size;
  // Files found already staged count as done at once and leave the list. With 10 files of which 4
  // are staged, the progress starts at 4 of 10 and 6 are left to locate and fetch.
  if (*resumed) {
    auto check = [&list] { return already_staged(list); };
    auto checked = co_await runtime::spawn_blocking_borrowing(std::move(check));
    if (!checked) co_return utils::fail(OlvexError(checked.error()));
    std::vector<FetchEntry> remaining;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if ((*checked)[i]) {
        ++progress.done;
        progress.bytes_done += list[i].file->key.size;
      } else {
        remaining.push_back(std::move(list[i]));
      }
    }
    list = std::move(remaining);
  }
  // Written before the first fetch, so that an attempt cut short leaves behind which version and
  // plan its staged files belong to.
  if (auto written = write_staging_meta(dir, StagingMeta{version_id, input.plan_hash}, ops); !written) {
    co_return utils::fail(OlvexError(written.error()));
  }

  host.report_progress(progress_of(ProgressStage::Locating, 0, 1));
  // Built from the shortened list: a pack file that is already staged needs no location. The
  // pointers are the entries' own, so moving the list later does not disturb them.
  std::vector<const StoredRemoteFile*> files;
  for (const auto& entry : list) files.push_back(entry.file);
  if (auto located = co_await locate_update_packs_cancellable(host, files, input.locators); !located) {
    co_return located;
  }
  // Only possible now that the packs are located, because the read ranges come from the locators'
  // answers.
  auto pack_batches = co_await plan_pack_batches(input, list);
  if (!pack_batches) co_return utils::fail(std::move(pack_batches).error());

  // Kept until the fetch ends: its downloads need not look for stale partial files themselves.
  auto sweep_job = [&list, &ops] { return sweep_stale_parts(list, ops); };
  auto sweep = co_await runtime::spawn_blocking_borrowing(std::move(sweep_job));
  if (!sweep) co_return utils::fail(OlvexError(sweep.error()));

  // The list is given away here, so the sweep above, which borrows it, has to be over by now. The
  // pack batches are still needed afterwards for the log.
  FetchWork work = build_fetch_work(std::move(list), *pack_batches);
  const FetchLoopOutcome fetched = co_await run_fetch_loop(host, std::move(work), progress, item_runner(host, input, ops));
  // A stopped fetch is not summed up in the log, but its result is still what the caller gets.
  if (!fetched.stopped) log_fetch_summary(fetched, *pack_batches);
  co_return fetched.result;
}

// Step 19: the merged texts go into "staging" beside the fetched files.
Done stage_merged_texts(const CommitInput& input, utils::FileOps& ops, std::vector<std::string>& staged) {
  const fs::path& dir = input.instance_dir;
  const fs::path staging = staging_dir(dir);
  for (const auto& [path, text] : input.merged_texts) {
    const fs::path dest = staging / path;
    if (auto made = utils::create_dir_all(dest.parent_path(), ops); !made) {
      return utils::fail(OlvexError(utils::wrap_file_fault(std::move(made).error(), dest.parent_path(), dir)));
    }
    if (auto written = utils::write_file_atomically(dest, text, ops); !written) {
      return utils::fail(OlvexError(utils::wrap_file_fault(std::move(written).error(), dest, dir)));
    }
    // A merge can give a text that no longer counts as mergeable, for example one that has grown
    // past 2 MiB. The commit then ends here, before a journal exists.
    if (!is_mergeable_text(path, text)) return fail_with(InstanceError::ModpackUpdateVerifyFailed);
    staged.push_back(dest.native());
  }
  return utils::ok;
}

// Two steps side by side, both answers given once both have ended (a step that borrows the
// caller's locals is over before the caller goes on, whatever the other did); what a step threw
// is thrown again, the first step's before the second's.
template <class First, class Second>
asio::awaitable<std::pair<First, Second>> side_by_side(asio::awaitable<First> first, asio::awaitable<Second> second) {
  auto executor = co_await asio::this_coro::executor;
  // Both coroutines are spawned on the caller's own executor and wait_for_all lets each run to its
  // end, so a failure of one does not cancel the other. `order` only tells which finished first
  // and is not needed.
  auto [order, first_thrown, first_answer, second_thrown, second_answer] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(first), asio::deferred),
                                                       asio::co_spawn(executor, std::move(second), asio::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  // Exceptions come before answers, since a step that threw has no answer worth reading. If both
  // threw, the second exception is dropped.
  if (first_thrown) std::rethrow_exception(first_thrown);
  if (second_thrown) std::rethrow_exception(second_thrown);
  co_return std::pair<First, Second>(std::move(first_answer), std::move(second_answer));
}

// The staged files' flush on the blocking pool while the host gets ready (the client waited
// for, the instance readied): the one waits for the disk, the other for the client and the
// instance's own records, and both are over before the journal is written. Of two failures
// the flush's is answered, as when the one followed the other.
asio::awaitable<Done> flush_while_host_readies(ApplyHost& host, const CommitInput& input,
                                               const std::vector<std::string>& staged, utils::FileOps& ops) {
  // Borrows `staged`, `input` and `ops` from this coroutine; that holds because side_by_side does
  // not return before the flush has ended, even when readying the host fails early.
  auto flush_job = [&staged, &input, &ops] { return flush_staged_files(staged, input.instance_dir, ops); };
  auto flushing = runtime::run_blocking_borrowing(std::move(flush_job));
  auto readying = host.before_apply();
  auto [flushed, readied] = co_await side_by_side(std::move(flushing), std::move(readying));
  if (!flushed) co_return utils::fail(OlvexError(flushed.error()));
  co_return std::move(readied);
}

// Steps 23 to 25 and the journal of step 26 (not yet written): a clean "backup" with the meta
// files copied into it.
utils::Result<Journal, OlvexError> prepare_journal(const CommitInput& input, utils::FileOps& ops) {
  // Only the backup folder is changed here, not the instance's files. A failure therefore needs no
  // undo, and the caller returns it as it is.
  const fs::path& dir = input.instance_dir;
  Journal journal;
  // The state the journal carries on disk for as long as files are being changed; record_texts
  // prepares the copy that says Committed.
  journal.state = JournalState::Committing;
  journal.from_version = input.from_version;
  journal.to_version = input.release.version_id;
  journal.ops = commit_journal_ops(dir, input.changes);
  // Needs the operations set just above, and has to be worked out before the moves, while the
  // instance still has its old folders.
  journal.created_dirs = commit_created_dirs(dir, journal.ops);
  const fs::path backup = backup_dir(dir);
  // A backup left by an earlier commit must not lend its copies to this journal's undo.
  if (auto cleared = utils::remove_tree(backup, ops); !cleared) {
    return utils::fail(OlvexError(utils::wrap_file_fault(std::move(cleared).error(), backup, dir)));
  }
  TouchedFolders folders(dir, ops);
  if (auto made = folders.make(backup); !made) return utils::fail(OlvexError(made.error()));
  // Making the folder changed its parent's entries, and this flush brings that to disk before the
  // journal that relies on the backup. Failures of `folders` already name their path, so they are
  // not wrapped again as the one above is.
  if (auto flushed = folders.flush(); !flushed) return utils::fail(OlvexError(flushed.error()));
  auto meta = backup_meta_files(dir, commit_meta_files(input.version_name, input.uses_components), ops);
  if (!meta) return utils::fail(OlvexError(meta.error()));
  // Undo needs both lists: a file that was there is to be put back from its copy, and one that was
  // absent has no copy to put back.
  journal.meta_present = std::move(meta->present);
  journal.meta_absent = std::move(meta->absent);
  return journal;
}

// The component set takes precedence: an instance that uses components never reaches the loader
// comparison, even when its loader changes as well. Without components, an unchanged loader means
// there is nothing to do.
asio::awaitable<Done> apply_client_changes(ApplyHost& host, const CommitInput& input) {
  if (input.uses_components) {
    // Checked before the fetch: a component set is present.
    co_return co_await host.apply_components(*input.components, components_dir(input.instance_dir));
  }
  if (input.target_loader != input.current_loader) co_return co_await host.apply_loader_change(input.target_loader);
  co_return utils::ok;
}

// The job borrows the input and the journal, so the await must finish before this coroutine
// returns. Its file error is turned into the general one here.
asio::awaitable<Done> move_files(const CommitInput& input, const Journal& journal, utils::FileOps& ops) {
  auto moves = [&input, &journal, &ops] { return apply_journal_moves(input.instance_dir, input.changes, journal, ops); };
  auto moved = co_await runtime::run_blocking_borrowing(std::move(moves));
  if (!moved) co_return utils::fail(OlvexError(moved.error()));
  co_return utils::ok;
}

// What the records of the new state hold, made on the blocking pool while the files move: the
// new baseline and its text, the release's text, and the text of the journal once committed.
// Failures to encode wait for the step that writes the record.
struct RecordTexts {
  ModpackBaseline baseline;
  utils::Result<std::string, utils::IoError> baseline_text;
  json::JsonResult<std::string> release_text;
  utils::Result<std::string, utils::IoError> committed_journal;
};

// Builds the baseline in stages, each taking the result of the one before: the files, then the
// component references if there are any, then the component fingerprint. It reads `input` and
// `journal` without changing them, which lets it run while change_files reads the same two.
RecordTexts record_texts(const CommitInput& input, const Journal& journal) {
  BaselineOrigin origin = input.origin;
  // Set on a copy: the new baseline has to name the version being installed, whatever version the
  // given origin names.
  origin.version_id = input.release.version_id;
  ModpackBaseline baseline = refresh_baseline_files(origin, input.target_loader, input.baseline_files);
  if (input.component_refs) baseline = compute_modpack_baseline(std::move(baseline), *input.component_refs);
  baseline = refresh_baseline_after_apply(std::move(baseline), input.component_fingerprint);
  // Encoded after the last stage, so that the text matches the finished baseline, and before the
  // baseline is moved into the answer below.
  auto baseline_text = encode_modpack_baseline(baseline);
  // A copy that differs only in its state. With the text made ahead, the commit's last step has
  // only to write it.
  Journal committed = journal;
  committed.state = JournalState::Committed;
  return RecordTexts{std::move(baseline), std::move(baseline_text), release_serialize(input.release),
                     encode_update_journal(committed)};
}

// Steps 30 to 35: the records of the new state.
asio::awaitable<Done> write_records(const CommitInput& input, const RecordTexts& texts, utils::FileOps& ops) {
  const fs::path& dir = input.instance_dir;
  const ModpackBaseline& baseline = texts.baseline;
  // The text baselines kept below also name the replaced baseline's files, so that its copies
  // outlive this commit: a roll-back brings that baseline back, and its merges start from them.
  std::vector<BaselineFile> cached_files = baseline.files;
  // Has to be read before save_modpack_baseline_text, which puts the new baseline in its place.
  // Without a readable previous baseline only the new files are named.
  if (auto previous = read_modpack_baseline(dir)) {
    // A file the update left alone is named by both; reading it once is enough.
    std::set<std::pair<std::string, std::string>> named;
    // Path and hash together decide: a file that went from hash A to hash B is listed twice, so
    // both texts can be kept, while an unchanged one is listed once.
    for (const BaselineFile& file : baseline.files) named.emplace(file.path, file.sha1);
    for (BaselineFile& file : previous->files) {
      if (!named.contains({file.path, file.sha1})) cached_files.push_back(std::move(file));
    }
  }
  if (!texts.baseline_text) co_return utils::fail(OlvexError(texts.baseline_text.error()));
  if (auto saved = save_modpack_baseline_text(*texts.baseline_text, dir, ops); !saved) {
    co_return utils::fail(OlvexError(saved.error()));
  }

  const auto& release = texts.release_text;
  if (!release) co_return utils::fail(OlvexError(release.error()));
  const fs::path release_path = update_folder(dir) / kReleaseRecordFileName;
  if (auto written = utils::write_file_atomically(release_path, *release, ops); !written) {
    co_return utils::fail(OlvexError(utils::wrap_file_fault(std::move(written).error(), release_path, dir)));
  }
  if (input.ignores) {
    if (auto written = write_ignores(dir, input.ignores->updated, ops); !written) {
      co_return utils::fail(OlvexError(written.error()));
    }
  }
  if (input.optional_choices) {
    auto written = write_optional_choices(dir, input.optional_choices->known, input.optional_choices->selected, ops);
    if (!written) co_return utils::fail(OlvexError(written.error()));
  }

  // Points into the baseline held by `texts`, which outlives this map. Should a path occur twice,
  // the first entry counts.
  std::map<std::string, const BaselineFile*> by_path;
  for (const auto& file : baseline.files) by_path.emplace(file.path, &file);
  for (const auto& [path, text] : input.text_baselines) {
    auto found = by_path.find(path);
    // A text whose path is not in the new baseline has no recorded hash to be stored under, so it
    // is passed over.
    if (found == by_path.end()) continue;
    // Hash and size come from the baseline, not from the text, so store_text_baseline refuses a
    // text that is not exactly what the baseline records.
    const TextBaselineEntry entry{path, found->second->sha1, found->second->size};
    // Only logged: a missing base copy affects later merges of this one file and is no reason to
    // undo the update. A failure of the published cache below is returned and does lead to the
    // undo.
    if (auto stored = store_text_baseline(dir, entry, text, ops); !stored) {
      OLVEX_LOG_WARN(kApplyLogTarget, "cannot store modpack text baseline for {}: {}", path, stored.error().to_string());
    }
  }

  if (PublishedBaselinesCache cache = published_baselines_cache()) {
    auto job = [&cache, &dir, &cached_files, &ops] { return cache(dir, cached_files, ops); };
    auto cached = co_await runtime::run_blocking_borrowing(std::move(job));
    if (!cached) co_return utils::fail(OlvexError(cached.error()));
  } else {
    OLVEX_LOG_DEBUG(kApplyLogTarget, "no published text baseline cache installed; skipped for {}", dir);
  }
  co_return utils::ok;
}

// Steps 27 and 28: the client's changes and the moves.
asio::awaitable<Done> change_files(ApplyHost& host, const CommitInput& input, const Journal& journal,
                                   utils::FileOps& ops) {
  // The client goes first, so if its changes fail, no file of the instance has been moved yet.
  if (auto client = co_await apply_client_changes(host, input); !client) co_return client;
  co_return co_await move_files(input, journal, ops);
}

// Steps 27 to 36, the part a failure of which is undone; `texts` keeps the records' texts, the
// committed journal's among them.
asio::awaitable<Done> apply_and_record(ApplyHost& host, const CommitInput& input, const Journal& journal,
                                       utils::FileOps& ops, std::optional<RecordTexts>& texts) {
  auto texts_job = [&input, &journal] { return record_texts(input, journal); };
  // This only creates the coroutine; it starts when side_by_side spawns it, together with the
  // making of the texts.
  auto changing = change_files(host, input, journal, ops);
  auto making = runtime::spawn_blocking_borrowing(std::move(texts_job));
  auto [changed, made] = co_await side_by_side(std::move(changing), std::move(making));
  // If both failed, the failure of the changes is the one answered. Making the texts fails here
  // only when the job itself did not complete; a text that could not be encoded is still inside
  // the result.
  if (!changed) co_return std::move(changed);
  if (!made) co_return utils::fail(OlvexError(runtime::olvex_message(made.error())));
  // Kept in the caller's variable, because the committed journal is written only after this
  // coroutine has returned. It stays empty if the changes failed, and the caller reads it only
  // after success.
  texts.emplace(std::move(made).value());
  host.report_progress(progress_of(ProgressStage::Finalizing, 0, 1));
  if (auto recorded = co_await write_records(input, *texts, ops); !recorded) co_return recorded;
  // Still within the part that is undone: if the client cannot be finished, the caller rolls back
  // the moves and the records too.
  co_return co_await host.finish_client(input.release.version_id);
}

// Always answers with a failure. After a successful undo that is the original cause; if the undo
// fails as well, one message carries both, such as "disk full; rollback failed: ...".
asio::awaitable<Done> roll_back(const CommitInput& input, const Journal& journal, OlvexError cause,
                                utils::FileOps& ops) {
  auto undo = [&input, &journal, &ops, failed = cause.message]() -> Done {
    auto undone = undo_failed_commit(input.instance_dir, journal, ops);
    if (!undone) return utils::fail(OlvexError(failed + "; rollback failed: " + undone.error().to_string()));
    return utils::ok;
  };
  auto undone = co_await runtime::run_blocking(std::move(undo));
  // Returns before the cleaning, so a failed undo does not lose the journal and the backup it was
  // working from.
  if (!undone) co_return undone;
  clean_update_workspace(input.instance_dir, false, ops);
  co_return utils::fail(std::move(cause));
}

}  // namespace

// The order carries the guarantees: nothing is moved before it is staged and flushed, no change is
// made before the journal is written, and the workspace is not cleaned before the outcome is
// settled. The caller's host, input and `ops` are borrowed throughout and must outlive the
// returned coroutine.
asio::awaitable<Done> modpack_update_commit(ApplyHost& host, const CommitInput& input, utils::FileOps& ops) {
  if (auto checked = check_input(host, input); !checked) co_return checked;
  std::vector<std::string> staged;
  if (auto fetched = co_await stage_files(host, input, ops, staged); !fetched) co_return fetched;
  if (auto merged = stage_merged_texts(input, ops, staged); !merged) co_return merged;
  if (auto ready = co_await flush_while_host_readies(host, input, staged, ops); !ready) co_return ready;
  // Asked once the new files are on disk and before the journal is prepared, so a refusal leaves
  // neither a journal nor a fresh backup behind.
  if (auto begun = host.begin_commit(); !begun) co_return begun;
  host.report_progress(progress_of(ProgressStage::Applying, 0, input.changes.size()));
  auto prepared = prepare_journal(input, ops);
  if (!prepared) co_return utils::fail(std::move(prepared).error());
  Journal journal = std::move(*prepared);
  // The undo's own check, on the very journal it would be handed.
  if (auto safe = check_journal_paths(journal); !safe) co_return utils::fail(OlvexError(safe.error()));
  // Has to succeed before apply_and_record starts. From here on the disk tells that a commit is
  // under way and how to take it back.
  if (auto written = write_update_journal(input.instance_dir, journal, ops); !written) {
    co_return utils::fail(OlvexError(written.error()));
  }

  std::optional<RecordTexts> texts;
  // Covers the client's changes, the moves, the records and the finishing of the client. A failure
  // in any of them is passed to roll_back as the cause.
  if (auto applied = co_await apply_and_record(host, input, journal, ops, texts); !applied) {
    co_return co_await roll_back(input, journal, std::move(applied).error(), ops);
  }

  // An encoding failure from record_texts is held until here, where the text is needed for the
  // first time.
  const auto& committed = texts->committed_journal;
  if (!committed) co_return utils::fail(OlvexError(committed.error()));
  if (auto written = write_update_journal_text(input.instance_dir, *committed, ops); !written) {
    co_return utils::fail(OlvexError(written.error()));
  }
  // Comes after the committed journal is written: cleaned earlier, the workspace could lose its
  // backup while the journal still said that the commit was under way.
  clean_update_workspace(input.instance_dir, true, ops);
  host.report_progress(progress_of(ProgressStage::Finalizing, 1, 1));
  co_return utils::ok;
}

}  // namespace olvex::instance::modpack_update::apply
