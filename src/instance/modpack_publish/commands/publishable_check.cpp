/*
 * Answers whether an instance may be published by returning ok or an error, without changing
 * anything. The instance is cloned from the app's state first, then the disk is looked at on the
 * blocking pool, so the coroutine's thread does not wait for file reads. A failed pool job and a
 * negative answer stay separate errors.
 */
#include "instance/modpack_publish/commands/publishable_check.hpp"

#include <filesystem>
#include <utility>

#include "instance/commands/instance_list.hpp"
#include "instance/helpers/modpack/multimc_snapshot.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "runtime/blocking_pool.hpp"

namespace olvex::instance::modpack_publish::commands {

using utils::OlvexError;

boost::asio::awaitable<utils::Result<void, OlvexError>> check_campus_modpack_publishable(shell::AppHandle app,
                                                                                       std::string instance_id) {
  auto found = modpack_update::cloned_instance_by_id(app, instance_id);
  if (!found) co_return utils::fail(std::move(found).error());
  // Captures the path by value, so the job needs nothing from the coroutine's frame.
  auto check = [version_path = found->version_path] {
    if (!instance::commands::has_multimc_components_file(version_path)) return true;
    // Why the snapshot cannot be read does not change the answer.
    auto snapshot = helpers::modpack::read_multimc_profile_snapshot(version_path);
    // Both layers must hold: the read succeeded, and it found a snapshot.
    return snapshot && snapshot->has_value();
  };
  auto checked = co_await runtime::spawn_blocking(std::move(check));
  if (!checked) co_return utils::fail(OlvexError(runtime::olvex_message(checked.error())));
  if (!*checked) co_return utils::fail(OlvexError(InstanceError::ModpackExportProfileMissing));
  co_return utils::ok;
}

}  // namespace olvex::instance::modpack_publish::commands
