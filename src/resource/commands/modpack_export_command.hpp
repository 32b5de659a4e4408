#pragma once
// export_modpack: an instance written as a Modrinth or MultiMC modpack archive. It lives with
// the resource commands because the Modrinth form asks Modrinth which picked files it can
// list as downloads instead of copying them.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/modpack/export_options.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::resource::commands {

// The download address Modrinth gives for a file with the same SHA-1, or none (a failure
// counts as none).
using ModrinthFileLookup =
    std::function<boost::asio::awaitable<std::optional<std::string>>(shell::AppHandle app, std::filesystem::path file)>;

// The lookup of the running launcher: modrinth_lookup_by_file_hash's download address.
ModrinthFileLookup modrinth_download_lookup();

// The export, answering when the archive is in place. `files` are paths relative to the
// instance's version folder; names that are not safe relative paths, missing files and the
// launcher's own files are left out. `threads` deflates entries in parallel (0: one per
// processor); the archive's bytes do not depend on it.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> export_modpack_body(
    shell::AppHandle app, std::string instance_id, std::filesystem::path save_path,
    instance::helpers::modpack::ExportModpackOptions options, std::vector<std::string> files,
    ModrinthFileLookup lookup, unsigned threads = 0);

void register_modpack_export_commands(shell::CommandRegistry& commands);

}  // namespace olvex::resource::commands
