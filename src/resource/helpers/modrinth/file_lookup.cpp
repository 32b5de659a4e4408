#include "resource/helpers/modrinth/file_lookup.hpp"

#include <utility>

#include "resource/helpers/hashing.hpp"
#include "resource/helpers/modrinth/client.hpp"

namespace olvex::resource::helpers::modrinth {

using utils::OlvexError;
using utils::ResourceError;
using instance::platforms::modrinth::Dependencies;
using instance::platforms::modrinth::ModrinthFileInfo;
using instance::platforms::modrinth::ModrinthVersionPack;

models::OtherResourceFileInfo modrinth_version_file_to_resource_file(const ModrinthVersionPack& version,
                                                                     const ModrinthFileInfo& file,
                                                                     std::optional<std::string> loader) {
  models::OtherResourceFileInfo info;
  info.resource_id = version.project_id;
  info.file_id = version.id;
  info.name = version.name;
  info.release_type = version.version_type;
  info.downloads = version.downloads;
  info.file_date = version.date_published;
  info.download_url = file.url;
  info.sha1 = file.hashes.sha1;
  info.file_name = file.filename;
  for (const Dependencies& dependency : version.dependencies) {
    info.dependencies.push_back({dependency.project_id.value_or(""), dependency.dependency_type});
  }
  info.loader = std::move(loader);
  info.update_excluded = file.primary == false;
  return info;
}

boost::asio::awaitable<utils::Result<models::OtherResourceFileInfo, OlvexError>> modrinth_lookup_by_file_hash(
    shell::AppHandle app, std::filesystem::path path) {
  auto hashing = spawn_file_sha1_hex(std::move(path));
  auto hash = co_await std::move(hashing);
  if (!hash) co_return utils::fail(OlvexError(ResourceError::ParseError));
  RequestPayload query = QueryPayload{{{"algorithm", "sha1"}}};
  auto asking = modrinth_request_with_fallback<ModrinthVersionPack>(std::move(app), ResourceApiEndpoint::FileLookup,
                                                                    *hash, std::move(query));
  auto version = co_await std::move(asking);
  if (!version) co_return utils::fail(std::move(version).error());
  for (const ModrinthFileInfo& file : version->files) {
    if (file.hashes.sha1 != *hash) continue;
    std::optional<std::string> loader;
    if (!version->loaders.empty()) loader = version->loaders.front();
    co_return modrinth_version_file_to_resource_file(*version, file, std::move(loader));
  }
  co_return utils::fail(OlvexError(ResourceError::ParseError));
}

}  // namespace olvex::resource::helpers::modrinth
