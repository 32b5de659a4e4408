/*
 * Turns a listing of an instance into the default offer of a publish and checks the selection that
 * comes back. Listed paths are first folded to one entry per lower-case path; those entries,
 * together with the folders they imply, then decide which paths of the last release are gone,
 * which proposed rules are kept and which files stay published under a folder rule. The lookups
 * after that work on the finished result: the default selection test relies on the sorted list
 * built here and on the same longest-folder-rule search. No function keeps state between calls, so
 * each answer depends on its arguments alone.
 */
#include "instance/modpack_update/changes/publish_defaults.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "instance/helpers/modpack/export_selection.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/json/value.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/ascii_case.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(PreviousRelease, "PreviousRelease", Lenient, field("files", &PreviousRelease::files, Defaulted),
                    field("rules", &PreviousRelease::rules, Defaulted),
                    field("rulesManifest", &PreviousRelease::rules_manifest, Defaulted),
                    field("versionId", &PreviousRelease::version_id, Optional),
                    field("projectId", &PreviousRelease::project_id, Optional));

OLVEX_RECORD_DEFINE(PublishTreeFile, "PublishTreeFile", Lenient, field("path", &PublishTreeFile::path, Required),
                    field("disabled", &PublishTreeFile::disabled, Required),
                    field("conflict", &PublishTreeFile::conflict, Required));

OLVEX_RECORD_DEFINE(PublishTreeGhost, "PublishTreeGhost", Lenient, field("path", &PublishTreeGhost::path, Required),
                    field("kind", &PublishTreeGhost::kind, Required));

OLVEX_RECORD_DEFINE(PublishTreeChange, "PublishTreeChange", Lenient, field("path", &PublishTreeChange::path, Required),
                    field("kind", &PublishTreeChange::kind, Required),
                    field("previousSha1", &PublishTreeChange::previous_sha1, Optional),
                    field("previousSize", &PublishTreeChange::previous_size, Optional),
                    field("localSize", &PublishTreeChange::local_size, Optional),
                    field("localIgnored", &PublishTreeChange::local_ignored, Required),
                    field("previousVersionId", &PublishTreeChange::previous_version_id, Optional),
                    field("previousProjectId", &PublishTreeChange::previous_project_id, Optional));

OLVEX_RECORD_DEFINE(PublishFile, "PublishFile", Lenient, field("path", &PublishFile::path, Required),
                    field("disabled", &PublishFile::disabled, Defaulted), field("once", &PublishFile::once, Defaulted));

// Looks at the first character after JSON whitespace, because the record decoder also takes a
// positional array, which must not pass as a manifest. Empty or blank text fails with the same
// error, and the position is tested before it is used as an index.
json::JsonResult<PreviousRelease> previous_release_from_text(std::string_view manifest) {
  const std::size_t first = manifest.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || manifest[first] != '{') {
    return utils::fail(json::JsonError{json::JsonErrorCategory::Data, "invalid type: expected an object"});
  }
  PreviousRelease release;
  OLVEX_CHECK(codec::decode_text(manifest, release));
  return release;
}

json::JsonResult<PreviousRelease> previous_release_from_value(const json::Value& manifest) {
  if (!manifest.is_object()) {
    return utils::fail(json::JsonError{json::JsonErrorCategory::Data, "invalid type: expected an object"});
  }
  PreviousRelease release;
  OLVEX_CHECK(codec::decode_value(manifest, release));
  return release;
}

namespace {

constexpr std::string_view kDisabledSuffix = ".disabled";

// Open-addressing tables: the selection looks up every path of an instance several times, and
// a node per entry is what a table of tens of thousands of paths spends its time on.
template <class Key, class Value>
using FlatMap = boost::unordered_flat_map<Key, Value, std::hash<Key>>;
template <class Key>
using FlatSet = boost::unordered_flat_set<Key, std::hash<Key>>;

std::string lower(std::string_view text) { return utils::full_lowercase(text); }

// True only for paths strictly below `dir`: with "mods", "mods/a.jar" matches, while "mods" itself
// and "modsx/a.jar" do not. The length test comes first, which keeps the index of the slash in
// range. Both sides must already be in the same letter case.
bool has_dir_prefix(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path[dir.size()] == '/' && path.starts_with(dir);
}

using utils::ascii_iequals;

// Each ancestor folder of a "/"-separated path, deepest first.
template <class F>
void for_each_ancestor(std::string_view path, F&& visit) {
  // For "a/b/c.txt" this visits "a/b" and then "a". The `at > 0` test ends the walk at a leading
  // slash and keeps `at - 1` from wrapping around. A visitor that returns false stops the walk.
  for (std::size_t at = path.rfind('/'); at != std::string_view::npos && at > 0; at = path.rfind('/', at - 1)) {
    if (!visit(path.substr(0, at))) return;
  }
}

// `candidate` must come in lower case. It touches the release when it equals a published file or a
// rule path, when it is a folder above one of them, or when it lies under a folder rule. A file
// rule covers nothing below its own path, hence the kind test on the last check.
bool touches_previous(const std::string& candidate, const PreviousRelease& previous) {
  for (const PreviousFile& file : previous.files) {
    const std::string path = lower(file.path);
    if (path == candidate || has_dir_prefix(path, candidate)) return true;
  }
  for (const RemoteRule& rule : previous.rules) {
    const std::string path = lower(rule.path);
    if (path == candidate || has_dir_prefix(path, candidate)) return true;
    if (rule.kind == RuleKind::Dir && has_dir_prefix(candidate, path)) return true;
  }
  return false;
}

}  // namespace

// Returns a pointer into `rules`, valid only while that vector is left unchanged, or null when no
// folder rule covers the path. For "config/sub/a.txt", the rule "config/sub" (length 10) beats
// "config" (length 6). The `>=` lets a later rule of the same length replace an earlier one.
const RemoteRule* dir_rule_for_path(const std::vector<RemoteRule>& rules, std::string_view path) {
  const std::string folded = lower(path);
  const RemoteRule* best = nullptr;
  std::size_t best_length = 0;
  for (const RemoteRule& rule : rules) {
    if (rule.kind != RuleKind::Dir) continue;
    const std::string prefix = lower(rule.path);
    if (!has_dir_prefix(folded, prefix)) continue;
    if (best == nullptr || prefix.size() >= best_length) {
      best = &rule;
      best_length = prefix.size();
    }
  }
  return best;
}

PublishDefaults publish_default_files(const std::vector<std::string>& scanned,
                                      const std::optional<PreviousRelease>& previous,
                                      const std::vector<CandidateRule>& candidates) {
  std::vector<std::string> folded;
  folded.reserve(scanned.size());
  for (const std::string& path : scanned) folded.push_back(lower(path));
  return publish_default_files(scanned, std::move(folded), previous, candidates).defaults;
}

// `folded_paths` must be as long as `scanned`, since both are read by the same index; its strings
// are moved out along the way. `out.files`, `answer.keys` and `answer.places` grow together, so
// one index names the same file in all three.
FoldedDefaults publish_default_files(const std::vector<std::string>& scanned, std::vector<std::string> folded_paths,
                                     const std::optional<PreviousRelease>& previous,
                                     const std::vector<CandidateRule>& candidates) {
  FoldedDefaults answer;
  PublishDefaults& out = answer.defaults;
  out.files.reserve(scanned.size());
  // The lower-case paths in order of first insertion. Reserved for every path, so the views that
  // the sets below keep of them never move: a large instance folds without copying each path
  // into every set.
  std::vector<std::string>& keys = answer.keys;
  keys.reserve(scanned.size());
  answer.places.reserve(scanned.size());
  // The present files: key to index into `out.files`.
  FlatMap<std::string_view, std::size_t> by_lower;
  by_lower.reserve(scanned.size());
  // The table entry takes the current size of `out.files` as its index, so it must be made before
  // the file is appended. The key goes into `keys` first because the table holds only a view of
  // it.
  const auto insert = [&](std::string key, std::string path, bool disabled, std::size_t place) {
    keys.push_back(std::move(key));
    by_lower.emplace(keys.back(), out.files.size());
    out.files.push_back({std::move(path), disabled, false});
    answer.places.push_back(place);
  };
  for (std::size_t place = 0; place < scanned.size(); ++place) {
    const std::string& path = scanned[place];
    std::string& folded = folded_paths[place];
    if (folded.size() >= kDisabledSuffix.size() && folded.ends_with(kDisabledSuffix)) {
      if (path.size() == kDisabledSuffix.size()) continue;
      // Folded on its own: the final form of a sigma depends on what follows it.
      std::string enabled = path.substr(0, path.size() - kDisabledSuffix.size());
      std::string enabled_lower = lower(enabled);
      // Outside "mods/" a ".disabled" file gets no entry: "config/a.txt.disabled" is skipped.
      // "mods/X.jar.disabled" becomes the path "mods/X.jar" with the key "mods/x.jar", marked
      // disabled.
      if (enabled_lower.size() < 5 || !enabled_lower.starts_with("mods/")) continue;
      if (const auto found = by_lower.find(enabled_lower); found != by_lower.end()) {
        // The entry already there keeps its path, state and place; a disabled twin adds only the
        // conflict mark.
        out.files[found->second].conflict = true;
      } else {
        insert(std::move(enabled_lower), std::move(enabled), true, place);
      }
      continue;
    }
    // One look-up for the path: its key goes in first and comes out again when it was there.
    keys.push_back(std::move(folded));
    const auto [found, inserted] = by_lower.try_emplace(std::string_view(keys.back()), out.files.size());
    if (inserted) {
      out.files.push_back({path, false, false});
      answer.places.push_back(place);
    } else {
      // The table still refers to the earlier equal key, so dropping this one leaves no dangling
      // view.
      keys.pop_back();
      PublishTreeFile& file = out.files[found->second];
      // A plain file takes over the entry, whether it was made by a disabled twin or by another
      // spelling. "mods/A.jar.disabled" followed by "mods/a.jar" ends as "mods/a.jar", enabled and
      // in conflict, with the place of the second. Of two plain spellings the later one wins.
      file.conflict = true;
      file.path = path;
      file.disabled = false;
      answer.places[found->second] = place;
    }
  }

  const auto is_present_file = [&](std::string_view folded) { return by_lower.contains(folded); };
  FlatSet<std::string_view> present_dirs;
  // A listing's neighbours mostly share their folder, whose ancestors are in by then.
  std::optional<std::string_view> last_folder;
  for (const std::string& key : keys) {
    const std::size_t slash = key.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string_view folder = std::string_view(key).substr(0, slash);
    if (folder == last_folder) continue;
    last_folder = folder;
    // A folder that is already in the set had its ancestors added with it, so the failed insertion
    // ends the walk early.
    for_each_ancestor(key, [&](std::string_view dir) { return present_dirs.emplace(dir).second; });
  }

  if (previous) {
    std::vector<PublishTreeGhost> ghosts;
    for (const PreviousFile& file : previous->files) {
      if (!is_present_file(lower(file.path))) ghosts.push_back({file.path, RuleKind::File});
    }
    for (const RemoteRule& rule : previous->rules) {
      const std::string folded = lower(rule.path);
      // A folder rule counts as present when some kept file lies below it. An empty folder on disk
      // is not known here, as folders are derived from file paths alone.
      const bool present = rule.kind == RuleKind::File ? is_present_file(folded) : present_dirs.contains(folded);
      if (!present) ghosts.push_back({rule.path, rule.kind});
    }
    // Filled completely before views of it are taken, and separate from `ghosts`, whose entries
    // are moved out in the loop below while the views are still in use.
    std::vector<std::string> ghost_keys;
    ghost_keys.reserve(ghosts.size());
    for (const PublishTreeGhost& ghost : ghosts) ghost_keys.push_back(lower(ghost.path));
    FlatSet<std::string_view> file_ghosts;
    for (std::size_t i = 0; i < ghosts.size(); ++i) {
      if (ghosts[i].kind == RuleKind::File) file_ghosts.insert(ghost_keys[i]);
    }
    FlatSet<std::string_view> seen;
    for (std::size_t i = 0; i < ghosts.size(); ++i) {
      PublishTreeGhost& ghost = ghosts[i];
      const std::string& folded = ghost_keys[i];
      // Files were collected before rules, so for one path given as both the file ghost is kept. A
      // ghost also goes when its path is now a file, or when it was a file and its path is now a
      // folder.
      bool drop = !seen.insert(folded).second || is_present_file(folded) ||
                  (ghost.kind == RuleKind::File && present_dirs.contains(folded));
      // Nothing can lie below a file, so a ghost under a present file or under a file ghost is
      // dropped: with "config" gone as a file, "config/a.txt" is not listed. Folder ghosts do not
      // hide what is below them.
      for_each_ancestor(folded, [&](std::string_view dir) {
        if (is_present_file(dir) || file_ghosts.contains(dir)) drop = true;
        return !drop;
      });
      if (drop) continue;
      out.ghosts.push_back(std::move(ghost));
    }
    out.rules = previous->rules;
  }

  // The rules of the last release stay ahead of the proposals. A proposal that touches the release
  // is left out, so it cannot newly ignore something that release published or already had a rule
  // for. Without a previous release every candidate is proposed.
  for (const CandidateRule& candidate : candidates) {
    if (previous && touches_previous(lower(candidate.path), *previous)) continue;
    out.rules.push_back({candidate.path, candidate.kind, RuleState::Ignore});
  }

  if (previous && !out.files.empty()) {
    FlatSet<std::string> file_rules;
    for (const RemoteRule& rule : out.rules) {
      if (rule.kind == RuleKind::File) file_rules.insert(lower(rule.path));
    }
    // Each present file published before, found from the release's side: it is the smaller one.
    // The first copy of a path given twice decides; both lists are sorted below.
    FlatSet<std::string> decided;
    for (const PreviousFile& file : previous->files) {
      std::string key = lower(file.path);
      const auto present = by_lower.find(key);
      // Paths that are no longer present are passed over before they are recorded as decided.
      if (present == by_lower.end() || !decided.insert(key).second) continue;
      if (file.once) out.once.push_back(key);
      // A file published before stays included although a folder rule now covers it:
      // "config/a.txt" under a rule for "config" is listed. A file rule on the very path takes
      // precedence and keeps it out.
      if (!file_rules.contains(key) && dir_rule_for_path(out.rules, out.files[present->second].path) != nullptr) {
        out.included.push_back(std::move(key));
      }
    }
    for (std::vector<std::string>* list : {&out.once, &out.included}) {
      // `is_default_selected` searches `included` by bisection, which needs this byte order.
      std::sort(list->begin(), list->end());
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
  }
  return answer;
}

// The order of the tests matters. An included path is selected even though a folder rule covers
// it; after that a file rule on the path or a folder rule above it deselects, whatever the state
// of the rule. A path that no rule reaches is selected.
bool is_default_selected(const PublishDefaults& defaults, std::string_view path) {
  const std::string folded = lower(path);
  if (std::binary_search(defaults.included.begin(), defaults.included.end(), folded)) return true;
  if (defaults.rules.empty()) return true;
  for (const RemoteRule& rule : defaults.rules) {
    if (rule.kind == RuleKind::File && lower(rule.path) == folded) return false;
  }
  return dir_rule_for_path(defaults.rules, path) == nullptr;
}

std::optional<CandidateRule> candidate_rule_from_entry(std::string path, std::string_view kind) {
  if (kind == "dir") return CandidateRule{std::move(path), RuleKind::Dir};
  if (kind == "file") return CandidateRule{std::move(path), RuleKind::File};
  return std::nullopt;
}

// The suffix and the update folder are compared in lower case, while the launcher's own check
// receives the path as given. The folder is matched by its exact name or with a slash after it, so
// ".olvex-update2/a" passes.
bool is_publishable_path(std::string_view path, std::string_view version_name) {
  const std::string folded = lower(path);
  if (folded.ends_with(kDisabledSuffix)) return false;
  if (helpers::modpack::is_launcher_managed_file(path, version_name)) return false;
  return folded != ".olvex-update" && !folded.starts_with(".olvex-update/");
}

SplitSelection split_publish_selection(const std::vector<PublishFile>& selection, std::string_view version_name) {
  SplitSelection out;
  for (const PublishFile& file : selection) {
    if (is_publishable_path(file.path, version_name)) {
      out.publishable.push_back(file);
    } else {
      out.refused.push_back(file.path);
    }
  }
  return out;
}

// Only the path counts: "mods/A.jar" and "mods/a.jar" clash even if their `disabled` flags differ.
// The message carries the spelling of the second one.
utils::Result<void, std::string> check_duplicate_selection(const std::vector<PublishFile>& selection) {
  std::unordered_set<std::string> seen;
  for (const PublishFile& file : selection) {
    if (!seen.insert(lower(file.path)).second) return utils::fail(file.path + " 被重复选择");
  }
  return {};
}

std::optional<std::size_t> find_text_base_entry(std::string_view path, std::string_view sha1, bool local_exists,
                                                std::uint64_t local_size, const std::vector<PublishedEntry>& entries) {
  // The class is asked with size 0 so that the file's own size plays no part in it; the local size
  // is tested separately against the limit. The result is an index into `entries`, and an entry
  // that is too large is passed over while the search goes on.
  if (text_file_class(path, 0).has_value() || !local_exists || local_size > kTextSizeLimit || entries.empty()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PublishedEntry& entry = entries[i];
    if (ascii_iequals(entry.path, path) && ascii_iequals(entry.sha1, sha1) && entry.size <= kTextSizeLimit) return i;
  }
  return std::nullopt;
}

PreviousFile new_release_file(std::string path, std::string sha1, std::uint64_t size, bool disabled) {
  return PreviousFile{std::move(path), std::move(sha1), size, disabled, false};
}

}  // namespace olvex::instance::modpack_update
