/*
 * Decides which version an install takes, gets that version's remote modpack ready and plans it
 * against a baseline without files. locate_install_target drives the path: choose a source,
 * prepare the remote plan, then hand the plan and its pack groups to plan_campus_install. The
 * results collect in one LocatedInstall inside the coroutine frame, and the planning step borrows
 * the plan from there. A failed step ends the path with a text for the caller.
 */
#include "instance/modpack_update/jobs/install_target.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/jobs/install_planning.hpp"
#include "instance/modpack_update/link/update_source.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/sources/campus_project.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

using utils::fail;

namespace {

using Clock = std::chrono::steady_clock;

std::string code(InstanceError error) { return std::string(code_text(error)); }

// duration_cast truncates, so 1999.9 ms counts as 1999.
std::int64_t whole_ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

sources::UpdateSource source_of_target(const InstallTarget& target) {
  return sources::UpdateSource{target.version_id, target.label, sources::UpdateSource::Archive{target.url, target.sha1}};
}

// The project's line for the instance: stale when the link has its latest already, gone when
// the project or the line is.
boost::asio::awaitable<utils::Result<void, std::string>> check_campus_line(shell::AppHandle app,
                                                                          const InstanceOrigin& origin) {
  // Three outcomes are told apart: the lookup failed (its message passes on), it worked but found
  // no project (line gone), or there are lines to match.
  auto project = co_await sources::fetch_campus_project(std::move(app), origin.project_id);
  if (!project) co_return fail(std::move(project).error().message);
  if (!*project) co_return fail(code(InstanceError::ModpackUpdateLineGone));
  const sources::RemoteStatus status = sources::match_campus_line((*project)->lines, origin);
  switch (status.kind) {
    case sources::RemoteStatus::Kind::Available: co_return utils::ok;
    case sources::RemoteStatus::Kind::UpToDate: co_return fail(code(InstanceError::ModpackUpdateStale));
    case sources::RemoteStatus::Kind::NoLine:
    case sources::RemoteStatus::Kind::ProjectGone: break;
  }
  // NoLine and ProjectGone leave the switch and end here, with the same code as a missing project.
  co_return fail(code(InstanceError::ModpackUpdateLineGone));
}

}  // namespace

boost::asio::awaitable<utils::Result<sources::UpdateSource, std::string>> resolve_install_source(shell::AppHandle app,
                                                                                                LinkedInstance link) {
  auto resolved = co_await resolve_update_source(std::move(app), std::move(link));
  if (!resolved) co_return fail(std::move(resolved).error().message);
  // An empty optional means the lookup worked but gave no source, so it gets a code of its own
  // instead of a lookup message.
  if (!*resolved) co_return fail(code(InstanceError::ModpackUpdateStale));
  co_return std::move(**resolved);
}

boost::asio::awaitable<utils::Result<LocatedInstall, std::string>> locate_install_target(
    shell::AppHandle app, LinkedInstance link, ModpackJobContext progress,
    std::shared_ptr<remote::RemoteCacheWriteBehind> cache) {
  const Clock::time_point start = Clock::now();
  // Refers into the `link` parameter, which lives in this coroutine's frame. The calls below
  // therefore get copies of `link`; moving from it would spoil this id.
  const std::string& instance_id = link.instance.id;
  const std::optional<CampusInstallRecord> record = read_campus_install_record(link.directory);
  const bool campus = link.origin.platform == OriginPlatform::Campus;

  sources::UpdateSource source;
  // A campus link always follows its project's line; only other links install the recorded
  // target.
  if (record && record->target && !campus) {
    source = source_of_target(*record->target);
  } else {
    if (campus) {
      // Runs before the source is resolved, so a stale or vanished line stops the install here.
      // The version it matched is not kept; resolve_install_source makes its own lookup.
      if (auto line = co_await check_campus_line(app, link.origin); !line) co_return fail(std::move(line).error());
    }
    auto resolved = co_await resolve_install_source(app, link);
    if (!resolved) co_return fail(std::move(resolved).error());
    source = std::move(resolved).value();
  }
  OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack install version located: instance={} elapsed_ms={}", instance_id,
                 whole_ms_since(start));

  LocatedInstall located;
  located.baseline = refresh_baseline_files(
      BaselineOrigin{link.origin.platform, link.origin.project_id, link.origin.version_id},
      BaselineLoader{link.instance.mod_loader.loader_type, link.instance.mod_loader.version}, {});

  // The empty fourth field is where prepare_from_full_download passes the optional choice; an
  // install plans without one.
  const RemotePlanRequest request{link, located.baseline, std::move(source), {}, "modpack install refused"};
  // Captures `instance_id` by reference, which holds because `link` stays in the frame while
  // prepare_remote_plan is awaited. The time counts from the same `start` as the line logged
  // above, so it includes that span.
  RemoteReady on_ready = [&instance_id, start](const StoredRemoteModpack& remote) {
    OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack install details: instance={} version={} elapsed_ms={}",
                   instance_id, remote.version_id, whole_ms_since(start));
  };
  auto prepared = co_await prepare_remote_plan(app, request, std::move(on_ready), cache.get());
  if (!prepared) co_return fail(std::move(prepared).error());
  located.plan = std::move(prepared).value();
  located.reinstall = located.plan.reinstall_required();
  // Returned as a success with the flag set: no comparison runs and no pack is asked for, so the
  // caller has to look at `reinstall` before using the plan.
  if (located.reinstall) co_return located;

  std::vector<const StoredRemoteFile*> files;
  // These point into the record's own list, so they are taken after the plan has been moved into
  // `located`, and the list must not change size while they are in use.
  for (const StoredRemoteFile& file : located.plan.remote.record.files) files.push_back(&file);
  std::vector<apply::PackGroup> pack_requests = apply::pack_sourced_files(files, located.plan.remote.locators);
  if (auto planned = co_await plan_campus_install(app, request, located.plan, progress, std::move(pack_requests));
      !planned) {
    co_return fail(std::move(planned).error());
  }
  co_return located;
}

}  // namespace olvex::instance::modpack_update
