#pragma once
// The pack service of the community web service: the locate request (a POST to the modpack
// API through the campus client) and range reads at the answered pack locations (through the
// plain client). Each makes at most 3 attempts, 500 ms and then 1 s apart.

#include <memory>

#include "instance/modpack_update/packs/pack_locator.hpp"
#include "shell/app_handle.hpp"
#include "utils/file_ops.hpp"

namespace olvex::runtime {
class Sleeper;
}

namespace olvex::instance::modpack_update::packs {

inline constexpr std::size_t kLocateBodyLimit = std::size_t{64} << 20;

class CampusPackSource final : public PackSource {
 public:
  // The sleeper and the file operations must outlive the source.
  CampusPackSource(shell::AppHandle app, runtime::Sleeper& sleeper, utils::FileOps& ops = utils::system_file_ops())
      : app_(std::move(app)), sleeper_(sleeper), ops_(ops) {}

  boost::asio::awaitable<utils::Result<Located, PackSourceError>> locate(std::int64_t version_id,
                                                                       std::vector<std::string> sha1s) override;
  boost::asio::awaitable<utils::Result<void, PackSourceError>> fetch(PackLocation location, std::uint64_t offset,
                                                                   std::uint64_t length,
                                                                   std::filesystem::path path) override;
  runtime::Sleeper& sleeper() override { return sleeper_; }

 private:
  shell::AppHandle app_;
  runtime::Sleeper& sleeper_;
  utils::FileOps& ops_;
};

// A locator of `version_id` over the community's pack service, with the real sleeper.
PackLocatorHandle make_pack_locator(shell::AppHandle app, std::int64_t version_id);

}  // namespace olvex::instance::modpack_update::packs
