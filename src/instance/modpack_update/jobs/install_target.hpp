#pragma once
// Locating what a campus install installs and planning it: the target version (the one the
// install record names, or the latest of the community project's line), the remote modpack made
// ready in the update work directory (its cache reused by a later attempt), and the plan of the
// install against an empty baseline, so that every file of the target counts as new. Writes
// nothing into the instance; dropping the step at any await leaves the instance as it was.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/update_planning.hpp"
#include "shell/app_handle.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

struct LocatedInstall {
  // The remote modpack, the optional selection, the completed plan (its from-version the link's,
  // empty for a first install) and the plan's answer form.
  RemotePlan plan;
  // The empty baseline the install was planned from: the link and the instance's loader.
  ModpackBaseline baseline;
  // The target's components cannot be compared: nothing was planned.
  bool reinstall = false;
};

// The link's update source; "MODPACK_UPDATE_STALE" when there is none.
boost::asio::awaitable<utils::Result<sources::UpdateSource, std::string>> resolve_install_source(shell::AppHandle app,
                                                                                                LinkedInstance link);

// Errors: "MODPACK_UPDATE_STALE" (the line's latest is the installed version, or no source),
// "MODPACK_UPDATE_LINE_GONE" (no line for the game version and loader, or the project is gone),
// the project lookup's and the source's texts, the remote preparation's and the planner's
// ("MODPACK_UPDATE_BOTH_VARIANTS" after the Info line "modpack install refused: …"), and the
// pack locate's, which runs beside the planning (plan_campus_install).
// `progress` is the install job's context; a successful comparison reports stage locating.
// The remote cache of a fresh target is written through `cache` while the plan is built; the
// caller waits for it (settled) once this has ended, however it ended (a cancel stops this at
// any step but not the write), before it goes on or lets go of the instance.
boost::asio::awaitable<utils::Result<LocatedInstall, std::string>> locate_install_target(
    shell::AppHandle app, LinkedInstance link, ModpackJobContext progress,
    std::shared_ptr<remote::RemoteCacheWriteBehind> cache);

}  // namespace olvex::instance::modpack_update
