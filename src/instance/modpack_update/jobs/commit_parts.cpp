// The commit's input made from a completed plan and the player's choices: the merged
// configuration texts, the file choices, and the target's release, files and components.
#include "instance/modpack_update/jobs/apply_job.hpp"

#include <string>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/jobs/ignores_after_commit.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/plan/component_changes.hpp"
#include "instance/modpack_update/plan/config_merge.hpp"
#include "instance/modpack_update/plan/file_choices.hpp"
#include "instance/modpack_update/workspace/memory.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

using utils::fail;

namespace {

// Consumes the choice: its path and deletion list are moved out. The expected hash and size are
// set only when the choice carries content; without content, remote stays empty.
apply::CommitChange commit_change_of(FileChoice choice) {
  apply::CommitChange change;
  change.path = std::move(choice.path);
  change.prune_dirs = std::move(choice.deletion_list);
  if (choice.content) change.remote = apply::ExpectedRemote{choice.content->sha1, choice.content->size};
  change.disabled = choice.disabled;
  change.toggle = choice.toggle_only;
  change.merged = choice.merged;
  return change;
}

}  // namespace

// Builds one log entry per conflict, in plan order. A conflict without hunks gives
// "a.txt:file=<answer>"; one with two hunks gives "a.txt:hunks[#0=<answer>,#1=<answer>]", numbered
// from 0 and each looked up through resolution_for_hunk.
std::vector<std::string> format_resolutions(const std::vector<Conflict>& conflicts, const ResolutionMap& choices) {
  std::vector<std::string> out;
  out.reserve(conflicts.size());
  for (const Conflict& conflict : conflicts) {
    if (conflict.hunks.empty()) {
      const auto found = choices.find(conflict.path);
      // A whole-file conflict the player left unanswered is logged as taking the remote side.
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

// Requires plan.completed to hold a value. The plan and the choices come in by value because their
// lists and texts are moved into the result, so the order of steps matters: whatever reads a part
// of the plan has to run before the line that moves that part out.
utils::Result<CommitParts, std::string> commit_parts(const LinkedInstance& link, const ModpackBaseline& baseline,
                                                     RemotePlan plan, ResolutionMap choices,
                                                     std::string_view resolutions_lead) {
  CompletedPlan& completed = *plan.completed;
  auto merged = merge_config_text(completed.merge_inputs(), choices);
  // A failed merge ends here with the error's code text, before anything is logged or moved out of
  // the plan.
  if (!merged) return fail(std::string(code_text(merged.error())));
  std::string resolutions;
  for (const std::string& entry : format_resolutions(completed.conflicts, choices)) {
    if (!resolutions.empty()) resolutions += ",";
    resolutions += entry;
  }
  OLVEX_LOG_INFO(kModpackCommandsLogTarget, "{}: instance={} plan_hash={} resolutions=[{}]", resolutions_lead,
                 link.instance.id, completed.plan_hash, resolutions);

  StoredRemoteModpack& target = plan.remote.record;
  // Copies out of the merge result rather than moving, as the merged texts themselves go into the
  // input further down.
  const PreparedUpdate prepared = prepared_update_of(completed, std::move(plan.answer), *merged);
  const bool components_changed = plan.components == ComponentVerdict::Restore;

  CommitParts parts;
  apply::CommitInput& input = parts.input;
  // Reads the target's file list, so it must come before that list is moved into the input. With
  // no result the expectation stays unset.
  if (auto ignores = classify_local_files(link.directory, prepared, target.files)) {
    input.ignores = apply::IgnoresExpectation{std::move(ignores->before), std::move(ignores->after)};
  }
  input.instance_dir = link.directory;
  input.version_name = link.instance.name;
  // The same choices that steered the merge also decide the file changes, so texts and files
  // follow one set of answers.
  for (FileChoice& choice : plan_file_choices(prepared, choices)) input.changes.push_back(commit_change_of(std::move(choice)));
  input.release = release_from_remote(target);
  input.target_loader = target.loader;
  input.origin = BaselineOrigin{link.origin.platform, link.origin.project_id, link.origin.version_id};
  input.from_version = link.origin.version_id;
  input.current_loader = baseline.loader;
  input.baseline_files = std::move(completed.baseline_files);
  input.plan_hash = completed.plan_hash;
  // Unless the verdict is Restore, the baseline's own components are carried over, and the
  // fingerprint below is computed from the same flag so that both describe one component set.
  input.component_refs = components_changed ? target.components : baseline_components(baseline);
  input.component_fingerprint = expected_component_fingerprint(baseline, target, components_changed);
  input.optional_choices = apply::OptionalChoices{
      target.optional, std::vector<std::string>(plan.selection.selected.begin(), plan.selection.selected.end())};
  input.merged_texts = std::move(merged).value();
  input.text_baselines = std::move(plan.remote_texts);
  input.uses_components = components_changed;
  // Worked out while the target record is still whole; the next two lines move its files and
  // component pack away.
  parts.memory = recommended_memory_mb(target);
  input.remote_files = std::move(target.files);
  input.components = std::move(target.component_pack);
  for (auto& [version_id, locator] : plan.remote.locators) input.locators.emplace(version_id, std::move(locator));
  return parts;
}

}  // namespace olvex::instance::modpack_update
