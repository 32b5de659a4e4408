/*
 * Answers one command by reading a local Modrinth archive's manifest on the blocking pool and
 * picking the unofficial downloads out of its file list, so the file access does not hold up the
 * calling coroutine.
 */
#include "resource/commands/unofficial_downloads_command.hpp"

#include <string>
#include <utility>

#include "instance/modpack_update/platform_entries.hpp"
#include "resource/helpers/modpack/archive_manifest_reader.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"

namespace olvex::resource::commands {

using instance::modpack_update::UnofficialDownloads;

boost::asio::awaitable<utils::Result<UnofficialDownloads, std::string>> list_local_modpack_unofficial_downloads(
    std::filesystem::path path) {
  // The job owns the path, because it runs outside this coroutine's frame.
  auto job = [path = std::move(path)] {
    auto manifest = helpers::modpack::read_modrinth_archive_manifest(path);
    if (!manifest) return UnofficialDownloads{};
    return instance::modpack_update::unofficial_downloads(manifest->files);
  };
  // The job turns an unreadable manifest into an empty value, so an error seen here comes from
  // running the job, not from the archive.
  auto listed = co_await runtime::spawn_blocking(std::move(job));
  if (!listed) co_return utils::fail(runtime::olvex_message(listed.error()));
  co_return std::move(listed).value();
}

void register_unofficial_downloads_command(shell::CommandRegistry& commands) {
  commands.add("list_local_modpack_unofficial_downloads",
               [](std::string path) { return list_local_modpack_unofficial_downloads(std::filesystem::path(path)); });
}

}  // namespace olvex::resource::commands
