/*
 * Compares an instance's folder with the baseline's file list and answers with one record for each
 * difference found: deleted, modified, switched on or off, or added. A scan first folds paths to
 * lower case and collects the paths whose content it must know, then gets their states, then turns
 * both into records. The plain scan does this in one blocking call. The publish scans split the
 * middle step: states the index already has are taken first, the rest are hashed in parallel on
 * the blocking pool, and the new hashes are recorded afterwards. The publish coroutines keep their
 * tables in one shared object that each job also holds.
 */
#include "instance/modpack_update/changes/change_scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/ignores/ignores.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/parallel_blocking.hpp"
#include "storage/json_storage.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/ascii_case.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using Kind = LocalFileState::Kind;

// A file that is switched off lies on disk under its own name plus this suffix, while records
// carry the bare path and a flag.
constexpr std::string_view kDisabledSuffix = ".disabled";

// The path is joined as it stands, and an absolute one would replace the instance folder
// altogether, so callers check it with `is_record_path_safe` first.
fs::path variant_path(const fs::path& instance, const std::string& path, bool disabled) {
  return disabled ? instance / (path + std::string(kDisabledSuffix)) : instance / path;
}

// A link is never taken for the file it points at.
bool regular_file_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

using utils::ascii_iequals;

// Expects a path already in lower case. The slash is part of the test, so "modsets/a.jar" does not
// count.
bool counted_added(std::string_view lower) noexcept {
  return lower.starts_with("mods/") || lower.starts_with("resourcepacks/") || lower.starts_with("shaderpacks/");
}

// A rule for the file itself wins over a rule for a folder above it, wherever the two stand in the
// list. Among file rules that match without regard to ASCII case, the first one decides.
std::optional<RuleState> rule_state_for(const std::vector<RemoteRule>& rules, std::string_view path) {
  for (const RemoteRule& rule : rules) {
    if (rule.kind == RuleKind::File && ascii_iequals(rule.path, path)) return rule.state;
  }
  if (const RemoteRule* dir = dir_rule_for_path(rules, path)) return dir->state;
  return std::nullopt;
}

// An unreadable file has no size instead of 0, which keeps it apart from an empty file.
std::optional<std::uint64_t> size_of(const VariantMeta& meta) {
  return meta.readable ? std::optional<std::uint64_t>(meta.size) : std::nullopt;
}

// Sets the three fields common to all records; the caller fills in the rest, and what it leaves
// alone stays at its default.
ChangeDetail record(std::string path, PublishChangeKind kind, bool counted) {
  ChangeDetail detail;
  detail.path = std::move(path);
  detail.change_class = kind;
  detail.counted = counted;
  return detail;
}

// `folded` holds the lower-case form of each baseline path, in baseline order.
void scan_managed(const ChangeScanRequest& request, const std::vector<std::string>& folded,
                  std::vector<ChangeDetail>& out) {
  for (std::size_t i = 0; i < request.baseline_files.size(); ++i) {
    const BaselineFile& entry = request.baseline_files[i];
    // A dormant entry is not reported as deleted when its file is gone. Detail mode looks at these
    // entries separately in `finish_scan`.
    if (entry.state == BaselineFileState::Dormant) continue;
    const std::string& lower = folded[i];
    if (request.whole_ignored.contains(lower)) continue;
    // A managed key takes the place of the entry's own hash and size. It is what the record shows
    // as the baseline; nothing in this loop compares file content with it.
    const auto managed = request.managed_keys.find(lower);
    const FileKey baseline = managed != request.managed_keys.end() ? managed->second : FileKey{entry.sha1, entry.size};

    // A recorded path that could leave the instance is never joined to it: it reads as gone.
    const bool safe = is_record_path_safe(entry.path);
    // Empty means neither form is on disk, false the plain file, true the ".disabled" one. When
    // both exist the plain file wins, because it is looked for first.
    std::optional<bool> present_disabled;
    if (safe && regular_file_at(variant_path(request.instance, entry.path, false))) {
      present_disabled = false;
    } else if (safe && regular_file_at(variant_path(request.instance, entry.path, true))) {
      present_disabled = true;
    }
    if (!present_disabled) {
      ChangeDetail gone = record(entry.path, PublishChangeKind::Deleted, true);
      gone.baseline = baseline;
      out.push_back(std::move(gone));
      continue;
    }
    const auto text = request.text_changes.find(lower);
    const TextChangeEntry* t = text != request.text_changes.end() ? &text->second : nullptr;
    // `t` may be an entry of another class, which still supplies the local key below. Just a
    // Modified one makes the file count as changed and brings hunks.
    const TextChangeEntry* modified = t != nullptr && t->change_class == TextChangeClass::Modified ? t : nullptr;
    const bool toggled = *present_disabled != entry.disabled;
    // Content is not hashed here: a file in its recorded on/off state and without a Modified text
    // entry gives no record.
    if (!toggled && modified == nullptr) continue;

    // Modified outranks Toggled as the class. A file recorded as enabled that was edited and then
    // switched off comes out as Modified, with `toggled` and `disabled` both true, so neither fact
    // is lost.
    ChangeDetail change =
        record(entry.path, modified != nullptr ? PublishChangeKind::Modified : PublishChangeKind::Toggled, true);
    change.size = size_of(variant_file_exists(request.instance, entry.path, *present_disabled));
    change.baseline = baseline;
    if (t != nullptr) change.local = t->local;
    if (modified != nullptr) {
      change.hunks = modified->hunks;
      change.no_diff = modified->no_diff;
    }
    change.toggled = toggled;
    change.disabled = *present_disabled;
    out.push_back(std::move(change));
  }
}

// An absent file has no size, whatever its key holds.
std::optional<std::uint64_t> state_size(const LocalFileState& state) {
  if (!state.present()) return std::nullopt;
  return state.key.size;
}

// The size of the file's variant on disk: the walk's when it saw that variant. With `place`,
// where in the walk's paths the selection found the file: the walk's look at that path stands
// for a search of the paths when it is the variant asked for.
std::optional<std::uint64_t> walked_size(const fs::path& instance, const helpers::misc::WalkedFiles* walked,
                                         const std::string& path, bool disabled,
                                         std::optional<std::size_t> place = std::nullopt) {
  // An unsafe path skips the walk and falls to `variant_file_exists`, which refuses it too, so the
  // answer is no size.
  if (walked != nullptr && is_record_path_safe(path)) {
    const helpers::misc::WalkedMeta* seen = nullptr;
    // Compares length and both ends, which saves building the suffixed string. For "mods/a.jar",
    // 10 characters, the disabled form must have 19, start with that path and end with the suffix.
    const auto is_variant = [&](const std::string& listed) {
      return disabled ? listed.size() == path.size() + kDisabledSuffix.size() && listed.starts_with(path) &&
                            listed.ends_with(kDisabledSuffix)
                      : listed == path;
    };
    // `place` is just a hint. It is used after a bounds check and a match of the name; otherwise
    // the walk is searched by path.
    if (place && *place < walked->paths().size() && is_variant(walked->paths()[*place])) {
      seen = walked->at(*place);
    } else {
      seen = disabled ? walked->find(path + std::string(kDisabledSuffix)) : walked->find(path);
    }
    if (seen != nullptr) return seen->size;
  }
  // Reached without a walk, or when the walk did not see this variant: the disk is asked.
  return size_of(variant_file_exists(instance, path, disabled));
}

// The publish record's kind for a listed file the baseline knows; none for one unchanged.
std::optional<PublishChangeKind> publish_known_kind(const fs::path& instance, const std::string& path,
                                                    const BaselineFile& known, const LocalFileState& state) {
  // Content is judged before the on/off state, so a file both edited and switched is not classed
  // as Toggled. A dormant entry gives OnceChanged for differing content, yet Toggled when just its
  // on/off state differs. An absent state counts as differing.
  const FileKey key{known.sha1, known.size};
  if (file_differs_from_key(instance, path, state, key)) {
    return known.state == BaselineFileState::Dormant ? PublishChangeKind::OnceChanged : PublishChangeKind::Modified;
  }
  if (state.is_disabled() != known.disabled) return PublishChangeKind::Toggled;
  return std::nullopt;
}

// The static absent state lets a missing path be answered by reference as well. A found reference
// lives as long as the map's entry does.
const LocalFileState& state_of(const std::map<std::string, LocalFileState>& states, const std::string& path) {
  static const LocalFileState absent;
  const auto found = states.find(path);
  return found == states.end() ? absent : found->second;
}

}  // namespace

// Keeps the order of the defaults, which later becomes the order of the records for these files.
std::vector<ScanFile> scan_files_from_defaults(const PublishDefaults& defaults) {
  std::vector<ScanFile> out;
  out.reserve(defaults.files.size());
  for (const PublishTreeFile& file : defaults.files) out.push_back({file.path, file.disabled});
  return out;
}

// `readable` here means that the metadata could be had; the file is not opened. `stat` follows
// links, so the size is that of the target. An unsafe path or a failed call gives the empty
// result.
VariantMeta variant_file_exists(const fs::path& instance, const std::string& path, bool disabled) {
  if (!is_record_path_safe(path)) return {};
  struct stat st {};
  if (::stat(variant_path(instance, path, disabled).c_str(), &st) != 0) return {};
  return {true, static_cast<std::uint64_t>(st.st_size)};
}

// Goes from cheap to costly: presence, size, known hash, and last a hash of the file itself. With
// an expected size of 120, a state of 121 differs at once; a state of 120 without a hash has to be
// read from disk.
bool file_differs_from_key(const fs::path& instance, const std::string& path, const LocalFileState& state,
                           const FileKey& expected) {
  if (!state.present()) return true;
  const FileKey& key = state.key;
  if (key.size != expected.size) return true;
  if (key.sha1 == expected.sha1) return false;
  if (!key.sha1.empty()) return true;
  // The index knew only the size: the content decides now.
  if (!is_record_path_safe(path)) return true;
  // The state's kind tells which of the two names the file has on disk. A file that cannot be
  // hashed counts as differing, so a read error shows up as a change and does not hide one.
  auto digest = helpers::modpack::sha1_file_hex(variant_path(instance, path, state.kind == Kind::Disabled));
  return !digest || digest->hex != expected.sha1;
}

// The test ignores case but the result keeps the spelling: "Mods/A.jar.DISABLED" becomes
// "Mods/A.jar". Outside "mods/" the suffix is taken as part of the name, so "config/a.disabled"
// comes back whole.
std::string strip_mods_disabled(std::string_view path) {
  const std::string lower = utils::full_lowercase(path);
  // The length is checked on the original path because the cut is made there, and folding may
  // change the number of bytes. Without it the subtraction could wrap around.
  if (lower.starts_with("mods/") && path.size() >= kDisabledSuffix.size() && lower.ends_with(kDisabledSuffix)) {
    return std::string(path.substr(0, path.size() - kDisabledSuffix.size()));
  }
  return std::string(path);
}

// The flag is true for a file. A kind other than "dir" counts as a file, an unknown one too.
std::vector<PathEntry> path_entries_from_kinds(const std::vector<KindEntry>& entries) {
  std::vector<PathEntry> out;
  out.reserve(entries.size());
  for (const KindEntry& entry : entries) out.push_back({entry.path, entry.kind != "dir"});
  return out;
}

namespace {

// What the scan makes of its request before it looks at any file: the lower-case paths and the
// keys of the paths whose state it needs.
struct PreparedScan {
  // `by_folded` has views into these strings. Moving the whole struct keeps them valid, since the
  // vector's buffer moves along. Copying it, or growing this vector after the map is filled, would
  // break them.
  std::vector<std::string> baseline_lower;
  // The pointers lead into the baseline vector given to `fold_baseline`, which must outlive this
  // struct and stay unchanged.
  std::unordered_map<std::string_view, const BaselineFile*> by_folded;
  // Runs parallel to the request's local files. The tree scan leaves it empty and uses the keys of
  // its selection instead.
  std::vector<std::string> local_lower;
  // Keyed by the path as spelled, not folded: the baseline's spelling in Detail mode, the local
  // file's when publishing. Being ordered, it also fixes the order in which hashes and their
  // failures are gathered.
  std::map<std::string, FileKey> expected;

  const BaselineFile* folded(const std::string& lower) const {
    const auto found = by_folded.find(lower);
    return found == by_folded.end() ? nullptr : found->second;
  }
};

// The baseline's paths folded and found by their folded form; the later of paths that fold alike.
void fold_baseline(PreparedScan& prepared, const std::vector<BaselineFile>& baseline) {
  prepared.baseline_lower.reserve(baseline.size());
  for (const BaselineFile& entry : baseline) prepared.baseline_lower.push_back(utils::full_lowercase(entry.path));
  // The views point into `baseline_lower`, complete by now.
  prepared.by_folded.reserve(baseline.size());
  for (std::size_t i = 0; i < baseline.size(); ++i) prepared.by_folded[prepared.baseline_lower[i]] = &baseline[i];
}

// Touches no file. In a mode other than Detail and Publish `expected` stays empty, and no file
// states are asked for.
PreparedScan prepare_scan(const ChangeScanRequest& request) {
  PreparedScan prepared;
  fold_baseline(prepared, request.baseline_files);
  prepared.local_lower.reserve(request.local_files.size());
  for (const ScanFile& file : request.local_files) prepared.local_lower.push_back(utils::full_lowercase(file.path));

  if (request.mode == ScanMode::Detail) {
    for (std::size_t i = 0; i < request.baseline_files.size(); ++i) {
      const BaselineFile& entry = request.baseline_files[i];
      // Only dormant entries need a content state here; the others are judged in `scan_managed` by
      // presence, on/off state and the text comparison.
      if (entry.state == BaselineFileState::Dormant && !request.whole_ignored.contains(prepared.baseline_lower[i])) {
        prepared.expected[entry.path] = FileKey{entry.sha1, entry.size};
      }
    }
  } else if (request.mode == ScanMode::Publish) {
    for (std::size_t i = 0; i < request.local_files.size(); ++i) {
      // Only listed files that the baseline knows are compared. Two local paths that fold alike
      // each get an entry of their own, with the same baseline key.
      if (const BaselineFile* entry = prepared.folded(prepared.local_lower[i])) {
        prepared.expected[request.local_files[i].path] = FileKey{entry->sha1, entry->size};
      }
    }
  }
  return prepared;
}

std::vector<ChangeDetail> finish_scan(const ChangeScanRequest& request, const PreparedScan& prepared,
                                      const std::map<std::string, LocalFileState>& states);

}  // namespace

utils::Result<std::vector<ChangeDetail>, utils::IoError> scan_local_changes(const ChangeScanRequest& request) {
  const PreparedScan prepared = prepare_scan(request);
  std::map<std::string, LocalFileState> states;
  // With nothing to compare, the index is not touched at all. This state lookup is the one step
  // here that can fail.
  if (!prepared.expected.empty()) {
    FileIndex& index = request.index != nullptr ? *request.index : file_index();
    OLVEX_TRY(states, scan_local_file_states(index, request.instance, prepared.expected, request.walked));
  }
  return finish_scan(request, prepared, states);
}

namespace {

std::vector<ChangeDetail> finish_scan(const ChangeScanRequest& request, const PreparedScan& prepared,
                                      const std::map<std::string, LocalFileState>& states) {
  const std::vector<std::string>& baseline_lower = prepared.baseline_lower;
  const std::vector<std::string>& local_lower = prepared.local_lower;
  const std::map<std::string, FileKey>& expected = prepared.expected;
  const auto folded = [&](const std::string& lower) { return prepared.folded(lower); };

  std::vector<ChangeDetail> out;
  // An estimate to save regrowth: deleted files are not among the local ones, so the list may get
  // longer.
  out.reserve(request.local_files.size());
  // Records come in a fixed order: managed files as in the baseline, then dormant ones by path,
  // then local files as listed. Publishing skips the first step and so yields no Deleted records.
  if (request.mode != ScanMode::Publish) scan_managed(request, baseline_lower, out);

  if (request.mode == ScanMode::Detail) {
    // A dormant entry whose file is absent has no present state and so counts as differing: it
    // gives a OnceChanged record without a size. These records are uncounted.
    for (const auto& [path, key] : expected) {
      const LocalFileState& state = state_of(states, path);
      if (!file_differs_from_key(request.instance, path, state, key)) continue;
      ChangeDetail once = record(path, PublishChangeKind::OnceChanged, false);
      once.size = state_size(state);
      once.disabled = state.is_disabled();
      out.push_back(std::move(once));
    }
  }

  for (std::size_t i = 0; i < request.local_files.size(); ++i) {
    const ScanFile& file = request.local_files[i];
    const std::string& lower = local_lower[i];
    const BaselineFile* known = folded(lower);
    if (known != nullptr) {
      // Outside Publish, a known file was already dealt with above, or left out there on purpose
      // because it is ignored. Going on would list it a second time as added.
      if (request.mode != ScanMode::Publish) continue;
      const LocalFileState& state = state_of(states, file.path);
      const std::optional<PublishChangeKind> kind = publish_known_kind(request.instance, file.path, *known, state);
      if (!kind) continue;
      const bool disabled = state.is_disabled();
      // Kept beside the kind, since a Modified or OnceChanged file may have been switched as well.
      const bool toggled = disabled != known->disabled;
      ChangeDetail change = record(file.path, *kind, true);
      change.size = state_size(state);
      change.baseline = FileKey{known->sha1, known->size};
      change.toggled = toggled;
      change.disabled = disabled;
      out.push_back(std::move(change));
      continue;
    }
    if (request.mode == ScanMode::Publish) {
      // Publishing asks neither `given_up` nor `published` nor the rules: an unknown file in the
      // list is Added and uncounted.
      ChangeDetail added = record(file.path, PublishChangeKind::Added, false);
      added.disabled = file.disabled;
      added.size = walked_size(request.instance, request.walked, file.path, file.disabled);
      out.push_back(std::move(added));
      continue;
    }
    if (request.given_up && request.given_up(file.path)) continue;
    // Without a `published` callback each unknown file becomes AddedExcluded, which is uncounted.
    // A published one counts by folder: "mods/a.jar" does, "config/a.txt" does not.
    const bool published = request.published && request.published(file.path);
    ChangeDetail added = published ? record(file.path, PublishChangeKind::Added, counted_added(lower))
                                   : record(file.path, PublishChangeKind::AddedExcluded, false);
    added.rule = rule_state_for(request.rules, file.path);
    added.disabled = file.disabled;
    // The metadata read per added file is spent only where the size is shown.
    if (request.mode == ScanMode::Detail) {
      added.size = size_of(variant_file_exists(request.instance, file.path, file.disabled));
    }
    out.push_back(std::move(added));
  }
  return out;
}

}  // namespace

// The job owns the request, but the index and walk inside it are plain pointers. What they point
// at must live until the job ends.
boost::asio::awaitable<utils::Result<std::vector<ChangeDetail>, utils::IoError>> run_change_scan(
    ChangeScanRequest request) {
  auto job = [request = std::move(request)] { return scan_local_changes(request); };
  co_return co_await runtime::run_blocking(std::move(job));
}

namespace {

// The lower-case paths the ignore record keeps out of the player's changes, as it holds against
// the baseline; none without one.
std::unordered_set<std::string> publish_ignored_paths(const fs::path& instance,
                                                      const std::optional<std::vector<BaselineFile>>& baseline) {
  std::unordered_set<std::string> ignored;
  if (baseline) {
    const Ignores ignores = apply_ignores(instance, *baseline);
    // Both sets are folded so they can be matched with folded paths. Added paths lose the disabled
    // suffix first: "mods/X.jar.disabled" is stored as "mods/x.jar" and matches the file in either
    // state.
    for (const auto& [path, entry] : ignores.files) ignored.insert(utils::full_lowercase(path));
    for (const std::string& path : ignores.added) ignored.insert(utils::full_lowercase(strip_mods_disabled(path)));
  }
  return ignored;
}

}  // namespace

// Ignored records are marked, not dropped, so the result has the same length and order as the
// input.
std::vector<PublishScanRecord> mark_publish_records(const fs::path& instance,
                                                    const std::optional<std::vector<BaselineFile>>& baseline,
                                                    std::vector<ChangeDetail> records) {
  const std::unordered_set<std::string> ignored = publish_ignored_paths(instance, baseline);
  std::vector<PublishScanRecord> out;
  out.reserve(records.size());
  for (ChangeDetail& detail : records) {
    const bool is_ignored = !ignored.empty() && ignored.contains(utils::full_lowercase(detail.path));
    out.push_back({std::move(detail), is_ignored});
  }
  return out;
}

namespace {

using ExpectedFiles = std::vector<const std::pair<const std::string, FileKey>*>;

// The files the baseline knows that the index cannot vouch for, hashed each on its own: they
// share the blocking pool, and the index's lock is taken once before and once after. In path
// order, as one scan would have met them: the first failure in that order is the one answered.
// `holder` keeps what the jobs read alive, should this task be cancelled while they run.
boost::asio::awaitable<utils::Result<std::map<std::string, LocalFileState>, utils::IoError>> hash_unvouched(
    std::shared_ptr<const void> holder, const fs::path& instance, const ExpectedFiles& expected,
    const helpers::misc::WalkedFiles* walked) {
  // The references point into the object that `holder` owns, so the copy of `holder` in the lambda
  // is what keeps them valid.
  auto state = [holder, &instance, &expected, walked](std::size_t i) {
    const auto& [relative, key] = *expected[i];
    return compute_file_state(instance, relative, key, walked);
  };
  auto states = co_await runtime::parallel_blocking(expected.size(), 0, std::move(state));
  // There are two layers of failure: the parallel run as a whole, which carries just a text, and
  // each file's own error, checked in the loop below.
  if (!states) {
    co_return utils::fail(utils::IoError::custom(utils::IoErrorKind::Other, std::move(states).error()));
  }
  std::map<std::string, LocalFileState> computed;
  for (std::size_t i = 0; i < states->size(); ++i) {
    auto& found = (*states)[i];
    if (!found) co_return utils::fail(std::move(found).error());
    // `expected` is in map order, so each new key belongs at the end and the hint spares the
    // search.
    computed.emplace_hint(computed.end(), expected[i]->first, std::move(found).value());
  }
  co_return computed;
}

}  // namespace

boost::asio::awaitable<utils::Result<std::vector<PublishScanRecord>, utils::IoError>> run_publish_change_scan(
    fs::path instance, std::optional<std::vector<BaselineFile>> baseline, std::vector<ScanFile> local_files,
    FileIndex& index, helpers::misc::WalkedFiles walked) {
  // Shared with the jobs: a job still running when this task is cancelled reads it safely.
  struct Scan {
    ChangeScanRequest request;
    std::optional<std::vector<BaselineFile>> baseline;
    helpers::misc::WalkedFiles walked;
    PreparedScan prepared;
    ExpectedFiles expected;
    std::map<std::string, LocalFileState> states;
    std::map<std::string, LocalFileState> computed;
  };
  auto scan = std::make_shared<Scan>();
  scan->request.instance = std::move(instance);
  // The request needs a plain list, while the ignore step must still tell an empty baseline from
  // none. Hence the copy, made before the original is moved.
  if (baseline) scan->request.baseline_files = *baseline;
  scan->baseline = std::move(baseline);
  scan->request.local_files = std::move(local_files);
  scan->request.index = &index;
  scan->request.mode = ScanMode::Publish;
  scan->walked = std::move(walked);
  // Points at the walk inside the shared object, not at the parameter, which ends with the
  // coroutine.
  scan->request.walked = &scan->walked;

  auto prepare = [scan, &index] {
    scan->prepared = prepare_scan(scan->request);
    scan->states = indexed_file_states(index, scan->request.instance, scan->prepared.expected, &scan->walked);
    scan->expected.reserve(scan->prepared.expected.size());
    for (const auto& entry : scan->prepared.expected) {
      // Pointers to map entries stay valid as long as `prepared.expected` keeps them, and nothing
      // alters that map from here on.
      if (!scan->states.contains(entry.first)) scan->expected.push_back(&entry);
    }
  };
  auto prepared = co_await runtime::spawn_blocking(std::move(prepare));
  if (!prepared) co_return utils::fail(storage::blocking_failure_to_io(prepared.error()));

  auto computed = co_await hash_unvouched(scan, scan->request.instance, scan->expected, &scan->walked);
  if (!computed) co_return utils::fail(std::move(computed).error());
  scan->computed = std::move(*computed);

  // Recorded in the job that finishes the scan: one trip to the pool fewer.
  auto finish = [scan, &index] {
    // Must come before the merge, which moves the entries out of `computed` and would leave
    // nothing to record. The two maps share no path, because only paths missing from `states` were
    // hashed.
    record_file_states(index, scan->request.instance, scan->computed, &scan->walked);
    scan->states.merge(scan->computed);
    std::vector<ChangeDetail> records = finish_scan(scan->request, scan->prepared, scan->states);
    return mark_publish_records(scan->request.instance, scan->baseline, std::move(records));
  };
  // The job holds the scan's last reference: its tables, a few strings per file, are freed on
  // the pool after the records are handed back, not before the answer.
  scan.reset();
  auto finished = co_await runtime::spawn_blocking(std::move(finish));
  if (!finished) co_return utils::fail(storage::blocking_failure_to_io(finished.error()));
  co_return std::move(*finished);
}

// Shared with the jobs: a job still running when its task is cancelled reads it safely.
struct PublishTreeScanTables {
  fs::path instance;
  std::optional<std::vector<BaselineFile>> baseline;
  std::shared_ptr<const PublishTreeScanInput> input;
  PreparedScan prepared;
  // Per selected file, the baseline entry of its lower-case path.
  std::vector<const BaselineFile*> known;
  // Lower-case paths, looked up with the selection's keys.
  std::unordered_set<std::string> ignored;
  // The previous release's files by lower-case path.
  std::unordered_map<std::string, const PreviousFile*> published;
  ExpectedFiles expected;
  std::map<std::string, LocalFileState> states;
  std::map<std::string, LocalFileState> computed;
};

// Builds what depends on the baseline, the ignore record and the previous release alone, without
// the selection or the index. The overload that takes the tables does the rest.
boost::asio::awaitable<utils::Result<std::shared_ptr<PublishTreeScanTables>, utils::IoError>> prepare_publish_tree_scan(
    fs::path instance, std::optional<std::vector<BaselineFile>> baseline,
    std::shared_ptr<const PublishTreeScanInput> input) {
  auto scan = std::make_shared<PublishTreeScanTables>();
  scan->instance = std::move(instance);
  scan->baseline = std::move(baseline);
  scan->input = std::move(input);
  auto prepare = [scan] {
    if (scan->baseline) fold_baseline(scan->prepared, *scan->baseline);
    scan->ignored = publish_ignored_paths(scan->instance, scan->baseline);
    if (const std::optional<PreviousRelease>& previous = scan->input->previous) {
      for (const PreviousFile& file : previous->files) {
        // Of previous files that fold alike the first is kept, whereas `by_folded` keeps the last.
        scan->published.try_emplace(utils::full_lowercase(file.path), &file);
      }
    }
  };
  auto prepared = co_await runtime::spawn_blocking(std::move(prepare));
  if (!prepared) co_return utils::fail(storage::blocking_failure_to_io(prepared.error()));
  co_return scan;
}

boost::asio::awaitable<utils::Result<std::vector<PublishTreeChange>, utils::IoError>> run_publish_tree_scan(
    fs::path instance, std::optional<std::vector<BaselineFile>> baseline,
    std::shared_ptr<const PublishTreeScanInput> input, FileIndex& index) {
  auto tables = co_await prepare_publish_tree_scan(std::move(instance), std::move(baseline), std::move(input));
  if (!tables) co_return utils::fail(std::move(tables).error());
  co_return co_await run_publish_tree_scan(std::move(*tables), index);
}

// One run uses the tables up: it fills `known`, `expected`, `states` and `computed` in place, so a
// second run needs new ones.
boost::asio::awaitable<utils::Result<std::vector<PublishTreeChange>, utils::IoError>> run_publish_tree_scan(
    std::shared_ptr<PublishTreeScanTables> scan, FileIndex& index) {
  auto prepare = [scan, &index] {
    const PublishTreeScanInput& input = *scan->input;
    const std::vector<PublishTreeFile>& files = input.selection.defaults.files;
    const std::vector<std::string>& keys = input.selection.keys;
    PreparedScan& prepared = scan->prepared;
    scan->known.resize(files.size(), nullptr);
    // `files` and `keys` run parallel. Without a baseline `known` stays all null, and each
    // selected file is reported as Added.
    if (!prepared.by_folded.empty()) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        if (const BaselineFile* entry = prepared.folded(keys[i])) {
          scan->known[i] = entry;
          prepared.expected[files[i].path] = FileKey{entry->sha1, entry->size};
        }
      }
    }
    scan->states = indexed_file_states(index, scan->instance, prepared.expected, &input.walked);
    scan->expected.reserve(prepared.expected.size());
    for (const auto& entry : prepared.expected) {
      if (!scan->states.contains(entry.first)) scan->expected.push_back(&entry);
    }
  };
  auto prepared = co_await runtime::spawn_blocking(std::move(prepare));
  if (!prepared) co_return utils::fail(storage::blocking_failure_to_io(prepared.error()));

  auto computed = co_await hash_unvouched(scan, scan->instance, scan->expected, &scan->input->walked);
  if (!computed) co_return utils::fail(std::move(computed).error());
  scan->computed = std::move(*computed);

  // The first job records the hashed states in the index; the others each build a run of the
  // entries, beside it and beside each other: a few allocations per file, on one job the longest
  // step of the tree.
  constexpr std::size_t kRun = 2048;
  const std::size_t file_count = scan->input->selection.defaults.files.size();
  // Rounds up: 5000 files give (5000 + 2047) / 2048 = 3 runs, covering 0 to 2047, 2048 to 4095 and
  // 4096 to 4999. With no files there are 0 runs, and only the recording job is left.
  const std::size_t runs = (file_count + kRun - 1) / kRun;
  auto build = [scan, &index, file_count](std::size_t job) {
    const PublishTreeScanInput& input = *scan->input;
    const helpers::misc::WalkedFiles& walked = input.walked;
    std::vector<PublishTreeChange> out;
    if (job == 0) {
      record_file_states(index, scan->instance, scan->computed, &walked);
      return out;
    }
    const std::vector<PublishTreeFile>& files = input.selection.defaults.files;
    const std::vector<std::string>& keys = input.selection.keys;
    const std::vector<std::size_t>& places = input.selection.places;
    std::optional<std::string> project_id;
    // The previous release's own project id comes first, then the input's. Without a previous
    // release there is none.
    if (input.previous) project_id = input.previous->project_id ? input.previous->project_id : input.project;
    const std::size_t from = (job - 1) * kRun;
    const std::size_t to = std::min(file_count, from + kRun);
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
      const PublishTreeFile& file = files[i];
      PublishTreeChange change;
      if (const BaselineFile* known = scan->known[i]) {
        // The new hashes are not merged into `states` here, as job 0 reads `computed` at the same
        // time. Both maps are searched instead, and neither is changed.
        const auto hashed = scan->computed.find(file.path);
        const LocalFileState& state =
            hashed != scan->computed.end() ? hashed->second : state_of(scan->states, file.path);
        const std::optional<PublishChangeKind> kind = publish_known_kind(scan->instance, file.path, *known, state);
        // An unchanged file gives no entry, so a run may return fewer entries than the files it
        // covers.
        if (!kind) continue;
        change.kind = *kind;
        change.local_size = state_size(state);
      } else {
        change.kind = PublishChangeKind::Added;
        change.local_size = walked_size(scan->instance, &walked, file.path, file.disabled, places[i]);
      }
      change.path = file.path;
      change.local_ignored = !scan->ignored.empty() && scan->ignored.contains(keys[i]);
      // The match is by folded path, so a file renamed only in case still finds its previous
      // version. The previous fields stay empty for a file that release did not have.
      if (const auto found = scan->published.find(keys[i]); found != scan->published.end()) {
        change.previous_sha1 = found->second->sha1;
        change.previous_size = found->second->size;
        change.previous_version_id = input.previous->version_id;
        change.previous_project_id = project_id;
      }
      out.push_back(std::move(change));
    }
    return out;
  };
  // One job more than there are runs, for the recording. Results come back by job number, so
  // joining them keeps the selection's order whichever job ends first.
  auto built = co_await runtime::parallel_blocking(runs + 1, 0, std::move(build));
  if (!built) co_return utils::fail(utils::IoError::custom(utils::IoErrorKind::Other, std::move(built).error()));
  std::size_t total = 0;
  for (const auto& run : *built) total += run.size();
  std::vector<PublishTreeChange> changes;
  changes.reserve(total);
  for (auto& run : *built) std::move(run.begin(), run.end(), std::back_inserter(changes));
  // The scan's tables and the runs' emptied entries, a few strings per file, are freed on the
  // pool after the entries are handed back, not before the answer.
  auto release = [scan = std::move(scan), runs = std::move(*built)] {};
  // Nobody waits for this job, and its outcome does not affect the answer.
  runtime::Runtime::current()->spawn(runtime::spawn_blocking(std::move(release)));
  co_return changes;
}

}  // namespace olvex::instance::modpack_update
