/*
 * Encodes a release as indented JSON, handing any codec failure back, and swaps a baseline's
 * fingerprint.
 */
#include "instance/modpack_update/apply/commit_records.hpp"

#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update::apply {

json::JsonResult<std::string> release_serialize(const Release& release) { return codec::encode_pretty(release); }

// Works on its own copy; every other field passes through unchanged.
ModpackBaseline refresh_baseline_after_apply(ModpackBaseline baseline, std::optional<std::string> fingerprint) {
  baseline.component_fingerprint = std::move(fingerprint);
  return baseline;
}

}  // namespace olvex::instance::modpack_update::apply
