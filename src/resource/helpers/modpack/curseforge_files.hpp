#pragma once
// The download items of a CurseForge pack: each manifest file's metadata comes from the
// metadata cache when it holds the file for the same project, else from the CurseForge API in
// batches; what was fetched is merged back into the cache (a failed store only logs). Each
// file goes to the folder of its project's class under the target directory, from its own
// address or, without one, from the CurseForge CDN. One item per manifest entry, in order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "resource/helpers/modpack/curseforge_records.hpp"
#include "resource/helpers/modpack/curseforge_requests.hpp"
#include "instance/helpers/modpack/modpack_download_item.hpp"
#include "runtime/clock.hpp"
#include "shell/app_handle.hpp"
#include "utils/file_ops.hpp"

namespace olvex::resource::helpers::modpack {

using instance::helpers::modpack::ModpackDownloadItem;

// The sleeper of the pause between the two batch passes, for the set-up or a test to put in
// the managed state; the real one without it.
struct ModpackImportTime {
  runtime::Sleeper* sleeper = nullptr;
};

struct CurseForgeResolution {
  std::filesystem::path target;
  // None: no cache is read or written.
  std::optional<std::filesystem::path> cache_path;
  runtime::Sleeper* sleeper = nullptr;
  utils::FileOps* ops = nullptr;  // for the cache store; none: the system's
};

// Errors: the lookup's text ("NETWORK_ERROR" among them), "NETWORK_ERROR" for a file left
// without metadata, "INVALID_SOURCE_PATH" for an address that is not an absolute http(s) URL
// or a file name that is not one plain name.
boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, std::string>> resolve_curseforge_items(
    const HttpCurseForgeModpackApi& api, std::vector<CurseForgeFiles> files, CurseForgeResolution resolution);

// The same with the application's source order, API client, data folder and sleeper.
boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, std::string>> curseforge_download_items(
    shell::AppHandle app, std::vector<CurseForgeFiles> files, std::filesystem::path target);

}  // namespace olvex::resource::helpers::modpack
