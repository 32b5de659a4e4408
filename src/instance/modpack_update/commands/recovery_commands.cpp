/*
 * Resolves an instance by its id, turns a refusal into an error answer before any file work
 * starts, and then runs that work as a job on the blocking pool. Recovery first registers an
 * exclusive job for the instance folder; rollback instead requires a link and a game that is not
 * running. The coroutine waits for the pool and afterwards brings the plan cache and the instance
 * list in line with what the job did.
 */
#include "instance/modpack_update/commands/recovery_commands.hpp"

#include <filesystem>
#include <utility>

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "runtime/blocking_pool.hpp"

namespace olvex::instance::modpack_update::commands {

using utils::OlvexError;

boost::asio::awaitable<utils::Result<bool, OlvexError>> recover_modpack_update(shell::AppHandle app,
                                                                               std::string instance_id) {
  auto instance = co_await instance_by_id(app, instance_id);
  if (!instance) co_return utils::fail(std::move(instance).error());
  const std::filesystem::path directory = instance->version_path;
  auto registration = co_await acquire_instance_job(directory, InstanceJobKind::Exclusive, instance_id);
  if (!registration) co_return utils::fail(OlvexError(std::move(registration).error()));

  // The registration moves into the job, so it lives with the file work and not with this
  // coroutine's frame. The lambda is mutable because it moves the registration on into
  // run_update_recovery, which makes it good for one call.
  auto job = [app, directory, instance_id, registration = std::move(*registration)]() mutable {
    return run_update_recovery(app, directory, instance_id, std::move(registration));
  };
  auto ran = co_await runtime::run_blocking(std::move(job));
  if (!ran) co_return utils::fail(OlvexError(std::move(ran).error()));
  const RecoveryOutcome outcome = *ran;
  if (outcome == RecoveryOutcome::RolledBack) co_await helpers::refresh_instances(app, false);
  if (outcome != RecoveryOutcome::Nothing) remove_plan_cache(directory);
  co_return outcome != RecoveryOutcome::Nothing;
}

boost::asio::awaitable<utils::Result<bool, OlvexError>> rollback_modpack_update(shell::AppHandle app,
                                                                                std::string instance_id) {
  auto linked = co_await linked_instance(app, instance_id, false);
  if (!linked) co_return utils::fail(std::move(linked).error());
  // The lookup has two layers: a failed result is an error of its own, while an empty value inside
  // a good result means that the instance has no link to roll back.
  if (!*linked) co_return utils::fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    co_return utils::fail(std::move(running).error());
  }
  const std::filesystem::path directory = (*linked)->directory;
  auto job = [app, directory, instance_id] { return rollback_last_update(app, directory, instance_id); };
  auto ran = co_await runtime::run_blocking(std::move(job));
  if (!ran) co_return utils::fail(OlvexError(std::move(ran).error()));
  if (*ran) {
    remove_plan_cache(directory);
    co_await helpers::refresh_instances(app, false);
  }
  co_return *ran;
}

}  // namespace olvex::instance::modpack_update::commands
