/*
 * Prepares what an instance created from a modpack must remember: where the pack came from, which
 * archive to install and how far the installation has got. The page's input becomes an
 * InstanceOrigin and, depending on the platform, an InstallTarget, either from the input itself or
 * from a hashed local archive. The origin then feeds the baseline and release files, and both
 * together decide whether an install record is written. The functions share no state; results pass
 * between them through the caller.
 */
#include "instance/commands/modpack_origin_setup.hpp"

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/workspace/local_archive_copy.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::commands {

namespace fs = std::filesystem;
using modpack_update::InstallTarget;
using utils::OlvexError;

// Refuses input that does not fit its platform by returning nothing, the same answer as for no
// input, so a caller cannot tell the two apart. The version id is not copied into the origin; for
// Modrinth and Curseforge install_target_from_origin carries it.
std::optional<InstanceOrigin> instance_origin_from_input(const std::optional<ModpackOriginInput>& input,
                                                         std::string_view game_version, ModLoaderType chosen_loader) {
  if (!input) return std::nullopt;
  InstanceOrigin origin;
  origin.platform = input->platform;
  origin.project_id = input->project_id;
  origin.game_version = std::string(game_version);
  switch (input->platform) {
    case OriginPlatform::Modrinth:
    case OriginPlatform::Curseforge:
      // Both are needed later as the target's version id and checksum; an input with one of them
      // empty yields no origin.
      if (input->version_id.empty() || input->expected_sha1.empty()) return std::nullopt;
      origin.loader_type = input->loader_type;
      origin.follow = true;
      break;
    case OriginPlatform::Campus:
      if (!input->expected_sha1.empty()) return std::nullopt;
      // The one platform that takes the loader chosen for the instance; the others take the loader
      // named in the input.
      origin.loader_type = chosen_loader;
      origin.follow = true;
      break;
    case OriginPlatform::Local:
      if (!input->local_path) return std::nullopt;
      origin.loader_type = input->loader_type;
      // A pack from a local file is marked as not followed, unlike the other three platforms.
      origin.follow = false;
      break;
  }
  return origin;
}

// Modrinth and Curseforge only, since their input names a version and checksum. A missing label or
// URL becomes an empty string, so the target alone does not show whether it was given.
std::optional<InstallTarget> install_target_from_origin(const ModpackOriginInput& input) {
  if (input.platform != OriginPlatform::Modrinth && input.platform != OriginPlatform::Curseforge) return std::nullopt;
  return InstallTarget{input.version_id, input.label.value_or(""), input.url.value_or(""), input.expected_sha1};
}

utils::Result<InstallTarget, OlvexError> import_local_modpack_archive(const std::optional<std::string>& label,
                                                                      const std::optional<std::string>& local_path,
                                                                      const fs::path& version_path, utils::FileOps& ops) {
  if (!local_path) return utils::fail(OlvexError(InstanceError::ModpackManifestParseError));
  auto sha1 = modpack_update::hash_and_copy_local_archive(fs::path(*local_path), version_path, ops);
  if (!sha1) return utils::fail(OlvexError(sha1.error().to_string()));
  // A local file has no published version, so its SHA-1 stands in as the version id as well as the
  // expected checksum: the same bytes imported twice give the same id. The URL stays empty because
  // the archive has already been copied.
  return InstallTarget{*sha1, label.value_or(""), "", *sha1};
}

// The release record is derived from the baseline just built, so the two files describe the same
// state. They are written one after the other: if the second fails, the first stays on disk and
// the error is returned.
utils::Result<void, OlvexError> write_origin_files(const InstanceOrigin& origin, const ModLoader& loader,
                                                   const fs::path& version_path, utils::FileOps& ops) {
  const modpack_update::ModpackBaseline baseline = modpack_update::refresh_baseline_files(
      {origin.platform, origin.project_id, origin.version_id}, {loader.loader_type, loader.version}, {});
  if (!modpack_update::save_modpack_baseline(baseline, version_path, ops)) {
    return utils::fail(OlvexError(InstanceError::FileCreationFailed));
  }
  if (!modpack_update::save_release_record(modpack_update::release_from_baseline(baseline), version_path, ops)) {
    return utils::fail(OlvexError(InstanceError::FileCreationFailed));
  }
  // A new baseline lists no files, so there are no text baselines to cache yet.
  return utils::ok;
}

// Success without a file when there is no origin, or when a platform other than Campus has no
// target. Campus without a target still gets its record.
utils::Result<void, OlvexError> write_install_record(const std::optional<InstanceOrigin>& origin,
                                                     const std::optional<InstallTarget>& target,
                                                     const InstallRecordInput& input, const fs::path& version_path,
                                                     utils::FileOps& ops) {
  if (!origin || (origin->platform != OriginPlatform::Campus && !target)) return utils::ok;
  modpack_update::CampusInstallRecord record;
  record.instance_id = input.instance_id;
  record.instance_name = input.instance_name;
  record.label = input.instance_name;
  record.phase = std::string(modpack_update::kPhaseWaitingClient);
  record.client_group = input.client_group;
  // A target passed along with a Campus origin is dropped, so in such a record the field is empty
  // whatever the caller supplied.
  record.target = origin->platform == OriginPlatform::Campus ? std::nullopt : target;
  auto written = modpack_update::write_campus_install_record(version_path, record, ops);
  if (!written) return utils::fail(OlvexError(written.error().to_string()));
  return utils::ok;
}

}  // namespace olvex::instance::commands
