// The provisional plan: baseline, disk and release compared path by path. Only the two hashing
// passes leave the calling task; text comparisons read base copies and small local files in
// place.

#include <sys/stat.h>

#include <utility>

#include "instance/modpack_update/plan/component_fingerprint.hpp"
#include "instance/modpack_update/plan/plan.hpp"
#include "instance/modpack_update/sources/remote_lookup.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "instance/modpack_update/workspace/file_index.hpp"
#include "instance/modpack_update/workspace/instance_file_hash.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using Kind = LocalFileState::Kind;
using States = std::map<std::string, LocalFileState>;

constexpr const char* kRemoteInvalid = "MODPACK_UPDATE_REMOTE_INVALID";

// The name the file has on disk: "mods/a.jar" in state Disabled gives "mods/a.jar.disabled", and
// every other kind gives the plain name. The maps in this file stay keyed by the plain path, so a
// disk access has to go through here.
std::string local_name(const std::string& relative, const LocalFileState& state) {
  return state.kind == Kind::Disabled ? relative + ".disabled" : relative;
}

// Swaps the content key and keeps whether the file is disabled. Every kind other than Disabled
// comes back as plain, so a caller must have ruled out an absent file first.
LocalFileState with_key(const LocalFileState& state, FileKey key) {
  return state.kind == Kind::Disabled ? LocalFileState::disabled(std::move(key))
                                      : LocalFileState::plain(std::move(key));
}

// A failed read, a copy that was not kept and content that normalize_text turns down all give
// nullopt. Callers treat the three alike: there is no text to compare with, and the hashed state
// stands.
std::optional<std::string> base_text(const fs::path& instance_dir, const std::string& relative,
                                     const std::string& sha1) {
  auto base = read_base_copy(instance_dir, sha1);
  if (!base || !*base) return std::nullopt;
  return normalize_text(relative, **base);
}

// The local file of a state, read only when the system reports it small enough to be text.
std::optional<std::string> small_local_bytes(const fs::path& instance_dir, const std::string& relative,
                                             const LocalFileState& state) {
  auto bytes = read_regular_file_within(instance_dir / local_name(relative, state), kTextSizeLimit);
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

// Asks only for the size, so a large file is passed over without being opened. A failed stat
// counts as not small, and a file of exactly kTextSizeLimit bytes still qualifies.
bool small_enough(const fs::path& instance_dir, const std::string& relative, const LocalFileState& state) {
  struct stat st {};
  const fs::path file = instance_dir / local_name(relative, state);
  return ::stat(file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) <= kTextSizeLimit;
}

// Re-saving a text file with other line ends or without its byte order mark is no edit.
void settle_text_equivalence(const fs::path& instance_dir, const BaselineMap& baseline, States& states) {
  for (const auto& [path, entry] : baseline) {
    // An entry without a recorded hash has neither a base copy to look up nor a key to settle on.
    if (entry.sha1.empty()) continue;
    const auto found = states.find(path);
    if (found == states.end() || !found->second.present()) continue;
    LocalFileState& state = found->second;
    const FileKey recorded{entry.sha1, entry.size};
    // Equal hash and size settle the file without reading it; only files that differ cost the two
    // text reads below.
    if (state.key == recorded) continue;
    const std::optional<std::string> base = base_text(instance_dir, path, entry.sha1);
    if (!base) continue;
    const std::optional<std::string> bytes = small_local_bytes(instance_dir, path, state);
    if (!bytes) continue;
    const std::optional<std::string> local = normalize_text(path, *bytes);
    if (!local || *local != *base) continue;
    // Taking over the recorded key makes the file count as unedited from here on. With a base of
    // "a\nb\n" (4 bytes) and a local "a\r\nb\r\n" (6 bytes), the keys differ but the normalized
    // texts agree, so the state gets the recorded hash and size 4.
    state = with_key(state, recorded);
  }
}

// Files whose edits the player gave up, partly or wholly, stand in the plan as their local
// text with those edits put back.
void apply_ignored_edits(const fs::path& instance_dir, const BaselineMap& baseline, const Ignores& ignores,
                         States& states, PreparedTexts& prepared) {
  for (const auto& [path, entry] : ignores.files) {
    const auto found = states.find(path);
    if (found == states.end()) continue;
    LocalFileState& state = found->second;
    // Only a file present under exactly one name can be reverted; with both names on disk there is
    // no single local text to work from.
    if (state.kind != Kind::Plain && state.kind != Kind::Disabled) continue;
    if (!small_enough(instance_dir, path, state)) continue;
    std::optional<std::string> reverted = revert_ignored_changes(instance_dir, path, entry, state);
    // Without a reverted text the state keeps its hashed key, so the player's edits go on counting
    // as edits.
    if (!reverted) continue;
    // The file on disk still holds the ignored edits, so the key has to come from the reverted
    // text in memory.
    utils::Sha1Stream digest;
    digest.update(*reverted);
    std::string sha1 = digest.finish_hex();
    if (const auto recorded = baseline.find(path); recorded != baseline.end() && !recorded->second.sha1.empty()) {
      const std::optional<std::string> base = base_text(instance_dir, path, recorded->second.sha1);
      const std::optional<std::string> text = normalize_text(path, *reverted);
      if (base && text && *base == *text) sha1 = recorded->second.sha1;
    }
    // The size is taken here because the next statement moves the text into the prepared texts.
    state = with_key(state, FileKey{std::move(sha1), reverted->size()});
    prepared.insert_or_assign(path, std::move(*reverted));
  }
}

// Paths from the ignore record are later joined to the instance directory and read. One unsafe
// path therefore turns down the whole record rather than being dropped from it.
bool ignore_paths_safe(const Ignores& ignores) {
  for (const auto& [path, entry] : ignores.files)
    if (!is_record_path_safe(path)) return false;
  for (const std::string& path : ignores.added)
    if (!is_record_path_safe(path)) return false;
  return true;
}

// The spelling on disk replaces a candidate's, so the update writes over the file the player
// has rather than beside it.
void respell(const std::string& from, const std::string& to, std::set<std::string>& candidates, States& states,
             BaselineMap& baseline) {
  candidates.erase(from);
  candidates.insert(to);
  // Extracting the node changes the key in place without copying the value. A path that has no
  // state, or below no baseline entry, is passed over.
  if (auto node = states.extract(from)) {
    node.key() = to;
    states.insert(std::move(node));
  }
  if (auto node = baseline.extract(from)) {
    node.key() = to;
    // The entry carries its own path besides the map key, and the two must stay equal.
    node.mapped().path = to;
    baseline.insert(std::move(node));
  }
}

}  // namespace

// The order of the stages matters: candidates are collected and the baseline re-keyed to them,
// files are hashed, spellings are matched to the disk, and only then are keys adjusted for text
// equivalence and ignored edits. The decision loop at the end finds baseline and state by the same
// path, which holds only once the spellings are settled.
boost::asio::awaitable<utils::Result<ProvisionalPlan, std::string>> build_update_plan(
    const fs::path& instance_dir, const ModpackBaseline& baseline, const StoredRemoteModpack& target,
    PlanBuildHooks hooks) {
  BaselineMap entries;
  // A path listed twice in the baseline keeps its last entry.
  for (const BaselineFile& file : baseline.files) entries.insert_or_assign(file.path, file);

  Ignores stored = read_ignores(instance_dir);
  if (!ignore_paths_safe(stored)) co_return utils::fail(std::string(kRemoteInvalid));

  const sources::RemoteLookup lookup(target);
  auto collected = collect_plan_paths(instance_dir, entries, target, lookup);
  if (!collected) co_return utils::fail(std::move(collected).error());
  PlanCandidates candidates = std::move(*collected);
  entries = merge_plan_entries(std::move(entries), candidates.paths);

  // Each file on a job of its own: a plan over the instance's mods read them one after another.
  auto hashed = co_await hash_paths_on_pool(instance_dir, candidates.paths);
  if (!hashed) co_return utils::fail(hashed.error().to_string());
  States states = std::move(*hashed);
  // The index takes the states exactly as hashed. Storing them after the passes below would record
  // keys that do not belong to the bytes on disk, and later scans would skip files on that ground.
  store_file_index(file_index(), instance_dir, states);
  if (hooks.after_hashing) hooks.after_hashing();

  // The job owns copies of the directory, paths and states, because it runs on a pool thread and
  // must not share containers that this coroutine goes on to change.
  auto fold_job = [instance_dir, paths = candidates.paths, states] {
    return case_folded_scan_blocking(instance_dir, paths, states);
  };
  auto folded = co_await runtime::spawn_blocking(std::move(fold_job));
  if (!folded) co_return utils::fail(runtime::olvex_message(folded.error()));
  for (CaseFoldedFind& find : *folded) {
    store_file_index(file_index(), instance_dir, States{{find.on_disk, find.state}});
    // The state goes in under the candidate's spelling first, since respell moves whatever is
    // stored there. For a candidate "config/Foo.cfg" found as "config/foo.cfg", candidate, state
    // and baseline entry all end up under "config/foo.cfg".
    states.insert_or_assign(find.candidate, std::move(find.state));
    if (find.on_disk != find.candidate) respell(find.candidate, find.on_disk, candidates.paths, states, entries);
  }

  settle_text_equivalence(instance_dir, entries, states);

  ProvisionalPlan plan;
  // Has to come before the next line, which moves the stored record away.
  plan.ignores = effective_ignores(stored, baseline.files);
  plan.stored_ignores = std::move(stored);
  // The snapshot is taken between the two passes: text equivalence is already applied, ignored
  // edits are not. This gives plan_file_actions both the raw and the effective state of a path.
  const States raw = states;
  apply_ignored_edits(instance_dir, entries, plan.ignores, states, plan.prepared_texts);

  // A map keyed by path gives the next baseline its ascending order and its single entry per path.
  BaselineMap next;
  PlanFileOutputs out{plan.changes, plan.conflicts, next, plan.variants, plan.prunes, plan.prepared_paths};
  const LocalFileState absent = LocalFileState::absent();
  for (const std::string& path : candidates.paths) {
    const auto entry = entries.find(path);
    const BaselineFile* recorded = entry == entries.end() ? nullptr : &entry->second;
    const auto effective = states.find(path);
    const auto hashed_state = raw.find(path);
    PlanFileFacts facts{recorded, effective == states.end() ? absent : effective->second,
                        hashed_state == raw.end() ? absent : hashed_state->second,
                        plan.prepared_texts.contains(path)};
    if (facts.effective.kind == Kind::Both) {
      const sources::PathClass rule = lookup.rule_for_path(path);
      // With both names on disk, a path the release manages cannot be planned. Under a delete rule
      // it can, even if the baseline managed it; under any other rule it cannot only when the
      // baseline recorded it as managed.
      const bool unplannable =
          rule == sources::PathClass::Managed ||
          (rule != sources::PathClass::Delete && recorded != nullptr && recorded->state == BaselineFileState::Managed);
      if (unplannable) {
        plan.both_variants.push_back(path);
        // A path listed here gets no change, no conflict and no entry in the next baseline.
        continue;
      }
    }
    plan_file_actions(path, target, lookup, plan.ignores, facts, candidates.delete_dirs, out);
  }
  plan.baseline_files.reserve(next.size());
  for (auto& [path, file] : next) plan.baseline_files.push_back(std::move(file));
  plan.restore_components = component_pack_changed(baseline, target);
  co_return plan;
}

}  // namespace olvex::instance::modpack_update
