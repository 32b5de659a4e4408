#pragma once
// The files a modpack archive carries in its override folders, as the instance will hold them:
// each by its path in the instance, its SHA-1 and size, and its entry in the archive. A later
// folder wins over an earlier one for the same path (a Modrinth pack's "client-overrides" over
// its "overrides"), and within a folder the last entry of a name wins. Records come sorted by
// path in byte order.
//
// An unsafe path ("<pack format>: unsafe relative path: <path>") or a symbolic link under an
// override folder fails the whole listing; the launcher's own files at the folder's top are left
// out.

#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {

inline constexpr std::string_view kSourcesLogTarget = "app_lib::instance::modpack_update::sources";

struct OverrideEntry {
  std::string entry;
  zip_uint64_t index = 0;
};
// Relative path in the instance to the archive entry it comes from.
using OverrideEntries = std::map<std::string, OverrideEntry>;

utils::Result<OverrideEntries, utils::OlvexError> read_archive_entries_blocking(
    zip_t* archive, const std::vector<std::string>& override_folders, std::string_view version_name,
    std::string_view pack_format);

// Blocking: the whole listing in one pass per folder, then every entry streamed through SHA-1.
utils::Result<std::vector<StoredRemoteFile>, utils::OlvexError> hash_archive_overrides_blocking(
    const std::filesystem::path& archive, const std::vector<std::string>& override_folders,
    std::string_view version_name, std::string_view pack_format);

// The same as one job on the blocking pool; logs the count and the time taken on success.
boost::asio::awaitable<utils::Result<std::vector<StoredRemoteFile>, utils::OlvexError>> hash_archive_overrides(
    std::filesystem::path archive, std::vector<std::string> override_folders, std::string version_name,
    std::string pack_format);

}  // namespace olvex::instance::modpack_update::sources
