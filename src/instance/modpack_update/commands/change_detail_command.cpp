/*
 * Builds the change detail answer in stages that each feed the next: instance view, baseline,
 * release record, folder walk, ignores, comparison. An instance whose release record had to be
 * derived may first go through a network fetch, which runs under the instance's update lock and
 * falls back to the derived record. The baseline and the release are moved into the comparison at
 * the end, so whatever the reply or the ignores need from them is taken before that. Folder walks
 * and record saves run on the blocking pool, and the coroutines await them.
 */
#include "instance/modpack_update/commands/change_detail_command.hpp"

#include <filesystem>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/changes/change_list.hpp"
#include "instance/modpack_update/link/update_source.hpp"
#include "instance/modpack_update/release/release_reading.hpp"
#include "instance/modpack_update/release/release_rebuild.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/remote/update_target.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::commands {

OLVEX_RECORD_DEFINE(ChangeDetailReply, "ChangeDetailReply", Lenient,
                    field("versionId", &ChangeDetailReply::version_id, Required),
                    field("label", &ChangeDetailReply::label, Required),
                    field("incomplete", &ChangeDetailReply::incomplete, Required),
                    field("entries", &ChangeDetailReply::entries, Required));

namespace {

namespace fs = std::filesystem;
using utils::fail;
using utils::OlvexError;

// The fetched release, or none when the instance is busy, the tries are used up or the channel
// did not answer; the lock is held from before the fetch until the save has ended.
boost::asio::awaitable<std::optional<Release>> rebuild_release(shell::AppHandle app, const LinkedInstance& view,
                                                               const ModpackBaseline& baseline) {
  // Tried without waiting for a result worth reporting: a busy instance gives an empty answer
  // here, before the count of tries is consulted.
  auto lock = lock_instance_for_update(view.directory);
  if (!lock) co_return std::nullopt;
  const std::string& version_id = baseline.origin.version_id;
  if (!allow_release_rebuild(view.directory, version_id)) co_return std::nullopt;
  // The fetch must name the version the baseline was installed from, which need not be the one in
  // the view's origin, so a copy of the origin gets the baseline's id.
  InstanceOrigin origin = view.origin;
  origin.version_id = version_id;
  auto fetched = co_await sources::fetch_remote_version(app, std::move(origin), view.directory, view.instance.name);
  if (!fetched) co_return std::nullopt;
  Release release = release_from_remote(fetched->record);
  // The job takes its own copy of the release because the original is still returned below,
  // whether or not the save works.
  auto save = [release, directory = view.directory] { return save_release_record(release, directory); };
  auto saved = co_await runtime::spawn_blocking(std::move(save));
  // Two failures are folded into one text: the outer result is the pool job itself, the inner one
  // the save. Neither discards the fetched release, so this answer stays complete even when
  // nothing was written.
  std::optional<std::string> failure;
  if (!saved) {
    failure = runtime::olvex_message(saved.error());
  } else if (!*saved) {
    failure = saved->error().to_string();
  }
  if (failure) {
    OLVEX_LOG_WARN(kModpackCommandsLogTarget, "cannot save local release record: {}", *failure);
  } else {
    // Reached only with the record saved, so a failed save does not clear what is remembered about
    // earlier tries.
    forget_release_rebuild(view.directory, version_id);
  }
  co_return release;
}

}  // namespace

boost::asio::awaitable<utils::Result<ChangeDetailReply, OlvexError>> list_modpack_change_detail(shell::AppHandle app,
                                                                                               std::string instance_id) {
  auto view = co_await instance_for_update_view(app, std::move(instance_id));
  if (!view) co_return fail(std::move(view).error());
  // The look-up has two layers: an error above, and an empty value here for an instance that
  // cannot be updated as a modpack.
  if (!*view) co_return fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  co_return co_await change_detail_of(std::move(app), std::move(**view));
}

boost::asio::awaitable<utils::Result<ChangeDetailReply, OlvexError>> change_detail_of(shell::AppHandle app,
                                                                                     LinkedInstance view) {
  auto baseline = co_await require_modpack_baseline(view);
  if (!baseline) co_return fail(std::move(baseline).error());
  release::ReleaseReading reading = release::read_release_record_reporting(view.directory, *baseline);
  bool incomplete = false;
  // Both conditions are needed: a derived record on another platform is used as it stands and is
  // not reported as incomplete.
  if (reading.derived && view.origin.platform == OriginPlatform::Campus) {
    std::optional<Release> rebuilt = co_await rebuild_release(app, view, *baseline);
    if (rebuilt) {
      reading.release = std::move(*rebuilt);
      reading.derived = false;
    } else {
      // The derived release stays in the reading, so the comparison below still runs and only the
      // flag tells the page about it.
      incomplete = true;
    }
  }

  auto walk = [directory = view.directory] { return walk_for_changes(directory, WalkScope::Whole); };
  auto walked = co_await runtime::run_blocking(std::move(walk));
  if (!walked) co_return fail(OlvexError(std::move(walked).error()));

  ChangeDetailReply reply;
  // Copied now, since the release is moved into the inputs further down.
  reply.version_id = reading.release.version_id;
  reply.label = reading.release.label;
  const std::optional<std::string>& installed = view.instance.modpack_version;
  // A derived record of a local pack takes the version stored on the instance as its label: with a
  // stored "1.4" the page shows "1.4", while an empty or absent one keeps the record's label.
  if (view.origin.platform == OriginPlatform::Local && reading.derived && installed && !installed->empty()) {
    reply.label = *installed;
  }
  reply.incomplete = incomplete;

  // Has to come before the inputs are built, because it reads the file lists of the baseline and
  // the release that the next statement moves away.
  Ignores ignores = current_ignores(view.directory, baseline->files, reading.release.files);
  ChangeDetailInputs inputs{view.directory, std::move(*walked), std::move(*baseline), std::move(reading.release),
                            std::move(ignores)};
  auto records = co_await compute_change_detail(std::move(inputs), true);
  if (!records) co_return fail(OlvexError(std::move(records).error()));
  reply.entries = std::move(*records);
  co_return reply;
}

}  // namespace olvex::instance::modpack_update::commands
