#pragma once
// The archive half of preparing an update's remote modpack: a staged archive classified
// (CurseForge, Modrinth or MultiMC) and a downloaded one read by its platform manifest, then
// listed, hashed and merged into one remote modpack.

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/remote/archive_reader.hpp"
#include "shell/app_handle.hpp"

namespace olvex::resource::helpers::modpack {

boost::asio::awaitable<instance::modpack_update::remote::ArchiveReadResult> read_archive_for_update(
    shell::AppHandle app, instance::modpack_update::remote::ArchiveRead request);

// Installs the reading above as the instance code's hook.
void install_archive_reader(const shell::AppHandle& app);

}  // namespace olvex::resource::helpers::modpack
