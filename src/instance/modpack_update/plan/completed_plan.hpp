#pragma once
// A completed update plan: the provisional plan with its automatic merges done, its conflict
// regions found, the bytes the apply step writes and the hash the player confirms.

#include <map>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/config_merge.hpp"
#include "instance/modpack_update/plan/plan.hpp"

namespace olvex::instance::modpack_update {

struct CompletedPlan {
  std::vector<FileChange> changes;
  // In the provisional order; automatically merged ones removed.
  std::vector<Conflict> conflicts;
  // The provisional entries, then the automatic merges in conflict order.
  std::vector<FileChange> auto_merged;
  std::vector<std::string> already_current;
  std::vector<BaselineFile> baseline_files;
  std::map<std::string, bool> variants;
  std::map<std::string, std::vector<std::string>> prunes;
  PreparedTexts prepared_texts;
  Ignores ignores;
  Ignores stored_ignores;
  bool restore_components = false;
  // Path → the bytes the apply step writes.
  std::map<std::string, std::string> texts_to_write;
  // Path → the texts of a conflict that received regions, as read.
  std::map<std::string, ConflictTexts> conflict_texts;
  std::string plan_hash;
  friend bool operator==(const CompletedPlan&, const CompletedPlan&) = default;

  ConfigMergeInputs merge_inputs() const { return {texts_to_write, conflicts, conflict_texts, prepared_texts}; }
};

}  // namespace olvex::instance::modpack_update
