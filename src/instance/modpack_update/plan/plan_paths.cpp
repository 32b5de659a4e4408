// The candidate paths of a plan and the baseline re-keyed to their spellings.

#include "instance/modpack_update/plan/plan_paths.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "instance/modpack_update/plan/plan.hpp"
#include "instance/modpack_update/sources/remote_lookup.hpp"
#include "utils/file_fault.hpp"
#include "utils/full_lowercase.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDisabledSuffix = ".disabled";

// Folds A to Z only and ignores the locale; bytes of multi-byte UTF-8 characters pass through
// unchanged.
char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII folding never changes a length, so differing sizes settle the answer at once. "Mods/A"
// equals "mods/a", while "É" and "é" stay different.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Lets walk_rule_dir return from the middle of a listing without leaking the handle. unique_ptr
// does not call the deleter on null, so a failed opendir is never closed.
struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string listing_fault(const fs::path& dir, const fs::path& instance_dir, int code) {
  return utils::wrap_file_fault(utils::IoError::from_errno(code), dir, instance_dir).to_string();
}

// The instance directory as the walk's paths begin, without a trailing separator.
std::string prefix_of(const fs::path& instance_dir) {
  // "/games/a/" becomes "/games/a", which relative_to needs because it expects the separator
  // directly after the prefix. A lone "/" is kept.
  std::string text = instance_dir.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// With the prefix "/i/a", "/i/a/mods/x.jar" gives "mods/x.jar". "/i/ab/x" fails because the byte
// after the prefix is "b" and not "/", and the prefix itself fails because nothing follows it.
std::optional<std::string> relative_to(const std::string& full, const std::string& prefix) {
  if (full.size() <= prefix.size() + 1 || !full.starts_with(prefix) || full[prefix.size()] != '/')
    return std::nullopt;
  return full.substr(prefix.size() + 1);
}

// A rule directory reached through a link of the instance that points elsewhere would have the
// plan delete files outside the instance; its real location must lie inside.
bool resolves_inside(const fs::path& dir, const fs::path& instance_dir) {
  std::error_code ec;
  // canonical follows every link and needs an existing path, so a location that cannot be resolved
  // counts as outside.
  const fs::path real_dir = fs::canonical(dir, ec);
  if (ec) return false;
  const fs::path real_root = fs::canonical(instance_dir, ec);
  if (ec) return false;
  // Both sides are resolved, so an instance directory that is itself reached through a link still
  // matches. A rule directory that resolves to the instance root is refused too.
  return relative_to(real_dir.string(), prefix_of(real_root)).has_value();
}

// Files found below one delete-rule directory: relative path → enabled form.
utils::Result<void, std::string> walk_rule_dir(const fs::path& instance_dir, const std::string& rule_path,
                                               std::map<std::string, std::string>& found) {
  const fs::path root = instance_dir / rule_path;
  struct stat st {};
  // A missing directory, a plain file or a link at the rule's own path is not an error; there is
  // simply nothing to find. lstat does not follow the last component only, so links higher up the
  // path are left to resolves_inside.
  if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  const std::string prefix = prefix_of(instance_dir);
  if (!resolves_inside(root, instance_dir)) return utils::fail(std::string("delete rule escaped the instance"));

  // An explicit stack replaces recursion, so deep trees cost heap memory and only one directory is
  // open at a time.
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    DirHandle handle(::opendir(dir.c_str()));
    if (!handle) return utils::fail(listing_fault(dir, instance_dir, errno));
    while (true) {
      // readdir returns null both at the end and on failure, and only errno tells them apart. It
      // must be cleared before each call, or a value left by an earlier lstat would look like a
      // listing error.
      errno = 0;
      const dirent* entry = ::readdir(handle.get());
      if (entry == nullptr) {
        if (errno != 0) return utils::fail(listing_fault(dir, instance_dir, errno));
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const fs::path full = dir / std::string(name);
      struct stat est {};
      if (::lstat(full.c_str(), &est) != 0) continue;  // gone since the listing
      // Links are neither followed nor listed, which keeps the walk below its root and free of
      // cycles.
      if (S_ISLNK(est.st_mode)) continue;
      const std::optional<std::string> relative = relative_to(full.string(), prefix);
      if (!relative) return utils::fail(std::string("delete rule escaped the instance"));
      if (S_ISDIR(est.st_mode)) {
        stack.push_back(full);
        continue;
      }
      // A name that no instance path can spell (one holding a backslash) is not the release's to delete.
      if (!is_record_path_safe(*relative)) continue;
      // "mods/a.jar.disabled" is stored with the form "mods/a.jar". Overlapping rule directories
      // meet the same file twice, and emplace keeps the first record.
      found.emplace(*relative, std::string(enabled_form(*relative)));
    }
  }
  return {};
}

// Rule and baseline paths are later joined to directories or used as candidates, so one unsafe
// path rejects the whole input. A baseline's key and its entry's path are both tested because they
// are separate strings.
bool remote_paths_safe(const StoredRemoteModpack& remote, const BaselineMap& baseline) {
  for (const StoredRemoteFile& file : remote.files)
    if (!is_record_path_safe(file.path)) return false;
  for (const RemoteRule& rule : remote.rules)
    if (!is_record_path_safe(rule.path)) return false;
  for (const auto& [path, entry] : baseline)
    if (!is_record_path_safe(path) || !is_record_path_safe(entry.path)) return false;
  return true;
}

}  // namespace

void insert_folded_path(std::map<std::string, std::string>& known, const std::string& path) {
  known.try_emplace(utils::full_lowercase(path), path);
}

// The set is ordered by exact bytes, so its own lookup cannot ignore case; this scans the entries
// one by one.
bool added_set_contains(const std::set<std::string>& added, std::string_view path) {
  return std::any_of(added.begin(), added.end(), [&](const std::string& entry) { return ascii_iequals(entry, path); });
}

// "Mods/Old/a.jar" lies under "mods/old", but "mods/older/a.jar" does not, since the byte after
// the directory is "e". The directory itself is not under itself.
bool under_rule_dir(std::string_view path, std::string_view rule_dir) {
  const std::string lower = utils::full_lowercase(path);
  const std::string dir = utils::full_lowercase(rule_dir);
  return lower.size() > dir.size() && lower.starts_with(dir) && lower[dir.size()] == '/';
}

// The result is a view into the argument and must not outlive it. "mods/a.jar.DISABLED" gives
// "mods/a.jar"; "mods/.disabled" comes back unchanged.
std::string_view enabled_form(std::string_view path) noexcept {
  if (path.size() < kDisabledSuffix.size()) return path;
  const std::string_view tail = path.substr(path.size() - kDisabledSuffix.size());
  if (!ascii_iequals(tail, kDisabledSuffix)) return path;
  const std::string_view stem = path.substr(0, path.size() - kDisabledSuffix.size());
  // A file named only ".disabled" has no enabled twin.
  if (stem.empty() || stem.back() == '/') return path;
  return stem;
}

// Validates all paths before touching the disk, gathers the known spellings, then adds files found
// below delete directories. One candidate remains for each lower-case form.
utils::Result<PlanCandidates, std::string> collect_plan_paths(const fs::path& instance_dir,
                                                              const BaselineMap& baseline,
                                                              const StoredRemoteModpack& remote,
                                                              const sources::RemoteLookup& lookup) {
  if (!remote_paths_safe(remote, baseline)) return utils::fail(std::string("MODPACK_UPDATE_REMOTE_INVALID"));

  std::map<std::string, std::string> known;
  // The order of these inserts sets precedence, because the first spelling stays: release files,
  // then file rules, then the baseline.
  for (const StoredRemoteFile& file : remote.files) insert_folded_path(known, file.path);
  for (const RemoteRule& rule : remote.rules)
    if (rule.kind == RuleKind::File) insert_folded_path(known, rule.path);
  std::map<std::string, std::string> baseline_forms;
  for (const auto& [path, entry] : baseline) {
    insert_folded_path(known, path);
    baseline_forms.try_emplace(utils::full_lowercase(path), path);
  }

  PlanCandidates candidates;
  for (const RemoteRule& rule : remote.rules)
    if (rule.kind == RuleKind::Dir && rule.state == RuleState::Delete) candidates.delete_dirs.push_back(rule);

  std::map<std::string, std::string> found;
  for (const RemoteRule& rule : candidates.delete_dirs) {
    auto walked = walk_rule_dir(instance_dir, rule.path, found);
    if (!walked) return utils::fail(std::move(walked).error());
  }
  for (const auto& [relative, enabled] : found) {
    // Lying inside a delete directory is not enough: the lookup may class a single path
    // differently, and only those still classed Delete become candidates.
    if (lookup.rule_for_path(enabled) != sources::PathClass::Delete) continue;
    const std::string lower = utils::full_lowercase(enabled);
    // Also folds twins: "a.jar" and "a.jar.disabled" share the enabled form "a.jar", so the second
    // one found adds nothing.
    if (known.contains(lower)) continue;
    if (const auto form = baseline_forms.find(lower); form != baseline_forms.end()) {
      known.emplace(lower, form->second);
    } else if (const StoredRemoteFile* shipped = lookup.remote_file_by_path(enabled)) {
      known.emplace(lower, shipped->path);
    } else {
      known.emplace(lower, enabled);
    }
  }
  // Only the spellings leave this function; the lower-case keys served to remove duplicates.
  // Moving them out is fine because `known` is not read again.
  for (auto& [lower, spelling] : known) candidates.paths.insert(std::move(spelling));
  return candidates;
}

// Re-keys entries to the candidates' spelling so that later lookups by candidate path find them.
// An entry "Mods/A.jar" with the candidate "mods/a.jar" moves to the latter.
BaselineMap merge_plan_entries(BaselineMap baseline, const std::set<std::string>& candidates) {
  // Lower-cased form → the first candidate spelling of it, candidates taken in byte order.
  std::map<std::string, std::string> index;
  for (const std::string& path : candidates) index.try_emplace(utils::full_lowercase(path), path);

  BaselineMap merged;
  for (auto& [path, entry] : baseline) {
    const auto spelling = index.find(utils::full_lowercase(path));
    if (spelling == index.end()) {
      merged.insert_or_assign(path, std::move(entry));
      continue;
    }
    const std::string& target = spelling->second;
    // When two entries fold to one target, the one already spelled that way wins in either order:
    // a differing spelling gives way if the target is taken, and the exact one overwrites.
    if (target != path && merged.contains(target)) continue;
    // The entry repeats its path, so it has to change together with the map key.
    entry.path = target;
    merged.insert_or_assign(target, std::move(entry));
  }
  return merged;
}

}  // namespace olvex::instance::modpack_update
