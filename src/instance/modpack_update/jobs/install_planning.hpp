#pragma once
// The planning of a campus install once its remote modpack is ready: comparing the instance
// with the target and planning (the update's own planning road), and, side by side with it,
// asking the community service where the target's pack entries lie, so that the commit finds
// them located. The first failure of either ends the step at once and the other is dropped where
// it stands; the plan is in only when both have succeeded. Writes nothing into the instance.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/plan/update_planning.hpp"
#include "shell/app_handle.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

using PlanningPiece = boost::asio::awaitable<utils::Result<void, std::string>>;

// Runs both pieces at once on the calling task: ok when both succeed, else the failure of the
// one that failed first (the other is cancelled and its failure, if any, not looked at). An
// exception of a piece passes through unless the other had already failed.
PlanningPiece both_or_first_failure(PlanningPiece first, PlanningPiece second);

// One locate request per group, in order. A failure is logged at Warn ("modpack pack locate
// failed: <text>", target app_lib::instance::modpack_update::apply); a text that begins with
// "MODPACK_UPDATE_" passes on unchanged, any other becomes "MODPACK_UPDATE_LOCATE_LOCATING".
PlanningPiece locate_install_packs(std::vector<apply::PackGroup> groups);

// `plan` comes from prepare_remote_plan for `request` (not a reinstall) and receives the
// completed plan. The comparison logs "modpack install compare: instance=<id> elapsed_ms=<n>"
// and then reports stage locating, 0 of 1, through `progress`. Errors: the planner's (after
// its Info refusal line, "MODPACK_UPDATE_BOTH_VARIANTS"), the locate's as above. Everything
// given is borrowed until the step ends.
PlanningPiece plan_campus_install(shell::AppHandle app, const RemotePlanRequest& request, RemotePlan& plan,
                                  const ModpackJobContext& progress, std::vector<apply::PackGroup> pack_requests);

}  // namespace olvex::instance::modpack_update
