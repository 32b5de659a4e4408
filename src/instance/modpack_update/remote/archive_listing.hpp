#pragma once
// The files a CurseForge or Modrinth archive names but does not carry. A file whose SHA-1 and
// size are known is recorded as a download at once; one without them is fetched into the
// instance's archive file cache (".olvex-update/remote/files/<sha1 of url and path>"), hashed
// there and recorded as a cached file, so that the next listing of the same instance finds it
// without a request. At most 8 fetches run at once; fetched files follow the recorded ones in
// the order their fetches finished, and the first failing fetch ends the listing.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/modpack/modpack_download_item.hpp"
#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "instance/modpack_update/remote/source_files.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/download_param.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_update::sources {

inline constexpr std::size_t kMaxArchiveFetches = 8;

// Downloads one file to the `dest` of the parameter (checking its `sha1` when it has one):
// download_remote_blob in the launcher, a fake in tests. The partial file it is given is one of
// blob_part_path, and leftovers of a killed download are removed before the next one.
using ArchiveFileDownloader =
    std::function<boost::asio::awaitable<utils::Result<void, std::string>>(tasks::net::DownloadParam param)>;

// The launcher's downloader: download_remote_blob of the parameter's source to its destination,
// checked against its SHA-1 when it has one; file faults are shown relative to `root`. Any
// headers of the parameter are not sent (the platforms' file addresses need none).
ArchiveFileDownloader blob_file_downloader(shell::AppHandle app, std::filesystem::path root);

// "<instance>/.olvex-update/remote/files/<SHA-1 of url, LF, relative path>". Touches no file.
std::filesystem::path archive_file_cache_path(const std::filesystem::path& instance_dir, std::string_view url,
                                              std::string_view relative_path);

// The SHA-1 and size of a file, read on the blocking pool.
boost::asio::awaitable<utils::Result<utils::Sha1Digest, std::string>> hash_cached_file(std::filesystem::path path);

boost::asio::awaitable<utils::Result<std::vector<StoredRemoteFile>, utils::OlvexError>> resolve_archive_downloads(
    std::vector<helpers::modpack::ModpackDownloadItem> downloads, std::filesystem::path instance_dir,
    ArchiveFileDownloader download);

// The listing of an archive whose line has been checked: optional entries, override folders,
// file records and recommended memory.
boost::asio::awaitable<utils::Result<ArchiveListing, utils::OlvexError>> build_archive_listing(
    const helpers::modpack::ModpackManifest& manifest, std::string game_version, BaselineLoader loader,
    std::vector<helpers::modpack::ModpackDownloadItem> downloads, std::filesystem::path instance_dir,
    ArchiveFileDownloader download);

}  // namespace olvex::instance::modpack_update::sources
