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

boost::asio::awaitable<utils::Result<utils::StagedFile, utils::IoError>> stage_version_json(std::string bytes,
                                                                                           std::filesystem::path path) {
  if (path.has_parent_path()) {
    if (auto made = utils::create_dir_all(path.parent_path()); !made) co_return utils::fail(std::move(made).error());
  }
  auto job = [path = std::move(path), bytes = std::move(bytes)] { return utils::stage_file_atomically(path, bytes); };
  co_return co_await runtime::run_blocking(std::move(job));
}

boost::asio::awaitable<utils::Result<void, utils::IoError>> commit_version_json(utils::StagedFile staged) {
  // The replaced file is kept by the job, which the pool lets go after the answer is given: its
  // storage is freed there, with nobody waiting.
  auto job = [staged = std::move(staged), replaced = utils::UniqueFd()]() mutable -> utils::Result<void, utils::IoError> {
    OLVEX_TRY(replaced, utils::commit_staged_file(std::move(staged)));
    return utils::ok;
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

boost::asio::awaitable<utils::Result<AssetIndex, utils::IoError>> load_asset_index(std::filesystem::path path) {
  co_return co_await storage::load_json<AssetIndex>(std::move(path));
}

}  // namespace olvex::instance::version
