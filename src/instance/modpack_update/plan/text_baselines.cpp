/*
 * Downloads the texts that conflicting files need for a merge: the installed version's originals
 * when their stored copies are gone, and the new release's side for display. Both paths select
 * release files, locate their packs, stage them into a scratch folder through a fetch-only host
 * and remove that folder afterwards. Folder removal, the search for lost copies and the storing
 * run on the blocking pool, so the coroutines do not stall on them. A failed recovery is logged
 * and planning can go on, whereas a failed fetch of the remote side is returned to the caller.
 */
#include "instance/modpack_update/plan/text_baselines.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "instance/modpack_update/apply/text_baseline.hpp"
#include "instance/modpack_update/hosts/fetch_only_host.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/remote/update_target.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/logging/logger.hpp"
#include "utils/uuid.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// The second argument is a constant 0, so the file's real size plays no part in this answer. The
// remote texts are therefore checked again by size and by content further down.
bool mergeable_by_name(std::string_view path) { return !text_file_class(path, 0).has_value(); }

// Takes the folder by value so that it lives in the coroutine frame, then moves it into the job.
// The error_code overload keeps a failed removal from throwing.
asio::awaitable<void> remove_scratch(fs::path folder) {
  auto remove = [folder = std::move(folder)] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  };
  // What cannot be removed now is removed by the next fresh planning.
  (void)co_await runtime::spawn_blocking(std::move(remove));
}

JobProgress locating_stage() { return JobProgress{0, 1, 0, 0, ProgressStage::Locating}; }

// What the recovery got as far as: whether it stored a baseline, and the failure that ended it.
struct RecoveryRun {
  // Independent of `failure`: if two texts are stored and the third fails, both members are set.
  bool stored = false;
  std::optional<std::string> failure;
};

// For failures that come before the first store, hence `stored` is false.
RecoveryRun failed_with(std::string text) { return RecoveryRun{false, std::move(text)}; }

// Stores each fetched text under the first candidate of its path, in order; the first failing
// store ends the run, keeping those stored before it.
RecoveryRun store_fetched(const fs::path& directory, const std::vector<const StoredRemoteFile*>& fetched,
                          const std::vector<std::string>& contents, const std::vector<BaselineFile>& candidates) {
  RecoveryRun run;
  // Texts and files are paired by index, so `contents` must keep the order of `fetched`; the loop
  // ends at the shorter of the two.
  for (std::size_t i = 0; i < fetched.size() && i < contents.size(); ++i) {
    const auto candidate = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const BaselineFile& file) { return file.path == fetched[i]->path; });
    if (candidate == candidates.end()) continue;
    const apply::TextBaselineEntry entry{candidate->path, candidate->sha1, candidate->size};
    if (auto stored = apply::store_text_baseline(directory, entry, contents[i]); !stored) {
      // `stored` keeps what earlier rounds set, so the caller still learns about the texts written
      // before this failure.
      run.failure = stored.error().to_string();
      return run;
    }
    run.stored = true;
  }
  return run;
}

// `progress` is a reference held across several suspensions, so the caller's object must outlive
// the whole run. Every failure comes back inside the RecoveryRun, which lets the caller clean up
// the scratch folder in one place.
asio::awaitable<RecoveryRun> fetch_and_store(shell::AppHandle app, LinkedInstance link,
                                             std::vector<BaselineFile> candidates, const ModpackJobContext& progress,
                                             fs::path scratch) {
  // Asks for the version the link records as its origin, which is the installed one and not the
  // update's target.
  auto installed = co_await sources::fetch_remote_version(app, link.origin, link.directory, link.instance.name);
  if (!installed) co_return failed_with(std::move(installed).error().message);
  const sources::RemoteModpack remote = std::move(installed).value();

  // Only the installed version's own bytes can stand in for a lost baseline: a path whose
  // content the platform now names differently is left alone.
  std::vector<const StoredRemoteFile*> selected;
  for (const StoredRemoteFile& file : remote.record.files) {
    const bool wanted = std::any_of(candidates.begin(), candidates.end(), [&](const BaselineFile& candidate) {
      return candidate.path == file.path && candidate.sha1 == file.key.sha1;
    });
    // These pointers refer into `remote`, which stays in this frame until the store job has been
    // awaited; it must not be moved or changed before then.
    if (wanted) selected.push_back(&file);
  }

  report_job_progress(progress, locating_stage());
  if (auto located = co_await apply::locate_update_packs(selected, remote.locators); !located) {
    co_return failed_with(std::move(located).error().message);
  }
  FetchOnlyHost host(app, link.directory, "fetching conflict texts");
  auto staged = co_await apply::stage_update_files(host, scratch, selected, remote.locators);
  if (!staged) co_return failed_with(std::move(staged).error().message);

  // The job owns its copies of the directory, the texts and the candidates; `candidates` is moved
  // from and must not be used below.
  auto store = [directory = link.directory, selected, contents = std::move(staged).value(),
                candidates = std::move(candidates)] { return store_fetched(directory, selected, contents, candidates); };
  auto stored = co_await runtime::spawn_blocking(std::move(store));
  // Two levels of failure: this one means the job itself did not complete, while a failed store
  // travels inside the returned RecoveryRun.
  if (!stored) co_return failed_with(runtime::olvex_message(stored.error()));
  co_return std::move(stored).value();
}

}  // namespace

// The checks run from cheap to costly: name, then conflict list, then a read from disk. Files
// without a conflict never cause a read.
bool needs_text_baseline_recovery(const BaselineFile& file, const std::vector<Conflict>& conflicts,
                                  const LinkedInstance& link) {
  if (!mergeable_by_name(file.path)) return false;
  const bool conflicting =
      std::any_of(conflicts.begin(), conflicts.end(), [&](const Conflict& conflict) { return conflict.path == file.path; });
  if (!conflicting) return false;
  auto base = read_base_copy(link.directory, file.sha1);
  // A copy that cannot be read and one that does not exist are treated alike: both need recovery.
  return !base || !*base;
}

// The result tells whether at least one baseline was stored, not whether all of them were
// recovered.
asio::awaitable<bool> recover_text_baselines(shell::AppHandle app, LinkedInstance link, ModpackBaseline baseline,
                                             std::vector<Conflict> conflicts, const ModpackJobContext& progress) {
  // Without a version id there is no installed version to ask for, and other platforms are not
  // handled here; both simply report that nothing was stored.
  if (link.origin.platform != OriginPlatform::Campus || link.origin.version_id.empty()) co_return false;

  // Reads base copies from disk, so it runs on the blocking pool. `link` is copied, not moved,
  // because the scratch path and the fetch below still need it.
  auto walk = [files = std::move(baseline.files), conflicts = std::move(conflicts), link] {
    std::vector<BaselineFile> candidates;
    for (const BaselineFile& file : files) {
      if (needs_text_baseline_recovery(file, conflicts, link)) candidates.push_back(file);
    }
    return candidates;
  };
  auto walked = co_await runtime::spawn_blocking(std::move(walk));
  if (!walked) {
    OLVEX_LOG_WARN(kModpackCommandsLogTarget, "cannot recover modpack text baseline: {}",
                   runtime::olvex_message(walked.error()));
    co_return false;
  }
  std::vector<BaselineFile> candidates = std::move(walked).value();
  if (candidates.empty()) co_return false;

  // A fresh UUID in the name gives each recovery its own folder, so leftovers of an earlier one
  // cannot mix with it.
  const fs::path scratch =
      update_folder(link.directory) / (std::string(kBaseRecoveryFolderPrefix) + utils::Uuid::v4().hyphenated());
  RecoveryRun run = co_await fetch_and_store(app, link, std::move(candidates), progress, scratch);
  // Comes before the failure check, so the folder is removed whether the run succeeded or reported
  // an error.
  co_await remove_scratch(scratch);
  if (run.failure) {
    OLVEX_LOG_WARN(kModpackCommandsLogTarget, "cannot recover modpack text baseline: {}", *run.failure);
  }
  // A baseline stored before a later failure still changes what the plan can merge.
  co_return run.stored;
}

// `remote` and `progress` are references used after suspensions, so the caller must keep both
// alive until the result is there.
asio::awaitable<utils::Result<RemoteConflictTexts, std::string>> fetch_remote_conflict_texts(
    LinkedInstance link, std::vector<Conflict> conflicts, const sources::RemoteModpack& remote,
    const ModpackJobContext& progress) {
  std::set<std::string> paths;
  for (const Conflict& conflict : conflicts) {
    // Only a file changed on both sides has a remote text worth showing beside the local one;
    // other conflict kinds get none.
    if (conflict.kind == ConflictKind::ModifiedLocallyChangedRemotely && mergeable_by_name(conflict.path)) {
      paths.insert(conflict.path);
    }
  }
  // No matching conflict is a success with an empty table, and neither disk nor network is
  // touched.
  if (paths.empty()) co_return RemoteConflictTexts{};

  const fs::path scratch = update_folder(link.directory) / kRemotePreviewFolder;
  // This folder has a fixed name, unlike the recovery's, so remains of an earlier preview must go
  // before new files are staged.
  co_await remove_scratch(scratch);

  std::vector<const StoredRemoteFile*> selected;
  for (const StoredRemoteFile& file : remote.record.files) {
    if (paths.contains(file.path)) selected.push_back(&file);
  }
  report_job_progress(progress, locating_stage());
  if (auto located = co_await apply::locate_update_packs(selected, remote.locators); !located) {
    co_return utils::fail(std::move(located).error().message);
  }
  std::vector<const StoredRemoteFile*> fetched;
  for (const StoredRemoteFile* file : selected) {
    // The limit is inclusive. Larger files are dropped before staging, so they are never
    // downloaded, and their conflicts simply lack an entry in the result.
    if (file->key.size <= kRemoteConflictTextLimit) fetched.push_back(file);
  }
  FetchOnlyHost host(progress.app, link.directory, "fetching conflict texts");
  auto staged = co_await apply::stage_update_files(host, scratch, fetched, remote.locators);
  // The texts are already held in memory by `staged`, so the folder can go before the result is
  // checked, on failure as well.
  co_await remove_scratch(scratch);
  if (!staged) co_return utils::fail(std::move(staged).error().message);

  RemoteConflictTexts texts;
  for (std::size_t i = 0; i < fetched.size() && i < staged->size(); ++i) {
    // Taken by reference so that an accepted text can be moved into the table without a copy; the
    // check reads it before the move.
    std::string& content = (*staged)[i];
    // Too large, binary or not UTF-8: the conflict is shown without the remote text.
    if (apply::is_mergeable_text(fetched[i]->path, content)) texts.insert_or_assign(fetched[i]->path, std::move(content));
  }
  co_return texts;
}

}  // namespace olvex::instance::modpack_update
