#pragma once
// Steps of create_instance (instance_creation.cpp) kept in a file of their own: the new
// client's version JSON, fetched and renamed after the instance, the files the new version
// folder starts with, and the language preset. The JSON codecs and blocking jobs they
// instantiate made the one file too heavy to compile.

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/modpack_origin.hpp"
#include "instance/models/instance.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/version/client_info.hpp"
#include "instance/version/manifest.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Sleeper;
}
namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::commands {

// The version JSON of `game`, from the first of `sources` that answers, with the id and jar of
// `name` and the game's own patch of priority 0 added.
boost::asio::awaitable<utils::Result<version::McClientInfo, utils::OlvexError>> fetch_new_client_info(
    shell::AppHandle app, const version::GameClientResourceInfo& game, const std::string& name,
    const tasks::net::SourcePriority& sources, runtime::Sleeper* sleeper);

// Writes the version JSON "<name>.json" and "olvexcfg.json" into `version_dir`, imports a local
// modpack archive (`local_origin`) or takes the install target of a remote `origin`, and writes
// the origin's files; the install target, if any. Blocking.
utils::Result<std::optional<modpack_update::InstallTarget>, utils::OlvexError> write_new_instance_files(
    const version::McClientInfo& client, const Instance& record, const std::string& name,
    const std::optional<ModpackOriginInput>& origin, const std::filesystem::path& version_dir, bool local_origin,
    utils::FileOps& ops);

// The "lang:" preset in the instance's game directory, when the launcher language asks for one:
// the options file written, when it lies outside `version_dir` (the clean-up of a failed
// creation removes it), or none.
boost::asio::awaitable<utils::Result<std::optional<std::filesystem::path>, utils::OlvexError>>
write_new_language_preset(shell::AppHandle app, const Instance& record, const std::filesystem::path& version_dir,
                          utils::FileOps& ops);

}  // namespace olvex::instance::commands
