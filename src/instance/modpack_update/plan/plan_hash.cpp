/*
 * Renders a completed plan and its target release as separate pieces of text and runs them through
 * one SHA-1 stream. The small functions each produce one piece, and compute_plan_hash feeds them
 * in a fixed order. Changing the text of any piece, even its key order, therefore changes the
 * digest of an otherwise identical plan.
 */
#include "instance/modpack_update/plan/plan_hash.hpp"

#include "instance/modpack_update/baseline_computation.hpp"
#include "instance/modpack_update/plan/component_fingerprint.hpp"
#include "utils/codec/api.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_update {

namespace {

// The explicit length matters: built from the literal alone, the view would stop at the NUL and be
// empty, and the separators would vanish.
constexpr std::string_view kNul("\0", 1);

template <class T>
std::string compact_or_null(const T& value) {
  // The fallback is itself valid JSON, so the object assembled in plan_lists_json stays well
  // formed when one list cannot be encoded.
  auto text = codec::encode_compact(value);
  return text ? std::move(*text) : std::string("null");
}

}  // namespace

std::string release_content_hash(const StoredRemoteModpack& target) {
  std::optional<json::Value> components;
  if (target.components) components = component_ref_to_value(*target.components);
  std::vector<ReleaseFile> files;
  files.reserve(target.files.size());
  for (const StoredRemoteFile& file : target.files) {
    files.push_back(ReleaseFile{file.path, file.key.sha1, file.key.size, file.disabled, file.once});
  }
  return modpack_content_hash(target.loader, components, files, target.rules);
}

std::string plan_lists_json(const std::vector<FileChange>& changes, const std::vector<Conflict>& conflicts,
                            const std::vector<FileChange>& auto_merged, const std::vector<std::string>& already_current) {
  // The keys are written by hand, which fixes their order in the hashed text.
  std::string out = "{\"changes\":";
  out += compact_or_null(changes);
  out += ",\"conflicts\":";
  out += compact_or_null(conflicts);
  out += ",\"autoMerged\":";
  out += compact_or_null(auto_merged);
  out += ",\"alreadyCurrent\":";
  out += compact_or_null(already_current);
  out += "}";
  return out;
}

std::string baseline_files_json(const std::vector<BaselineFile>& files) { return compact_or_null(files); }

std::string ignores_hash_json(const Ignores& ignores) {
  auto text = ignores_compact_json(ignores);
  return text ? std::move(*text) : std::string("null");
}

// The NUL between pieces keeps neighbours from running together: without it, "1" followed by "23"
// would feed the same bytes as "12" followed by "3".
std::string compute_plan_hash(const CompletedPlan& plan, const StoredRemoteModpack& target) {
  utils::Sha1Stream digest;
  digest.update(target.version_id);
  digest.update(kNul);
  digest.update(release_content_hash(target));
  digest.update(kNul);
  digest.update(plan_lists_json(plan.changes, plan.conflicts, plan.auto_merged, plan.already_current));
  digest.update(kNul);
  digest.update(baseline_files_json(plan.baseline_files));
  digest.update(kNul);
  digest.update(ignores_hash_json(plan.ignores));
  // Both conditions are needed. When the components are not restored, the pack's fingerprint has
  // no influence on the hash.
  if (plan.restore_components && target.component_pack) {
    digest.update(kNul);
    digest.update("components");
    digest.update(kNul);
    digest.update(component_pack_fingerprint(*target.component_pack));
  }
  return digest.finish_hex();
}

}  // namespace olvex::instance::modpack_update
