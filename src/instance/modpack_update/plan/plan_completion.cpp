/*
 * Turns a provisional plan into the completed one by working through its conflicts. What is
 * already decided moves over unchanged; then each conflict is merged whole, or given its conflict
 * regions, or passed on without any. The release's text comes from the caller, the installed text
 * from the base copies, and the local text is read with the prepared texts at hand. Each conflict
 * ends either among the automatic merges or among the remaining conflicts, and the plan hash is
 * computed last, over the finished result.
 */
#include "instance/modpack_update/plan/plan_completion.hpp"

#include <optional>

#include "instance/modpack_update/plan/merge.hpp"
#include "instance/modpack_update/plan/plan_hash.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "instance/modpack_update/text/well_formed_text.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

namespace {

using Lines = std::vector<std::string>;

// A failed read and a copy that was not kept both count as no text. The text is returned as
// stored, without normalizing it.
std::optional<std::string> base_text(const std::filesystem::path& instance_dir, const FileKey& baseline) {
  auto read = read_base_copy(instance_dir, baseline.sha1);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Puts a line feed between lines and none after the last: "a", "b" gives "a\nb", while "a", ""
// gives "a\n". No lines give an empty text.
std::string joined_lf(const Lines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

// The completion loop relies on this check: it reads through the baseline and local keys and looks
// the path up in the new texts without testing again.
bool merge_candidate(const Conflict& conflict, const NewTexts& new_texts) {
  return conflict.kind == ConflictKind::ModifiedLocallyChangedRemotely && conflict.baseline && conflict.local &&
         conflict.remote && new_texts.contains(conflict.path);
}

// The tests run in the order in which a merge needs its inputs, and the first that fails is the
// reason given. The last sentence is reached by elimination, when all inputs exist but a text was
// turned down.
std::string_view no_blocks_reason(const Conflict& conflict, const std::filesystem::path& instance_dir,
                                  const NewTexts& new_texts) {
  if (conflict.kind != ConflictKind::ModifiedLocallyChangedRemotely)
    return "this kind of conflict has no installed text to merge from";
  if (!conflict.baseline) return "no installed content is recorded";
  if (!base_text(instance_dir, *conflict.baseline)) return "the installed text was not kept";
  if (!new_texts.contains(conflict.path)) return "the new text was not read (not UTF-8 text, or over the size limit)";
  return "the local, installed or new text is not valid UTF-8 text";
}

// The conflict's regions and the texts they came from, when all three texts are there and
// well formed.
std::optional<ConflictTexts> region_texts(const Conflict& conflict, std::optional<std::string> base,
                                          std::optional<std::string> local, const std::string& remote,
                                          std::vector<MergeConflict>& hunks) {
  // On each early return the caller's hunks stay untouched, and the conflict goes on without
  // regions.
  if (!base || !local) return std::nullopt;
  const auto base_lines = split_normalized_lines(*base);
  const auto local_lines = split_normalized_lines(*local);
  const auto remote_lines = split_normalized_lines(remote);
  if (!base_lines || !local_lines || !remote_lines) return std::nullopt;
  for (const Lines* lines : {&*base_lines, &*local_lines, &*remote_lines}) {
    if (!is_well_formed_text(conflict.path, joined_lf(*lines))) return std::nullopt;
  }
  hunks = merge_lines(*base_lines, *local_lines, *remote_lines).conflicts;
  // The stored texts are the unsplit originals, not the normalized lines. The base and local texts
  // are no longer needed and are moved; the remote one belongs to the caller's map and is copied.
  return ConflictTexts{std::move(*base), std::move(*local), remote};
}

}  // namespace

CompletedPlan complete_update_plan(ProvisionalPlan plan, const std::filesystem::path& instance_dir,
                                   const StoredRemoteModpack& target, const NewTexts& new_texts,
                                   const PlanCompletionHooks& hooks) {
  CompletedPlan out;
  out.changes = std::move(plan.changes);
  out.auto_merged = std::move(plan.auto_merged);
  out.already_current = std::move(plan.already_current);
  out.baseline_files = std::move(plan.baseline_files);
  out.variants = std::move(plan.variants);
  out.prunes = std::move(plan.prunes);
  out.ignores = std::move(plan.ignores);
  out.stored_ignores = std::move(plan.stored_ignores);
  out.restore_components = plan.restore_components;
  // Only paths marked for writing get their prepared text copied. This has to happen before the
  // whole map is moved below, and the map itself is still needed when local texts are read.
  for (const std::string& path : plan.prepared_paths) {
    if (const auto text = plan.prepared_texts.find(path); text != plan.prepared_texts.end()) {
      out.texts_to_write.emplace(path, text->second);
    }
  }
  out.prepared_texts = std::move(plan.prepared_texts);

  for (Conflict& conflict : plan.conflicts) {
    if (merge_candidate(conflict, new_texts)) {
      const std::string& remote = new_texts.at(conflict.path);
      std::optional<std::string> base = base_text(instance_dir, *conflict.baseline);
      // A local file past the text limit is never read whole, however large it has grown.
      std::optional<std::string> local =
          read_local_text(out.prepared_texts, instance_dir, conflict.path, kTextSizeLimit);
      // If either text is absent the merge is skipped, and region_texts turns the conflict down
      // for the same reason.
      if (base && local) {
        MergeOutcome outcome = merge_texts(conflict.path, *base, *local, remote);
        if (auto* merged = std::get_if<TextMerged>(&outcome)) {
          // The change carries the release's key and the local file's size, while the bytes to
          // write are the merged text stored next.
          out.auto_merged.push_back(FileChange{conflict.path, ChangeKind::Update, conflict.remote, conflict.local->size,
                                               out.prepared_texts.contains(conflict.path)});
          // Assignment replaces a prepared text that was copied in above for the same path, so one
          // text per path is left to write.
          out.texts_to_write[conflict.path] = std::move(merged->text);
          continue;
        }
      }
      std::vector<MergeConflict> hunks;
      // The texts are given away only here, after merge_texts has used them; no_blocks_reason
      // reads the base copy again for itself.
      if (auto texts = region_texts(conflict, std::move(base), std::move(local), remote, hunks)) {
        conflict.hunks = std::move(hunks);
        out.conflict_texts[conflict.path] = std::move(*texts);
        // The conflict is moved last, because its path is still the key for the texts in the line
        // before.
        out.conflicts.push_back(std::move(conflict));
        continue;
      }
    }
    if (!text_file_class(conflict.path, 0)) {
      const std::string_view reason = no_blocks_reason(conflict, instance_dir, new_texts);
      const std::string_view kind = conflict_kind_log_name(conflict.kind);
      OLVEX_LOG_INFO(kPlanCompletionLogTarget, "modpack update: no text blocks for {} ({}): {}", conflict.path, kind, reason);
      if (hooks.on_note) {
        hooks.on_note("modpack update: no text blocks for " + conflict.path + " (" + std::string(kind) +
                      "): " + std::string(reason));
      }
    }
    // Conflicts of other kinds, and those whose texts could not be read or split, arrive here with
    // their hunks still empty.
    out.conflicts.push_back(std::move(conflict));
  }

  // Must stay the last step: a change to the plan after this line would not be covered by its
  // hash.
  out.plan_hash = compute_plan_hash(out, target);
  return out;
}

}  // namespace olvex::instance::modpack_update
