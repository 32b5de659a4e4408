/*
 * Lists and changes the ignores of a modpack instance. The entry points taking an instance id look
 * up the view and hand it to the matching function that works on a view, so callers that already
 * hold one can skip the look-up. Each change takes the update lock before it reads the baseline,
 * and removes the plan cache once it has succeeded; listing does neither. Requests that no longer
 * fit the instance's files are answered as stale.
 */
#include "instance/modpack_update/commands/ignore_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "instance/helpers/misc/added_file_ignore.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/changes/change_list.hpp"
#include "instance/modpack_update/ignores/ignore_changes.hpp"
#include "instance/modpack_update/link/update_source.hpp"
#include "instance/modpack_update/release/release_reading.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/ascii_case.hpp"

namespace olvex::instance::modpack_update::commands {

namespace {

namespace fs = std::filesystem;
using utils::fail;
using utils::OlvexError;

// Flattens the look-up's two layers, so that its callers see either a view or an error and need no
// check for an empty one.
boost::asio::awaitable<utils::Result<LinkedInstance, OlvexError>> view_for(shell::AppHandle app,
                                                                          std::string instance_id) {
  auto view = co_await instance_for_update_view(std::move(app), std::move(instance_id));
  if (!view) co_return fail(std::move(view).error());
  if (!*view) co_return fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  co_return std::move(**view);
}

// Only a change that was written drops the plan cache: a refused one leaves the plan valid.
IgnoreChangeAnswer close_change(const fs::path& directory, const IgnoreChangeResult& outcome) {
  // The order matters: the outcome may be read only after the error check, and both refusals
  // return before the cache is touched.
  if (!outcome) return fail(OlvexError(outcome.error()));
  if (*outcome == IgnoreChange::Stale) return fail(OlvexError(InstanceError::ModpackUpdateStale));
  remove_plan_cache(directory);
  return {};
}

// Copies the paths out, so the list stays usable after the release itself has been moved.
std::vector<std::string> release_paths(const Release& release) {
  std::vector<std::string> paths;
  paths.reserve(release.files.size());
  for (const ReleaseFile& file : release.files) paths.push_back(file.path);
  return paths;
}

}  // namespace

boost::asio::awaitable<IgnoreListAnswer> list_modpack_ignores(shell::AppHandle app, std::string instance_id) {
  auto view = co_await view_for(std::move(app), std::move(instance_id));
  if (!view) co_return fail(std::move(view).error());
  // The view is moved on, as nothing here needs it afterwards; the other entry points do the same.
  co_return co_await list_ignores_of(std::move(*view));
}

boost::asio::awaitable<IgnoreChangeAnswer> ignore_modpack_local_change(shell::AppHandle app, std::string instance_id,
                                                                       std::string path, std::string baseline_sha1,
                                                                       std::optional<Region> range) {
  auto view = co_await view_for(std::move(app), std::move(instance_id));
  if (!view) co_return fail(std::move(view).error());
  co_return co_await ignore_local_change_of(std::move(*view), std::move(path), std::move(baseline_sha1), range);
}

boost::asio::awaitable<IgnoreChangeAnswer> unignore_modpack_local_change(shell::AppHandle app, std::string instance_id,
                                                                         std::string path,
                                                                         std::optional<Region> range) {
  auto view = co_await view_for(std::move(app), std::move(instance_id));
  if (!view) co_return fail(std::move(view).error());
  co_return co_await unignore_local_change_of(std::move(*view), std::move(path), range);
}

boost::asio::awaitable<IgnoreChangeAnswer> ignore_modpack_added_file(shell::AppHandle app, std::string instance_id,
                                                                     std::string path) {
  auto view = co_await view_for(std::move(app), std::move(instance_id));
  if (!view) co_return fail(std::move(view).error());
  co_return co_await ignore_added_file_of(std::move(*view), std::move(path));
}

boost::asio::awaitable<IgnoreListAnswer> list_ignores_of(LinkedInstance view) {
  auto baseline = co_await require_modpack_baseline(view);
  if (!baseline) co_return fail(std::move(baseline).error());
  // Works with whatever the record reader gives for this baseline; no fetch is attempted here, so
  // listing does not depend on the network.
  Release release = release::read_release_record(view.directory, *baseline);
  // The job owns the file lists and a copy of the folder path, so it refers to nothing in this
  // coroutine while it runs on the pool.
  auto job = [directory = view.directory, files = std::move(baseline->files), release = std::move(release)] {
    return list_ignore_entries(directory, current_ignores(directory, files, release.files));
  };
  auto listed = co_await runtime::spawn_blocking(std::move(job));
  // Covers only a job that did not complete; its error is turned into the text the page receives.
  if (!listed) co_return fail(OlvexError(runtime::olvex_message(listed.error())));
  co_return std::move(*listed);
}

boost::asio::awaitable<IgnoreChangeAnswer> ignore_local_change_of(LinkedInstance view, std::string path,
                                                                  std::string baseline_sha1,
                                                                  std::optional<Region> range) {
  // Taken before the baseline is read and held until this coroutine ends, so an update that takes
  // the same lock cannot replace the baseline between the read and the write of the ignore.
  auto lock = lock_instance_for_update(view.directory);
  if (!lock) co_return fail(OlvexError(std::move(lock).error()));
  auto baseline = co_await require_modpack_baseline(view);
  if (!baseline) co_return fail(std::move(baseline).error());
  // The hash the page saw travels with the path, and a result of Stale from the job becomes the
  // stale error in close_change.
  auto job = [directory = view.directory, files = std::move(baseline->files), path = std::move(path),
              sha1 = std::move(baseline_sha1), range] {
    return ignore_local_change(directory, files, path, sha1, range);
  };
  auto ran = co_await runtime::spawn_blocking(std::move(job));
  // The job's own failure is handled here, while the outcome it returned is judged by
  // close_change, still under the lock.
  if (!ran) co_return fail(OlvexError(runtime::olvex_message(ran.error())));
  co_return close_change(view.directory, *ran);
}

boost::asio::awaitable<IgnoreChangeAnswer> unignore_local_change_of(LinkedInstance view, std::string path,
                                                                    std::optional<Region> range) {
  // Same locking order as when adding an ignore, so the two cannot interleave on one instance.
  auto lock = lock_instance_for_update(view.directory);
  if (!lock) co_return fail(OlvexError(std::move(lock).error()));
  auto baseline = co_await require_modpack_baseline(view);
  if (!baseline) co_return fail(std::move(baseline).error());
  // No hash is passed here, unlike when ignoring a change: the path and the optional range alone
  // name what to remove.
  auto job = [directory = view.directory, files = std::move(baseline->files), path = std::move(path), range] {
    return unignore_local_change(directory, files, path, range);
  };
  auto ran = co_await runtime::spawn_blocking(std::move(job));
  if (!ran) co_return fail(OlvexError(runtime::olvex_message(ran.error())));
  co_return close_change(view.directory, *ran);
}

// The requested path is not taken at its word. The current changes are computed afresh, and the
// file must appear among them as an added one before an ignore is written.
boost::asio::awaitable<IgnoreChangeAnswer> ignore_added_file_of(LinkedInstance view, std::string path) {
  auto lock = lock_instance_for_update(view.directory);
  if (!lock) co_return fail(OlvexError(std::move(lock).error()));
  auto baseline = co_await require_modpack_baseline(view);
  if (!baseline) co_return fail(std::move(baseline).error());
  Release release = release::read_release_record(view.directory, *baseline);

  // Walks the whole folder with the same scope as the detail page, so a file the page lists as
  // added can be found again here.
  auto walk = [directory = view.directory] { return walk_for_changes(directory, WalkScope::Whole); };
  auto walked = co_await runtime::run_blocking(std::move(walk));
  if (!walked) co_return fail(OlvexError(std::move(walked).error()));
  // These copies are needed because the baseline and the release are moved into the inputs below,
  // while the ignore step afterwards still uses their file lists.
  const std::vector<BaselineFile> baseline_files = baseline->files;
  const std::vector<ReleaseFile> release_files = release.files;
  const std::vector<std::string> managed = release_paths(release);
  Ignores ignores = current_ignores(view.directory, baseline_files, release_files);
  ChangeDetailInputs inputs{view.directory, std::move(*walked), std::move(*baseline), std::move(release),
                            std::move(ignores)};
  // The detail page passes true here; this caller reads nothing from the records but their class
  // and path.
  auto records = co_await compute_change_detail(std::move(inputs), false);
  if (!records) co_return fail(OlvexError(std::move(records).error()));

  const auto listed = std::find_if(records->begin(), records->end(), [&](const ChangeDetail& record) {
    // Excluded additions count too, so both classes can be ignored; a modified or deleted file
    // with the same path does not match.
    const bool added =
        record.change_class == ChangeClass::Added || record.change_class == ChangeClass::AddedExcluded;
    // Case is folded for ASCII letters only, so "Mods/A.jar" finds "mods/a.jar", while names
    // differing in other letters stay distinct.
    return added && utils::ascii_iequals(record.path, path);
  });
  // The file may have been removed or have become part of the pack since the page was drawn, so
  // the page is told to refresh and nothing is written.
  if (listed == records->end()) co_return fail(OlvexError(InstanceError::ModpackUpdateStale));

  const fs::path directory = view.directory;
  // Passed as a function, so the helper can read the ignores when it needs them and not depend on
  // the set moved into the comparison above. It captures copies and so stays valid on its own.
  helpers::misc::CurrentIgnores current = [directory, baseline_files, release_files] {
    return current_ignores(directory, baseline_files, release_files);
  };
  // Uses the spelling found by the walk and not the one in the request, since the match above
  // ignored case.
  auto outcome = helpers::misc::ignore_added_file(directory, current, managed, listed->path);
  if (!outcome) co_return fail(OlvexError(std::move(outcome).error()));
  // The helper can still decline after the check above, and that is answered as stale too, with
  // the plan cache left in place.
  if (*outcome == helpers::misc::AddedFileIgnore::NotApplicable) {
    co_return fail(OlvexError(InstanceError::ModpackUpdateStale));
  }
  // Reached only after the ignore was accepted: a plan prepared earlier did not take it into
  // account, so it has to be built again.
  remove_plan_cache(directory);
  co_return IgnoreChangeAnswer{};
}

}  // namespace olvex::instance::modpack_update::commands
