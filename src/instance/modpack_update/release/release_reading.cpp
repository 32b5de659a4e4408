/*
 * Loads the stored release record and replaces it with one derived from the baseline when it
 * cannot be used. Both readers share one path, and the plain one just drops the flag.
 */
#include "instance/modpack_update/release/release_reading.hpp"

#include <utility>

#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update::release {

std::filesystem::path release_record_path(const std::filesystem::path& instance_dir) {
  return update_folder(instance_dir) / kReleaseRecordFileName;
}

Release read_release_record(const std::filesystem::path& instance_dir, const ModpackBaseline& baseline) {
  return read_release_record_reporting(instance_dir, baseline).release;
}

ReleaseReading read_release_record_reporting(const std::filesystem::path& instance_dir,
                                             const ModpackBaseline& baseline) {
  auto bytes = utils::read_file(release_record_path(instance_dir));
  if (bytes) {
    Release stored;
    // All three must hold: a well-formed record for version "A" is passed over when the baseline
    // says "B".
    if (codec::decode_text(*bytes, stored) && stored.schema == 1 && stored.version_id == baseline.origin.version_id) {
      return {std::move(stored), false};
    }
  }
  return {release_from_baseline(baseline), true};
}

}  // namespace olvex::instance::modpack_update::release
