#pragma once
// The meta information of a modpack archive on this machine, shown before it is imported: the
// archive is first inspected as an update source would be, then its manifest (CurseForge,
// Modrinth or MultiMC, first match) is asked for its meta information. Nothing is written.

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::resource::commands {

// "FILE_NOT_FOUND_ERROR" for a path that does not open as a file (a folder included); the
// inspection's text when it refuses; "MODPACK_MANIFEST_PARSE_ERROR" when no manifest reader
// takes the archive; else what the manifest's meta information answers.
boost::asio::awaitable<utils::Result<instance::helpers::modpack::ModpackMetaInfo, utils::OlvexError>>
retrieve_modpack_meta_info(shell::AppHandle app, std::filesystem::path path);

void register_modpack_meta_commands(shell::CommandRegistry& commands);

}  // namespace olvex::resource::commands
