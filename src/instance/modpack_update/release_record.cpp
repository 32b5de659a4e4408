/*
 * Defines the stored form of a release, derives one from a baseline, and saves one as a file. The
 * two functions are independent: release_from_baseline only builds a value, and only
 * save_release_record touches the disk.
 */
#include "instance/modpack_update/release_record.hpp"

#include "storage/json_storage.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {

// The two rules fields are Defaulted while the others are Required, so a record may leave them
// out.
OLVEX_RECORD_DEFINE(Release, "Release", Lenient, field("schema", &Release::schema, Required),
                    field("versionId", &Release::version_id, Required), field("label", &Release::label, Required),
                    field("files", &Release::files, Required), field("rules", &Release::rules, Defaulted),
                    field("rulesManifest", &Release::rules_manifest, Defaulted));

std::filesystem::path update_folder(const std::filesystem::path& version_path) { return version_path / kUpdateFolderName; }

// The baseline's version id serves as both id and label, and the rules fields keep their defaults.
Release release_from_baseline(const ModpackBaseline& baseline) {
  Release release;
  release.version_id = baseline.origin.version_id;
  release.label = baseline.origin.version_id;
  for (const BaselineFile& file : baseline.files) {
    // A file enters the release only if it is managed and has a SHA-1.
    if (file.state != BaselineFileState::Managed || file.sha1.empty()) continue;
    release.files.push_back({file.path, file.sha1, file.size, file.disabled, false});
  }
  return release;
}

utils::Result<void, utils::IoError> save_release_record(const Release& release, const std::filesystem::path& version_path,
                                                        utils::FileOps& ops) {
  // Encoding comes first, so a release that cannot be encoded leaves no folder or file behind.
  auto encoded = codec::encode_pretty(release);
  if (!encoded) return utils::fail(storage::json_error_to_io(encoded.error()));
  const std::filesystem::path folder = update_folder(version_path);
  OLVEX_CHECK(utils::create_dir_all(folder, ops));
  return utils::write_file_atomically(folder / kReleaseRecordFileName, *encoded, ops);
}

}  // namespace olvex::instance::modpack_update
