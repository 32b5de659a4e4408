#include "instance/version/version_files.hpp"

#include "storage/json_storage.hpp"

namespace olvex::instance::version {

boost::asio::awaitable<utils::Result<McClientInfo, utils::IoError>> load_version_json(std::filesystem::path path) {
  co_return co_await storage::load_json<McClientInfo>(std::move(path));
}

boost::asio::awaitable<utils::Result<void, utils::IoError>> save_version_json(McClientInfo info,
                                                                             std::filesystem::path path) {
  co_return co_await storage::save_json(info, std::move(path));
}

boost::asio::awaitable<utils::Result<AssetIndex, utils::IoError>> load_asset_index(std::filesystem::path path) {
  co_return co_await storage::load_json<AssetIndex>(std::move(path));
}

}  // namespace olvex::instance::version
