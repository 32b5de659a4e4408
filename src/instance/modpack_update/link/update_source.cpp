/*
 * Checks that the stored baseline belongs to the link in hand, and picks where the next update
 * comes from. Both work on their own copy of the linked view.
 */
#include "instance/modpack_update/link/update_source.hpp"

#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/remote/update_target.hpp"
#include "instance/modpack_update/workspace/local_target.hpp"

namespace olvex::instance::modpack_update {

boost::asio::awaitable<utils::Result<ModpackBaseline, utils::OlvexError>> require_modpack_baseline(LinkedInstance link) {
  const utils::OlvexError missing(olvex_message(InstanceError::ModpackUpdateBaselineMissing));
  auto loaded = co_await load_modpack_baseline(link.directory);
  if (!loaded) co_return utils::fail(missing);
  // A reference into the loaded baseline, so it must not be used after the move in the last line.
  const BaselineOrigin& recorded = loaded->origin;
  if (loaded->schema != 1 || recorded.platform != link.origin.platform || recorded.project_id != link.origin.project_id ||
      recorded.version_id != link.origin.version_id) {
    co_return utils::fail(missing);
  }
  co_return std::move(loaded).value();
}

boost::asio::awaitable<UpdateSourceAnswer> resolve_update_source(shell::AppHandle app, LinkedInstance link) {
  // A staged archive answers at once, before the remote lookup starts. The origin is moved only
  // after this check, which still reads it.
  if (std::optional<LocalTarget> staged = pending_local_target(link.directory, link.origin)) {
    co_return std::optional<sources::UpdateSource>(local_update_source(*staged));
  }
  co_return co_await sources::remote_update_source(std::move(app), std::move(link.origin));
}

}  // namespace olvex::instance::modpack_update
