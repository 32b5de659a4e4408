#include "resource/helpers/local_file_lookup.hpp"

#include <utility>
#include <vector>

#include "resource/helpers/curseforge/fingerprint_lookup.hpp"
#include "resource/helpers/hashing.hpp"
#include "resource/helpers/modrinth/file_lookup.hpp"
#include "utils/core_error_codes.hpp"

namespace olvex::resource::helpers {

using models::OtherResourceFileInfo;
using utils::OlvexError;
using utils::ResourceError;

namespace {

boost::asio::awaitable<utils::Result<OtherResourceFileInfo, OlvexError>> curseforge_file_by_local(
    shell::AppHandle app, std::filesystem::path path) {
  auto hashing = spawn_curseforge_file_fingerprint(std::move(path));
  auto fingerprint = co_await std::move(hashing);
  if (!fingerprint) co_return utils::fail(OlvexError(ResourceError::FileOperationError));
  auto asking = curseforge::curseforge_fingerprint_lookup(app, std::vector<std::uint32_t>{*fingerprint});
  auto files = co_await std::move(asking);
  if (!files) co_return utils::fail(std::move(files).error());
  const auto found = files->find(*fingerprint);
  if (found == files->end()) co_return utils::fail(OlvexError(ResourceError::ParseError));
  co_return std::move(found->second);
}

}  // namespace

boost::asio::awaitable<utils::Result<OtherResourceFileInfo, OlvexError>> fetch_remote_resource_by_local_body(
    shell::AppHandle app, models::OtherResourceSource source, std::filesystem::path path) {
  if (source == models::OtherResourceSource::CurseForge) {
    auto looking = curseforge_file_by_local(std::move(app), std::move(path));
    co_return co_await std::move(looking);
  }
  if (source == models::OtherResourceSource::Modrinth) {
    auto looking = modrinth::modrinth_lookup_by_file_hash(std::move(app), std::move(path));
    co_return co_await std::move(looking);
  }
  co_return utils::fail(OlvexError(ResourceError::NoDownloadApi));
}

}  // namespace olvex::resource::helpers
