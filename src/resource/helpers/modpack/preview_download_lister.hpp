#pragma once
// The downloads of a platform pack's manifest for the update preview: the line checked against
// the instance's, the files the manifest names recorded or fetched into the instance's file
// cache, as the full preparation lists them.

#include "shell/app_handle.hpp"

namespace olvex::resource::helpers::modpack {

// Installs list_archive_for_preview, with the launcher's blob downloader, as the instance code's
// hook.
void install_preview_download_lister(const shell::AppHandle& app);

}  // namespace olvex::resource::helpers::modpack
