/*
 * Cuts an instance's link to its pack channel or switches its follow flag. Both commands first
 * resolve the link through require_link. An unlink then takes the instance's update lock, clears
 * the link's files on the blocking pool, and only after that changes the record, forgets the
 * folder's file index and rescans the instances. Files go before the record, so a failure while
 * clearing them leaves the record linked. Switching the flag goes straight to the record update
 * and takes no update lock here.
 */
#include "instance/modpack_update/commands/modpack_link_commands.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/ignores/ignores.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/workspace/file_index.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"
#include "utils/file_fault.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::commands {

namespace {

namespace fs = std::filesystem;
using utils::OlvexError;
using Outcome = utils::Result<void, OlvexError>;

// Any entry counts, a dangling link or one that cannot be looked at included: whatever stands
// there may belong to an update.
bool entry_present(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return true;
  // ENOTDIR means a parent in the path is not a folder, so nothing can stand there. An error such
  // as EACCES does not prove absence and answers true.
  return errno != ENOENT && errno != ENOTDIR;
}

OlvexError unsupported() { return OlvexError(InstanceError::ModpackUpdateUnsupported); }

void warn_if_failed(const utils::Result<void, utils::IoError>& done, const fs::path& path) {
  // A file that was not there needs no warning; other failures are logged and the unlink goes on.
  if (!done && done.error().kind() != utils::IoErrorKind::NotFound) {
    OLVEX_LOG_WARN(kModpackCommandsLogTarget, "unlink left {} behind: {}", path.string(), done.error().to_string());
  }
}

// The link the commands work on: none is "MODPACK_UPDATE_UNSUPPORTED".
boost::asio::awaitable<utils::Result<LinkedInstance, OlvexError>> require_link(shell::AppHandle app,
                                                                              std::string instance_id) {
  auto linked = co_await linked_instance(std::move(app), std::move(instance_id), false);
  // Two layers come back: a failed lookup keeps its own error, while an empty optional means an
  // instance without a link.
  if (!linked) co_return utils::fail(std::move(linked).error());
  if (!*linked) co_return utils::fail(unsupported());
  co_return std::move(**linked);
}

}  // namespace

Outcome clear_link_files(const fs::path& directory, utils::FileOps& ops) {
  if (entry_present(journal_path(directory))) {
    return utils::fail(OlvexError(InstanceError::ModpackUpdateUnlinkPending));
  }
  const fs::path baseline = directory / kModpackBaselineFileName;
  // A missing baseline counts as removed, so a second try after a half-done unlink gets past this
  // point. Any other failure returns before the remaining files are touched.
  if (auto removed = ops.remove(baseline); !removed && removed.error().kind() != utils::IoErrorKind::NotFound) {
    return utils::fail(OlvexError(utils::wrap_file_fault(std::move(removed).error(), baseline, directory).to_string()));
  }
  const fs::path release = update_folder(directory) / kReleaseRecordFileName;
  warn_if_failed(ops.remove(release), release);
  warn_if_failed(write_ignores(directory, Ignores{}, ops), ignores_path(directory));
  remove_plan_cache(directory);
  return utils::ok;
}

boost::asio::awaitable<Outcome> remove_modpack_link(shell::AppHandle app, LinkedInstance link,
                                                    std::string instance_id) {
  // Lives in this frame across both awaits below and goes when the coroutine ends, so the rescan
  // in unlink_modpack_origin runs without it.
  auto lock = lock_instance_for_update(link.directory);
  if (!lock) co_return utils::fail(OlvexError(std::move(lock).error()));
  auto job = [directory = link.directory] { return clear_link_files(directory); };
  auto cleared = co_await runtime::run_blocking(std::move(job));
  if (!cleared) co_return utils::fail(std::move(cleared).error());

  InstanceRecordChange unlink = [](Instance& record) {
    record.origin.reset();
    record.modpack_version.reset();
  };
  auto changed = co_await update_instance_record(app, instance_id, std::move(unlink));
  if (!changed) co_return utils::fail(std::move(changed).error());
  forget_file_index(file_index(), link.directory);
  OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack link removed: instance={}", instance_id);
  co_return utils::ok;
}

boost::asio::awaitable<Outcome> unlink_modpack_origin(shell::AppHandle app, std::string instance_id) {
  auto link = co_await require_link(app, instance_id);
  if (!link) co_return utils::fail(std::move(link).error());
  auto removed = co_await remove_modpack_link(app, std::move(*link), instance_id);
  if (!removed) co_return removed;
  co_await helpers::refresh_instances(app, false);
  co_return utils::ok;
}

boost::asio::awaitable<Outcome> set_modpack_follow(shell::AppHandle app, std::string instance_id, bool follow) {
  auto link = co_await require_link(app, instance_id);
  if (!link) co_return utils::fail(std::move(link).error());
  InstanceRecordChange set_follow = [follow](Instance& record) {
    // The record is loaded afresh for the change and may have lost its origin since require_link
    // looked. The flag then has nowhere to go and the record is left as it was.
    if (record.origin) record.origin->follow = follow;
  };
  co_return co_await update_instance_record(std::move(app), std::move(instance_id), std::move(set_follow));
}

void register_modpack_link_commands(shell::CommandRegistry& commands) {
  commands.add("unlink_modpack_origin", [](shell::CommandContext& ctx, std::string instance_id) {
    // The lambda only creates the coroutine, whose frame owns its app handle and id, so `ctx` is
    // not needed after it returns.
    return unlink_modpack_origin(ctx.app, std::move(instance_id));
  });
  commands.add("set_modpack_follow", [](shell::CommandContext& ctx, std::string instance_id, bool follow) {
    return set_modpack_follow(ctx.app, std::move(instance_id), follow);
  });
}

}  // namespace olvex::instance::modpack_update::commands
