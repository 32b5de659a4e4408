#pragma once
// How many files of a Modrinth pack on this machine would be fetched from outside the trusted
// download hosts, and from which addresses. Nothing is written.

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/sources/download_allowlist.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::resource::commands {

// A path that does not open as a ZIP archive with a readable "modrinth.index.json" answers no
// files and no addresses, not an error; only a failed blocking job answers its text.
boost::asio::awaitable<utils::Result<instance::modpack_update::UnofficialDownloads, std::string>>
list_local_modpack_unofficial_downloads(std::filesystem::path path);

// "list_local_modpack_unofficial_downloads".
void register_unofficial_downloads_command(shell::CommandRegistry& commands);

}  // namespace olvex::resource::commands
