/*
 * Finds how an instance's files differ from its baseline and release, and reduces the result to
 * two figures for the change list. build_change_list gathers the release, the ignores still in
 * force and a walk of the content folders, then passes them to compute_change_detail. That
 * coroutine indexes the baseline, compares text files on the blocking pool, works out which files
 * are published by default, and feeds it all to the change scan. Failures travel up as text and
 * end the work at the step where they occur.
 */
#include "instance/modpack_update/changes/change_list.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "instance/helpers/misc/modpack_file_listing.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/changes/publish_defaults.hpp"
#include "instance/modpack_update/changes/text_changes.hpp"
#include "instance/modpack_update/release/release_reading.hpp"
#include "instance/modpack_update/workspace/file_index.hpp"
#include "instance/modpack_update/workspace/instance_files.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/ascii_case.hpp"
#include "utils/full_lowercase.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;
using utils::fail;

utils::Result<WalkedFiles, std::string> walk_for_changes(const fs::path& instance_dir, WalkScope scope) {
  // Left empty for any scope other than ContentFolders, in which case the listing gets no
  // restriction to sub-roots.
  std::optional<std::span<const std::string_view>> roots;
  if (scope == WalkScope::ContentFolders) roots = std::span<const std::string_view>(helpers::misc::kContentSubRoots);
  // The version folder is named after the instance; a trailing separator names it too.
  const fs::path named = instance_dir.has_filename() ? instance_dir : instance_dir.parent_path();
  auto listed = helpers::misc::list_instance_files(instance_dir, named.filename().string(), roots);
  if (!listed) return fail(std::string(olvex_message(listed.error())));
  WalkedFiles walked;
  walked.files = std::move(listed->all);
  walked.excluded.reserve(listed->suggested.size());
  for (auto& entry : listed->suggested) walked.excluded.push_back({std::move(entry.path), std::move(entry.kind)});
  return walked;
}

// Drops the added paths that no longer mean anything: those the release now ships and those whose
// file is gone from the instance. The per-file ignores in `files` pass through untouched.
Ignores current_ignores(const fs::path& instance_dir, const std::vector<BaselineFile>& baseline_files,
                        const std::vector<ReleaseFile>& release_files) {
  Ignores ignores = apply_ignores(instance_dir, baseline_files);
  std::unordered_set<std::string> shipped;
  shipped.reserve(release_files.size());
  // Folded on both sides, so a shipped "Mods/A.jar" also removes an added "mods/a.jar".
  for (const ReleaseFile& file : release_files) shipped.insert(utils::full_lowercase(file.path));
  std::set<std::string> kept;
  for (const std::string& path : ignores.added) {
    if (shipped.contains(utils::full_lowercase(path))) continue;
    if (!modpack_update::instance_file_exists(instance_dir, path)) continue;
    kept.insert(path);
  }
  ignores.added = std::move(kept);
  return ignores;
}

namespace {

std::vector<CandidateRule> candidates_of(const std::vector<KindEntry>& excluded) {
  std::vector<CandidateRule> out;
  out.reserve(excluded.size());
  for (const PathEntry& entry : path_entries_from_kinds(excluded)) {
    out.push_back({entry.path, entry.is_file ? RuleKind::File : RuleKind::Dir});
  }
  return out;
}

// Copies rather than moves, because compute_change_detail still hands the release's rules to the
// scan afterwards.
PreviousRelease previous_of(const Release& release) {
  PreviousRelease previous;
  previous.files.reserve(release.files.size());
  for (const ReleaseFile& file : release.files) {
    previous.files.push_back({file.path, file.sha1, file.size, file.disabled, file.once});
  }
  previous.rules = release.rules;
  previous.rules_manifest = release.rules_manifest;
  return previous;
}

// The added set compares ASCII case-insensitively.
PathTest added_set_test(const std::set<std::string>& added) {
  // Held by a shared pointer so that copies of the returned test share one folded set, which lives
  // as long as the last of them.
  auto folded = std::make_shared<std::unordered_set<std::string>>();
  for (const std::string& path : added) folded->insert(utils::ascii_lower(path));
  return [folded](std::string_view path) { return folded->contains(utils::ascii_lower(path)); };
}

}  // namespace

// Takes its inputs by value: they must survive the suspensions, and parts of them are moved out on
// the way, so the order of the steps matters.
boost::asio::awaitable<utils::Result<std::vector<ChangeDetail>, std::string>> compute_change_detail(
    ChangeDetailInputs inputs, bool detail) {
  // Only entries that ignore the whole file go in here; the text comparison below receives all the
  // entries.
  std::unordered_set<std::string> whole_ignored;
  for (const auto& [path, entry] : inputs.ignores.files) {
    if (entry.whole) whole_ignored.insert(utils::full_lowercase(path));
  }

  // A path listed twice keeps its last entry.
  std::map<std::string, const BaselineFile*> by_path;
  // The pointers reach into `inputs.baseline.files`, so they are used up in the next loop, before
  // that vector is moved into the request.
  for (const BaselineFile& file : inputs.baseline.files) by_path.insert_or_assign(file.path, &file);
  std::map<std::string, FileKey> managed;
  std::map<std::string, bool> baseline_disabled;
  std::unordered_map<std::string, FileKey> managed_keys;
  for (const auto& [path, file] : by_path) {
    // Tested after duplicates are settled: if a path's last entry is Dormant, the path is
    // unmanaged even when an earlier entry was not.
    if (file->state == BaselineFileState::Dormant) continue;
    managed.emplace(path, FileKey{file->sha1, file->size});
    baseline_disabled.emplace(path, file->disabled);
    // The folded map can be smaller than `managed`: "Mods/a.jar" and "mods/a.jar" are two entries
    // there but one key here, and the later in byte order, "mods/a.jar", supplies the hash and
    // size.
    managed_keys.insert_or_assign(utils::full_lowercase(path), FileKey{file->sha1, file->size});
  }

  // The job owns everything it reads, as it runs on another thread; `ignores.files` is copied,
  // while the two maps are moved since nothing below needs them.
  auto text_job = [instance = inputs.instance_dir, managed = std::move(managed),
                   disabled = std::move(baseline_disabled), ignored = inputs.ignores.files, detail] {
    return local_text_changes(file_index(), instance, managed, disabled, ignored, detail);
  };
  auto texts = co_await runtime::run_blocking(std::move(text_job));
  if (!texts) co_return fail(std::move(texts).error());

  // Shared, because the `published` test keeps using the defaults from inside the request after
  // that has been moved into the scan.
  auto defaults = std::make_shared<PublishDefaults>(
      publish_default_files(inputs.walked.files, previous_of(inputs.release), candidates_of(inputs.walked.excluded)));

  ChangeScanRequest request;
  request.instance = inputs.instance_dir;
  request.baseline_files = std::move(inputs.baseline.files);
  request.local_files = scan_files_from_defaults(*defaults);
  request.published = [defaults](std::string_view path) { return is_default_selected(*defaults, path); };
  for (TextChangeEntry& entry : *texts) {
    // The key is made before the entry is moved, since the move takes `entry.path` with it.
    std::string key = utils::full_lowercase(entry.path);
    request.text_changes.insert_or_assign(std::move(key), std::move(entry));
  }
  request.managed_keys = std::move(managed_keys);
  request.whole_ignored = std::move(whole_ignored);
  request.given_up = added_set_test(inputs.ignores.added);
  // Safe to move only here, after previous_of has copied the rules for the defaults.
  request.rules = std::move(inputs.release.rules);
  request.mode = detail ? ScanMode::Detail : ScanMode::Count;

  auto scanned = co_await run_change_scan(std::move(request));
  if (!scanned) co_return fail(scanned.error().to_string());
  co_return std::move(*scanned);
}

boost::asio::awaitable<utils::Result<ChangeListSummary, std::string>> build_change_list(fs::path instance_dir,
                                                                                       ModpackBaseline baseline) {
  // The release and the ignores are worked out first, while `baseline` and `instance_dir` are
  // still whole; both are moved into the inputs further down.
  Release release = release::read_release_record(instance_dir, baseline);
  Ignores ignores = current_ignores(instance_dir, baseline.files, release.files);
  // Captures its own copy of the path, for use on the pool's thread.
  auto walk = [instance_dir] { return walk_for_changes(instance_dir, WalkScope::ContentFolders); };
  auto walked = co_await runtime::run_blocking(std::move(walk));
  if (!walked) co_return fail(std::move(walked).error());

  ChangeDetailInputs inputs{std::move(instance_dir), std::move(*walked), std::move(baseline), std::move(release),
                            std::move(ignores)};
  // False asks for the Count mode of the scan, enough for the two figures below.
  auto records = co_await compute_change_detail(std::move(inputs), false);
  if (!records) co_return fail(std::move(records).error());
  // `total` takes in every record and `counted` only the flagged ones: five records, two of them
  // not counted, give 5 and 3.
  ChangeListSummary summary;
  summary.total = records->size();
  summary.counted = static_cast<std::uint64_t>(
      std::count_if(records->begin(), records->end(), [](const ChangeDetail& record) { return record.counted; }));
  co_return summary;
}

}  // namespace olvex::instance::modpack_update
