/*
 * Turns an instance's origin into the update it can take. Modrinth and CurseForge origins are
 * handed to find_platform_update and a local one ends at once, while a Campus origin is resolved
 * here by loader name, line path, one fetch and a comparison of ids. Success with an empty
 * optional means there is nothing to update to.
 */
#include "instance/modpack_update/sources/update_target.hpp"

#include <string>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/sources/platform_update.hpp"

namespace olvex::instance::modpack_update::sources {

namespace asio = boost::asio;
using utils::fail;
using utils::OlvexError;

asio::awaitable<utils::Result<std::optional<UpdateSource>, OlvexError>> remote_update_source(shell::AppHandle app,
                                                                                             InstanceOrigin origin) {
  switch (origin.platform) {
    case OriginPlatform::Modrinth:
      co_return co_await find_platform_update(std::move(app), std::move(origin), OtherResourceSource::Modrinth);
    case OriginPlatform::Curseforge:
      co_return co_await find_platform_update(std::move(app), std::move(origin), OtherResourceSource::CurseForge);
    case OriginPlatform::Local:
      co_return std::optional<UpdateSource>{};
    case OriginPlatform::Campus:
      break;
  }
  const auto loader = campus_loader_name(origin.loader_type);
  if (!loader) co_return fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  // A segment that cannot be a path step names no line the channel could have.
  const auto path = campus_line_path(origin.project_id, origin.game_version, *loader);
  if (!path) co_return fail(OlvexError(InstanceError::ModpackUpdateLineGone));
  auto fetched = co_await fetch_campus_version(std::move(app), *path);
  // Two layers are unwrapped: a failed fetch passes its own error on, while a fetch that succeeds
  // with no version means the line is gone.
  if (!fetched) co_return fail(std::move(fetched).error());
  if (!*fetched) co_return fail(OlvexError(InstanceError::ModpackUpdateLineGone));
  CampusVersion version = std::move(**fetched);
  std::string id = std::to_string(version.id);
  // Only equality is tested, on text: a fetched 42 matches a recorded "42", and an id that differs
  // in either direction becomes a target.
  if (id == origin.version_id) co_return std::optional<UpdateSource>{};
  UpdateSource target;
  target.version_id = std::move(id);
  target.label = version.version_number;
  // Moved last, because the id and the label are read from `version` first.
  target.source = UpdateSource::Channel{std::move(version)};
  co_return std::optional<UpdateSource>(std::move(target));
}

}  // namespace olvex::instance::modpack_update::sources
