/*
 * Answers the update check by the origin's platform: a Campus origin is matched against the lines
 * of its fetched project, any other one goes through the update-source resolution.
 */
#include "instance/modpack_update/link/campus_update_check.hpp"

#include <utility>

#include "instance/modpack_update/link/update_source.hpp"

namespace olvex::instance::modpack_update::sources {

boost::asio::awaitable<utils::Result<RemoteStatus, utils::OlvexError>> check_remote_update(shell::AppHandle app,
                                                                                          Instance instance,
                                                                                          const runtime::Clock& clock) {
  if (!instance.origin) co_return RemoteStatus{};
  // Copied out because the instance itself is copied into the link below together with its origin.
  const InstanceOrigin origin = *instance.origin;
  if (origin.platform != OriginPlatform::Campus) {
    modpack_update::LinkedInstance link{instance, origin, instance.version_path};
    auto source = co_await modpack_update::resolve_update_source(std::move(app), std::move(link));
    if (!source) co_return utils::fail(std::move(source).error());
    // A successful lookup without a source means there is nothing newer, which is not an error.
    if (!*source) co_return RemoteStatus{};
    co_return RemoteStatus{RemoteStatus::Kind::Available, std::move((*source)->version_id), std::move((*source)->label)};
  }
  auto project = co_await fetch_campus_project(std::move(app), origin.project_id, clock);
  if (!project) co_return utils::fail(std::move(project).error());
  // A project that is not found is a status of its own, apart from a failed fetch.
  if (!*project) co_return RemoteStatus{RemoteStatus::Kind::ProjectGone, {}, {}};
  co_return match_campus_line((*project)->lines, origin);
}

}  // namespace olvex::instance::modpack_update::sources
