#include "instance/modpack_update/preview_fetch.hpp"

#include "instance/models/instance_error.hpp"

namespace olvex::instance::modpack_update {

// Not yet built: answers as if neither manifest entry parsed, until the listing reads land.
boost::asio::awaitable<utils::Result<ArchiveListing, std::string>> remote_archive_listing(
    shell::AppHandle /*app*/, std::optional<commands::ListingCache> /*cached*/,
    const tasks::download::RangeSource& /*source*/, ListingCacheKey /*key*/) {
  co_return utils::fail(std::string(code_text(InstanceError::ModpackManifestParseError)));
}

}  // namespace olvex::instance::modpack_update
