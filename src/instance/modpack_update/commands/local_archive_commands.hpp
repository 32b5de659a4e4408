#pragma once
// The pages' two commands on a newer archive for an instance made from an archive on the user's
// disk: staging one (checked against the installed pack, copied into the update workspace and
// recorded as the instance's next version) and dropping the staged one. Both hold the instance's
// job registration while they change the workspace, stopping a running preparation first, and
// drop the cached plan that the change makes stale.

#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/workspace/local_target.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update::commands {

// {"unchanged": true} when the archive is the one installed: then nothing is written.
struct StagedLocalArchive {
  bool unchanged = false;
  friend bool operator==(const StagedLocalArchive&, const StagedLocalArchive&) = default;
};
OLVEX_RECORD_DECLARE(StagedLocalArchive)

// Only an instance made from a local archive whose installed SHA-1 is known and that has no
// campus install record ("MODPACK_UPDATE_UNSUPPORTED"), whose game is not running
// ("MODPACK_UPDATE_RUNNING"), and that no other job holds ("MODPACK_UPDATE_BUSY"). The archive
// must be of the installed pack's form ("MODPACK_UPDATE_LOCAL_FORMAT_MISMATCH") and game version
// ("MODPACK_UPDATE_LOCAL_GAME_VERSION_MISMATCH"). A blank label takes the file's stem. A newer
// staging replaces the archive copy of an older one only once its own record is written; on any
// failure the previous record, its copy and the plan cache stay as they were.
boost::asio::awaitable<utils::Result<StagedLocalArchive, utils::OlvexError>> stage_local_modpack_update(
    shell::AppHandle app, std::string instance_id, std::string path, std::string label);

// Removes the staged archive copy, its record and the plan cache. Nothing staged, or another job
// on the instance, answers without removing anything. Error: the instance lookup's.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> discard_local_modpack_update(shell::AppHandle app,
                                                                                          std::string instance_id);

// The file work of a staging, blocking: the archive copied under its SHA-1, then the record
// written, then the copy of a previous target with another SHA-1 removed, then the plan cache.
// Whatever step fails, the record names a complete copy: the previous record and its copy stay
// (or, when only the folder of a record already in place could not be synced, both copies stay),
// and a new copy that no record names is removed again. The copy's or the record's file fault
// text.
utils::Result<void, utils::OlvexError> replace_staged_archive(const std::filesystem::path& archive,
                                                              const std::filesystem::path& instance_dir,
                                                              const LocalTarget& target,
                                                              utils::FileOps& ops = utils::system_file_ops());

void register_local_archive_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
