/*
 * Walks the commit's input in a fixed order and stops at the first value the journal rule refuses,
 * so one call logs at most one warning. The caller gets only the error code; the offending value
 * goes to the log, quoted.
 */
#include "instance/modpack_update/apply/commit_paths.hpp"

#include <string>
#include <string_view>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/workspace/update_undo.hpp"
#include "utils/debug_quote.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

utils::Result<void, utils::OlvexError> refuse(std::string_view what, std::string_view value) {
  OLVEX_LOG_WARN(kApplyLogTarget, "Refused to apply a modpack update: unsafe {} in the plan: {}", what, utils::debug_quoted(value));
  return utils::fail(utils::OlvexError(InstanceError::ModpackUpdateRemoteInvalid));
}

}  // namespace

utils::Result<void, utils::OlvexError> check_commit_paths(const CommitInput& input) {
  for (const auto& change : input.changes) {
    if (!is_safe_journal_path(change.path)) return refuse("path", change.path);
    for (const auto& dir : change.prune_dirs) {
      if (!is_safe_journal_path(dir)) return refuse("pruned directory", dir);
    }
  }
  for (const auto& [path, text] : input.merged_texts) {
    if (!is_safe_journal_path(path)) return refuse("merged text path", path);
  }
  // A commit that uses components but has no set passes here; `commit_fetch_list` answers that
  // case with the same code.
  if (input.uses_components && input.components) {
    for (const auto& file : input.components->files) {
      if (!is_safe_journal_path(file.path)) return refuse("component path", file.path);
    }
  }
  const std::string version_file = input.version_name + ".json";
  // The slash needs its own test: "a/b" would become "a/b.json", a file in a subfolder.
  if (input.version_name.find('/') != std::string::npos || !is_safe_journal_path(version_file)) {
    return refuse("version name", input.version_name);
  }
  return utils::ok;
}

}  // namespace olvex::instance::modpack_update::apply
