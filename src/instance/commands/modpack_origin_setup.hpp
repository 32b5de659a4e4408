#pragma once
// What instance creation does for an instance that comes from a modpack: the origin it records,
// the copy of a pack archive from this computer, the first baseline and release record, and the
// install record that hands the instance to the campus install job once its game files are in.
// Every file lies in the new instance's version folder, which creation removes on any failure.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "instance/helpers/modpack_origin.hpp"
#include "instance/models/instance.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::commands {

// The folder of pack archives inside ".olvex-update".
inline constexpr std::string_view kRemoteFolderName = "remote";

// The origin recorded for the input, or none (a plain instance): "modrinth" and "curseforge"
// need a version id and an expected SHA-1 and follow; "campus" needs an empty expected SHA-1,
// follows and takes the instance's own loader kind; "local" needs a path and does not follow.
// The recorded version id is always empty: the install job fills it in.
std::optional<InstanceOrigin> instance_origin_from_input(const std::optional<ModpackOriginInput>& input,
                                                         std::string_view game_version, ModLoaderType chosen_loader);

// The install target given by the input of a "modrinth" or "curseforge" origin; none otherwise.
std::optional<modpack_update::InstallTarget> install_target_from_origin(const ModpackOriginInput& input);

// Copies the archive at `local_path` into <version folder>/.olvex-update/remote/<sha1>.zip
// (through "<sha1>.zip.part") and answers the target naming it by its SHA-1.
// "MODPACK_MANIFEST_PARSE_ERROR" without a path; the file error's text otherwise. Blocking.
utils::Result<modpack_update::InstallTarget, utils::OlvexError> import_local_modpack_archive(
    const std::optional<std::string>& label, const std::optional<std::string>& local_path,
    const std::filesystem::path& version_path, utils::FileOps& ops = utils::system_file_ops());

// The baseline (no files) and the release record built from it. "FILE_CREATION_FAILED". Blocking.
utils::Result<void, utils::OlvexError> write_origin_files(const InstanceOrigin& origin, const ModLoader& loader,
                                                          const std::filesystem::path& version_path,
                                                          utils::FileOps& ops = utils::system_file_ops());

// What the install record is made of.
struct InstallRecordInput {
  std::string instance_id;
  std::string instance_name;
  std::string client_group;  // the id of the scheduled game-client group
};

// Writes "campus-install.json" in phase "waitingClient" when an origin was recorded and it is
// "campus" or has a target; nothing otherwise. The writer's file error text. Blocking.
utils::Result<void, utils::OlvexError> write_install_record(const std::optional<InstanceOrigin>& origin,
                                                            const std::optional<modpack_update::InstallTarget>& target,
                                                            const InstallRecordInput& input,
                                                            const std::filesystem::path& version_path,
                                                            utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::commands
