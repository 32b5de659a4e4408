/*
 * Lists an instance's files in two steps: find_instance copies the folder and name out of the
 * managed map under its lock, then list_modpack_files hands those copies to the blocking pool for
 * the walk. The lock is gone before the coroutine first suspends, so a slow disk does not hold up
 * other users of the map.
 */
#include "instance/modpack_update/commands/modpack_file_list_command.hpp"

#include <filesystem>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "runtime/blocking_pool.hpp"

namespace olvex::instance::modpack_update::commands {

using helpers::misc::ModpackFileListing;
using utils::OlvexError;

namespace {

struct ListedInstance {
  std::filesystem::path version_path;
  std::string name;
};

// An app without a managed map and a map without the id give the same not-found error; a lock that
// fails passes on its own text. The result is a copy, so it stays valid after the lock is
// released.
utils::Result<ListedInstance, OlvexError> find_instance(const shell::AppHandle& app, const std::string& instance_id) {
  auto* instances = app.try_state<ManagedInstanceMap>();
  if (instances == nullptr) return utils::fail(OlvexError(InstanceError::InstanceNotFoundById));
  auto locked = instances->lock();
  if (!locked) return utils::fail(OlvexError(locked.error()));
  const auto found = (*locked)->find(instance_id);
  if (found == (*locked)->end()) return utils::fail(OlvexError(InstanceError::InstanceNotFoundById));
  return ListedInstance{found->second.version_path, found->second.name};
}

}  // namespace

boost::asio::awaitable<utils::Result<ModpackFileListing, OlvexError>> list_modpack_files(shell::AppHandle app,
                                                                                        std::string instance_id) {
  auto instance = find_instance(app, instance_id);
  if (!instance) co_return utils::fail(std::move(instance).error());
  // The copy moves into the job, which then refers to nothing in this coroutine's frame.
  auto job = [instance = std::move(*instance)]() -> utils::Result<ModpackFileListing, OlvexError> {
    auto listed = helpers::misc::list_instance_files(instance.version_path, instance.name);
    if (!listed) return utils::fail(OlvexError(listed.error()));
    return std::move(listed).value();
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace olvex::instance::modpack_update::commands
