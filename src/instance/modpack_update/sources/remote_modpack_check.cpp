/*
 * Checks the component pack's files, then the modpack's files, then its rules, and returns at the
 * first refusal. The file pass gathers lower-cased paths in a set, which exposes duplicates and is
 * then used by the rule pass to find file rules that name a shipped file. File paths go through
 * the shared entry-path check, rule paths through the local component tests.
 */
#include "instance/modpack_update/sources/remote_modpack_check.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "instance/helpers/modpack/export_selection.hpp"
#include "instance/models/instance_error.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/path_guard.hpp"

namespace olvex::instance::modpack_update::sources {

namespace {

using utils::fail;
using utils::OlvexError;

constexpr std::string_view kWorkspace = ".olvex-update";

OlvexError invalid() { return OlvexError(InstanceError::ModpackUpdateRemoteInvalid); }

// Expects lower-cased text. ".olvex-update/base" is inside, ".olvex-updates" is not, because the
// character after the prefix must be a slash.
bool inside_workspace(std::string_view lower) {
  return lower == kWorkspace || (lower.starts_with(kWorkspace) && lower.size() > kWorkspace.size() &&
                                 lower[kWorkspace.size()] == '/');
}

bool is_component_path(std::string_view path) { return path.starts_with("patches/") || path.starts_with("libraries/"); }

// No root, no drive or other prefix, no ".." anywhere, no leading "." component; components
// split at both separators.
bool is_plain_relative(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  std::size_t start = 0;
  bool first = true;
  // Start may equal the size, so that the empty component after a trailing separator is visited
  // too; the next start is then past the size and ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") return false;
    if (first && component == ".") return false;
    first = false;
    start = end + 1;
  }
  return true;
}

bool has_empty_segment(std::string_view path) {
  if (path.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    // The first half catches "/a" and "a//b". The second catches "a/", where start has reached the
    // size, 2, and no slash is left to find.
    if (end == start || (end == std::string_view::npos && start == path.size())) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

utils::Result<void, OlvexError> check_remote_modpack(const StoredRemoteModpack& remote, std::string_view version_name) {
  if (remote.component_pack) {
    for (const StoredRemoteFile& file : remote.component_pack->files) {
      if (auto safe = utils::sanitize_file_name(file.path); !safe) return fail(OlvexError(std::move(safe).error()));
      if (!is_component_path(file.path)) return fail(invalid());
    }
  }

  std::set<std::string> seen_files;
  for (const StoredRemoteFile& file : remote.files) {
    if (auto safe = utils::sanitize_file_name(file.path); !safe) return fail(OlvexError(std::move(safe).error()));
    const std::string lower = utils::full_lowercase(file.path);
    if (inside_workspace(lower)) return fail(invalid());
    if (helpers::modpack::is_launcher_managed_file(file.path, version_name)) return fail(invalid());
    // The suffix marks the switched-off twin of a file, and load_base_and_local_lines appends it
    // itself. Records therefore carry the plain name and use the `disabled` flag.
    if (lower.ends_with(".disabled")) return fail(invalid());
    if (!seen_files.insert(lower).second) return fail(invalid());
    if (file.disabled && (!lower.starts_with("mods/") || !remote.disabled_authoritative)) return fail(invalid());
    if (file.once && !remote.rules_manifest) return fail(invalid());
  }

  if (!remote.rules_manifest && !remote.rules.empty()) return fail(invalid());
  // Exactly kMaxRemoteRules still passes. The bound matters because rule_for_path may walk the
  // whole list for a single path.
  if (remote.rules.size() > kMaxRemoteRules) return fail(invalid());

  // Lower-cased already: a `file` rule may not name a file in any letter case.
  const std::set<std::string>& file_paths = seen_files;
  std::set<std::string> seen_rules;
  for (const RemoteRule& rule : remote.rules) {
    const std::string_view path = rule.path;
    if (!is_plain_relative(path) || has_empty_segment(path)) return fail(invalid());
    const std::string lower = utils::full_lowercase(path);
    if (inside_workspace(lower)) return fail(invalid());
    // The two bare names need their own comparison: is_component_path wants a trailing slash,
    // which has_empty_segment has already ruled out for a rule on the folder itself.
    if (lower.ends_with(".disabled") || lower == "patches" || lower == "libraries" || is_component_path(lower)) {
      return fail(invalid());
    }
    if (helpers::modpack::is_launcher_managed_file(path, version_name)) return fail(invalid());
    // The kind is not part of the key, so a file rule and a dir rule for one path also collide.
    if (!seen_rules.insert(lower).second) return fail(invalid());
    // Such a rule could never take effect, since rule_for_path answers Managed before it looks at
    // file rules.
    if (rule.kind == RuleKind::File && file_paths.contains(lower)) return fail(invalid());
  }
  return {};
}

}  // namespace olvex::instance::modpack_update::sources
