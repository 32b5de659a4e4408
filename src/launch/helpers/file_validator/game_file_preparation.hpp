#pragma once
// What a game needs on disk besides the downloaded files: the copies of asset objects that old
// versions read from the legacy layouts (the natives are unpacked by
// instance/helpers/native_archive.hpp). Every file is written under a temporary name and
// renamed into place, so a crash never leaves a half-written legacy asset that a later run
// would keep.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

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
