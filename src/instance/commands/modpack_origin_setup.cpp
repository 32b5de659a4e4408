#include "instance/commands/modpack_origin_setup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/release_record.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::commands {

namespace fs = std::filesystem;
using modpack_update::InstallTarget;
using utils::OlvexError;

namespace {

// Writes everything the open source holds into a new file made through `ops`, synced and
// closed; the new file is removed again when anything fails.
utils::Result<void, utils::IoError> copy_into_new_file(int source, const fs::path& dest, utils::FileOps& ops) {
  auto created = ops.create_new(dest, 0644);
  if (!created) return utils::fail(std::move(created).error());
  const int fd = *created;
  auto copied = [&]() -> utils::Result<void, utils::IoError> {
    std::array<char, 1 << 16> buffer{};
    for (;;) {
      const ssize_t got = ::read(source, buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return utils::fail(utils::IoError::from_errno(errno));
      }
      if (got == 0) break;
      std::string_view rest(buffer.data(), static_cast<std::size_t>(got));
      while (!rest.empty()) {
        auto wrote = ops.write(fd, rest);
        if (!wrote) return utils::fail(std::move(wrote).error());
        if (*wrote == 0) return utils::fail(utils::IoError::custom(utils::IoErrorKind::WriteZero,
                                                                   std::string(utils::kWriteZeroMessage)));
        rest.remove_prefix(*wrote);
      }
    }
    return ops.sync(fd);
  }();
  auto closed = ops.close(fd);
  if (copied && !closed) copied = utils::fail(std::move(closed).error());
  if (!copied) (void)ops.remove(dest);
  return copied;
}

}  // namespace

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
      if (input->version_id.empty() || input->expected_sha1.empty()) return std::nullopt;
      origin.loader_type = input->loader_type;
      origin.follow = true;
      break;
    case OriginPlatform::Campus:
      if (!input->expected_sha1.empty()) return std::nullopt;
      origin.loader_type = chosen_loader;
      origin.follow = true;
      break;
    case OriginPlatform::Local:
      if (!input->local_path) return std::nullopt;
      origin.loader_type = input->loader_type;
      origin.follow = false;
      break;
  }
  return origin;
}

std::optional<InstallTarget> install_target_from_origin(const ModpackOriginInput& input) {
  if (input.platform != OriginPlatform::Modrinth && input.platform != OriginPlatform::Curseforge) return std::nullopt;
  return InstallTarget{input.version_id, input.label.value_or(""), input.url.value_or(""), input.expected_sha1};
}

utils::Result<InstallTarget, OlvexError> import_local_modpack_archive(const std::optional<std::string>& label,
                                                                      const std::optional<std::string>& local_path,
                                                                      const fs::path& version_path, utils::FileOps& ops) {
  if (!local_path) return utils::fail(OlvexError(InstanceError::ModpackManifestParseError));
  const fs::path source_path(*local_path);
  auto sha1 = tasks::net::file_sha1_hex(source_path);
  if (!sha1) return utils::fail(OlvexError(std::move(sha1).error()));
  const fs::path folder = modpack_update::update_folder(version_path) / kRemoteFolderName;
  if (auto made = utils::create_dir_all(folder, ops); !made) return utils::fail(OlvexError(made.error().to_string()));
  const fs::path dest = folder / (*sha1 + ".zip");
  const fs::path part = folder / (*sha1 + ".zip.part");
  const int source = ::open(source_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return utils::fail(OlvexError(utils::IoError::from_errno(errno).to_string()));
  auto copied = copy_into_new_file(source, part, ops);
  ::close(source);
  if (!copied) return utils::fail(OlvexError(copied.error().to_string()));
  if (auto moved = ops.rename(part, dest); !moved) return utils::fail(OlvexError(moved.error().to_string()));
  return InstallTarget{*sha1, label.value_or(""), "", *sha1};
}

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
  record.target = origin->platform == OriginPlatform::Campus ? std::nullopt : target;
  auto written = modpack_update::write_campus_install_record(version_path, record, ops);
  if (!written) return utils::fail(OlvexError(written.error().to_string()));
  return utils::ok;
}

}  // namespace olvex::instance::commands
