#pragma once
// What a game needs on disk besides the downloaded files: the native libraries unpacked into
// the version's natives folder, and the copies of asset objects that old versions read from
// the legacy layouts. Every file is written under a temporary name and renamed into place, so
// a crash never leaves a half-written native or legacy asset that a later run would keep.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

inline constexpr std::string_view kNativeSymlink = "Native archive contains a symbolic link";
inline constexpr std::string_view kUnsafeNativePath = "Unsafe native archive path";

// The entry name as a path relative to the natives folder: both slashes separate, a drive or
// root at its start and "." parts are dropped, ".." takes the part before it. Fails with
// "Unsafe native archive path" for a NUL byte, a ".." with nothing before it, or nothing left.
utils::Result<std::string, std::string> native_entry_relative_path(std::string_view name);

// Unpacks one native jar into `natives_dir` in archive order: directories, "META-INF/" and
// names starting with an excluded prefix are skipped; a symbolic link fails with "Native
// archive contains a symbolic link". Existing files are overwritten; nothing is deleted.
// Blocking.
utils::Result<void, std::string> extract_native_library(const std::filesystem::path& jar,
                                                        const std::vector<std::string>& exclude,
                                                        const std::filesystem::path& natives_dir,
                                                        utils::FileOps& ops = utils::system_file_ops());

// The legacy folders of an asset index id: "pre-1.6" gives <assets>/virtual/legacy and
// <game>/resources, "legacy" the first only, anything else none.
std::vector<std::filesystem::path> legacy_asset_targets(const std::string& asset_index_id,
                                                        const std::filesystem::path& assets_dir,
                                                        const std::filesystem::path& game_dir);

struct LegacyCopy {
  std::filesystem::path assets_dir;
  std::filesystem::path game_dir;
  std::string asset_index_id;
  std::size_t parallelism = 0;
  utils::FileOps* ops = nullptr;  // null: the system's
};

// Copies every object of the index file whose object exists to each target where the name is
// not there yet; names that would leave a target are not copied there. Runs on a bounded
// number of blocking jobs; the first failure in index order is the answer.
boost::asio::awaitable<utils::Result<void, std::string>> copy_legacy_assets(LegacyCopy options);

}  // namespace olvex::launch
