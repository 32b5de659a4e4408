/*
 * Stages an archive from disk as an instance's next version, or drops the staged one. Staging
 * checks the instance, takes its exclusive job registration, hashes the archive, compares it with
 * the installed pack and hands the file work to the blocking pool together with the registration.
 * The state on disk is a target record and an archive copy found by the SHA-1 in that record, so
 * the order of writes and removals keeps the two in agreement. A change of target also drops the
 * cached plan.
 */
#include "instance/modpack_update/commands/local_archive_commands.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/component_changes.hpp"
#include "instance/modpack_update/sources/local_archive_inspection.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/workspace/local_archive_copy.hpp"
#include "instance/modpack_update/workspace/local_target.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_update::commands {

OLVEX_RECORD_DEFINE(StagedLocalArchive, "StagedLocalArchive", Lenient,
                    field("unchanged", &StagedLocalArchive::unchanged, Required));

namespace asio = boost::asio;
namespace fs = std::filesystem;
using utils::fail;
using utils::OlvexError;

namespace {

using Staged = utils::Result<StagedLocalArchive, OlvexError>;

// The label the user typed, else the archive's file name without its last extension, else the
// SHA-1.
std::string staged_label(const std::string& typed, const fs::path& archive, const std::string& sha1) {
  // A typed "  My Pack " gives "My Pack". With a blank label, "pack-1.2.zip" gives "pack-1.2", and
  // a path that ends in a separator has no file name, so the SHA-1 is used.
  std::string label(utils::trim_unicode_white_space(typed));
  if (!label.empty()) return label;
  const fs::path name = archive.filename();
  if (name.empty()) return sha1;
  return utils::utf8_lossy(name.stem().string());
}

// An empty version_id is refused because staging compares the new archive's SHA-1 with it to
// recognise the installed archive.
utils::Result<void, OlvexError> check_stageable(const Instance& instance) {
  const auto& origin = instance.origin;
  if (!origin || origin->platform != OriginPlatform::Local || origin->version_id.empty() ||
      has_campus_install_record(instance.version_path)) {
    return fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  }
  return {};
}

// Hashing reads the file, so it runs on the blocking pool; a file fault comes back as its text.
asio::awaitable<utils::Result<std::string, OlvexError>> hash_archive(fs::path archive) {
  auto job = [archive = std::move(archive)] { return helpers::modpack::sha1_file_hex(archive); };
  auto hashed = co_await runtime::run_blocking(std::move(job));
  if (!hashed) co_return fail(OlvexError(hashed.error().to_string()));
  co_return std::move(hashed->hex);
}

// The installed pack is a MultiMC export when its form is recorded so, or, for an instance that
// predates the record, when its baseline lists components.
asio::awaitable<bool> installed_as_multimc(const InstanceOrigin& origin, fs::path instance_dir) {
  if (origin.pack_format) co_return *origin.pack_format == PackFormat::Multimc;
  // Without a baseline, or with one that lists no components, the pack counts as not MultiMC.
  auto baseline = co_await load_modpack_baseline(std::move(instance_dir));
  co_return baseline && baseline_components(*baseline).has_value();
}

// `origin` is a reference held across suspensions, so the caller must keep it alive until this
// finishes; stage_local_modpack_update awaits it with a local of its own frame.
asio::awaitable<utils::Result<void, OlvexError>> check_archive_line(shell::AppHandle app, const InstanceOrigin& origin,
                                                                   fs::path instance_dir, fs::path archive) {
  auto inspecting = sources::inspect_local_archive(std::move(app), std::move(archive));
  auto inspected = co_await std::move(inspecting);
  if (!inspected) co_return fail(std::move(inspected).error());
  bool matches = false;
  // A recorded form must match exactly. Without one, only MultiMC or not can be told, so an
  // installed pack that is not MultiMC accepts an archive of any other form than MultiMC.
  if (origin.pack_format) {
    matches = *origin.pack_format == inspected->format;
  } else {
    const bool multimc = co_await installed_as_multimc(origin, std::move(instance_dir));
    matches = multimc == (inspected->format == PackFormat::Multimc);
  }
  // The form is judged before the game version, so an archive wrong in both is reported as a form
  // mismatch.
  if (!matches) co_return fail(OlvexError(InstanceError::ModpackUpdateLocalFormatMismatch));
  if (inspected->game_version != origin.game_version) {
    co_return fail(OlvexError(InstanceError::ModpackUpdateLocalGameVersionMismatch));
  }
  co_return utils::ok;
}

void discard_staged_target(const fs::path& instance_dir) {
  // The record is what leads to the copy, so it is read before it is removed. A copy that has no
  // path or cannot be removed does not stop the record and the plan cache from going.
  if (const auto target = read_local_target(instance_dir)) {
    if (auto copy = remote_archive_path(instance_dir, target->sha1)) (void)utils::system_file_ops().remove(*copy);
  }
  remove_local_target(instance_dir);
  remove_plan_cache(instance_dir);
}

}  // namespace

utils::Result<void, OlvexError> replace_staged_archive(const fs::path& archive, const fs::path& instance_dir,
                                                      const LocalTarget& target, utils::FileOps& ops) {
  // Read before the new record overwrites it: the cleanup on failure and the removal of the old
  // copy both depend on it.
  const std::optional<LocalTarget> previous = read_local_target(instance_dir);
  // With the same SHA-1 both records name the same copy. Staging the same archive again under
  // another label therefore only replaces the record's label, and the copy must not be removed as
  // an old one.
  const bool replaces_other = previous && previous->sha1 != target.sha1;
  // A copy that no record names is of no use; one the previous record names stays.
  const auto drop_new_copy = [&] {
    if (previous && !replaces_other) return;
    if (auto copy = remote_archive_path(instance_dir, target.sha1)) (void)ops.remove(*copy);
  };
  if (auto copied = copy_local_archive(archive, instance_dir, target.sha1, ops); !copied) {
    // Runs after a failed copy too, in case a partial file was left under the new SHA-1.
    drop_new_copy();
    return fail(OlvexError(copied.error().to_string()));
  }
  if (auto recorded = stage_local_target(instance_dir, target, ops); !recorded) {
    // The record may be in place with only its folder unsynced: then it names the new copy.
    if (read_local_target(instance_dir) != target) drop_new_copy();
    return fail(OlvexError(recorded.error().to_string()));
  }
  // Only now does no record name the old copy; removed earlier, it would be missing if writing the
  // new record failed. A failed removal leaves a stray file but does not fail the staging.
  if (replaces_other) {
    if (auto old_copy = remote_archive_path(instance_dir, previous->sha1)) (void)ops.remove(*old_copy);
  }
  // Reached only on success, because a plan cached for the earlier target no longer fits.
  remove_plan_cache(instance_dir);
  return {};
}

asio::awaitable<Staged> stage_local_modpack_update(shell::AppHandle app, std::string instance_id, std::string path,
                                                   std::string label) {
  auto found = co_await instance_by_id(app, instance_id);
  if (!found) co_return fail(std::move(found).error());
  const Instance instance = std::move(found).value();
  if (auto stageable = check_stageable(instance); !stageable) co_return fail(std::move(stageable).error());
  // check_stageable has made sure that there is an origin to dereference.
  const InstanceOrigin origin = *instance.origin;
  const fs::path directory = instance.version_path;
  // Asked before the registration is taken, since taking it stops a running preparation: a staging
  // refused because of the game leaves that preparation alone.
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    co_return fail(std::move(running).error());
  }
  // Taken before the archive is hashed, so the comparison with the installed pack and the write
  // that follows fall under one registration.
  auto acquiring = acquire_instance_job(directory, InstanceJobKind::Exclusive, instance_id);
  auto registration = co_await std::move(acquiring);
  if (!registration) co_return fail(OlvexError(std::move(registration).error()));

  const fs::path archive(path);
  auto hashed = co_await hash_archive(archive);
  if (!hashed) co_return fail(std::move(hashed).error());
  const std::string sha1 = std::move(hashed).value();
  // For a local origin the version id is the installed archive's SHA-1, so equal means the same
  // content. This ends before the inspection, and a target staged earlier stays in place.
  if (sha1 == origin.version_id) co_return StagedLocalArchive{true};

  auto checked = co_await check_archive_line(app, origin, directory, archive);
  if (!checked) co_return fail(std::move(checked).error());

  const LocalTarget target{sha1, staged_label(label, archive, sha1)};
  // The registration goes with the file work: a wait that is cancelled must not free the
  // instance while the copy still runs.
  auto job = [archive, directory, target, held = std::move(*registration)]() mutable {
    auto outcome = replace_staged_archive(archive, directory, target);
    // Given back once the file work is over, whether it succeeded or not; the outcome is returned
    // afterwards.
    held.unregister_instance_job();
    return outcome;
  };
  auto written = co_await runtime::run_blocking(std::move(job));
  if (!written) co_return fail(std::move(written).error());
  OLVEX_LOG_INFO(kModpackCommandsLogTarget, "staged local modpack archive: instance={} sha1={}", instance_id, sha1);
  co_return StagedLocalArchive{false};
}

asio::awaitable<utils::Result<void, OlvexError>> discard_local_modpack_update(shell::AppHandle app,
                                                                              std::string instance_id) {
  auto found = co_await instance_by_id(app, instance_id);
  if (!found) co_return fail(std::move(found).error());
  const fs::path directory = found->version_path;
  // With nothing staged, this ends before the registration is taken, so a running preparation is
  // not stopped for nothing.
  if (!read_local_target(directory)) co_return utils::ok;
  auto acquiring = acquire_instance_job(directory, InstanceJobKind::Exclusive, instance_id);
  auto registration = co_await std::move(acquiring);
  // Another job owns the instance now: what it may be using stays.
  if (!registration) co_return utils::ok;
  auto job = [directory, held = std::move(*registration)]() mutable {
    discard_staged_target(directory);
    held.unregister_instance_job();
    // The discard reports no outcome of its own, so the job returns a plain value, and the error
    // handled below is that of the pool's run.
    return true;
  };
  auto done = co_await runtime::spawn_blocking(std::move(job));
  if (!done) co_return fail(OlvexError(runtime::olvex_message(done.error())));
  co_return utils::ok;
}

// The commands' coroutines take their arguments by value, so they still own them after the handler
// has returned.
void register_local_archive_commands(shell::CommandRegistry& commands) {
  commands.add("stage_local_modpack_update",
               [](shell::CommandContext& ctx, std::string instance_id, std::string path, std::string label) {
                 return stage_local_modpack_update(ctx.app, std::move(instance_id), std::move(path), std::move(label));
               });
  commands.add("discard_local_modpack_update", [](shell::CommandContext& ctx, std::string instance_id) {
    return discard_local_modpack_update(ctx.app, std::move(instance_id));
  });
}

}  // namespace olvex::instance::modpack_update::commands
