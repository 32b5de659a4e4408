/*
 * Builds the release record from either of two origins, the installed baseline or a remote
 * modpack, and writes it as JSON. Both builders only fill a value; nothing reaches the disk until
 * it is saved.
 */
#include "instance/modpack_update/release/release_record.hpp"

#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {

// A stored record without the two Defaulted fields still decodes, while one lacking a Required
// field does not.
OLVEX_RECORD_DEFINE(Release, "Release", Lenient, field("schema", &Release::schema, Required),
                    field("versionId", &Release::version_id, Required), field("label", &Release::label, Required),
                    field("files", &Release::files, Required), field("rules", &Release::rules, Defaulted),
                    field("rulesManifest", &Release::rules_manifest, Defaulted));

std::filesystem::path update_folder(const std::filesystem::path& version_path) { return version_path / kUpdateFolderName; }

Release release_from_baseline(const ModpackBaseline& baseline) {
  Release release;
  release.version_id = baseline.origin.version_id;
  release.label = baseline.origin.version_id;
  for (const BaselineFile& file : baseline.files) {
    // A file that is not managed or has no SHA-1 is left out, so three baseline files with one
    // lacking its hash give two entries.
    if (file.state != BaselineFileState::Managed || file.sha1.empty()) continue;
    // The last value is the `once` flag, set to false for each file taken from the baseline.
    release.files.push_back({file.path, file.sha1, file.size, file.disabled, false});
  }
  return release;
}

Release release_from_remote(const StoredRemoteModpack& remote) {
  Release release;
  release.version_id = remote.version_id;
  release.label = remote.label;
  release.files.reserve(remote.files.size());
  for (const StoredRemoteFile& file : remote.files) {
    // Files keep the remote's order, and none is filtered out.
    release.files.push_back({file.path, file.key.sha1, file.key.size, file.disabled, file.once});
  }
  release.rules = remote.rules;
  release.rules_manifest = remote.rules_manifest;
  return release;
}

utils::Result<void, utils::IoError> save_release_record(const Release& release, const std::filesystem::path& version_path,
                                                        utils::FileOps& ops) {
  auto saved = storage::save_json_file(release, update_folder(version_path) / kReleaseRecordFileName, ops);
  if (!saved) return utils::fail(std::move(saved).error().error);
  return utils::ok;
}

}  // namespace olvex::instance::modpack_update
