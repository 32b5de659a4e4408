#pragma once
// The apply job of a confirmed update plan: it plans again from the instance and the channel as
// they are now, accepts only the plan the user confirmed (by its hash, or as the preview of the
// same update), turns plan and choices into the commit's input and runs the commit through the
// wrapper that every commit caller shares (operation lock, game check, recovery, checks of the
// remote modpack, clean-up after a failed commit).

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/plan/prepared_update.hpp"
#include "instance/modpack_update/plan/update_planning.hpp"
#include "instance/modpack_update/workspace/memory.hpp"
#include "shell/app_handle.hpp"
#include "tasks/modpack_groups.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {
struct StoredRemoteModpack;
}

namespace olvex::instance::modpack_update::sources {
struct UpdateSource;
}

namespace olvex::instance::modpack_update {

// What a successful update installed, as the finished event carries it.
struct UpdateOutcome {
  std::string version_id;
  bool loader_install_pending = false;
  friend bool operator==(const UpdateOutcome&, const UpdateOutcome&) = default;
};
OLVEX_RECORD_DECLARE(UpdateOutcome)

// What the apply command hands the job.
struct ApplyRequest {
  std::string instance_id;
  // The plan hash the user confirmed.
  std::string plan_hash;
  ResolutionMap choices;
  // Sorted, without duplicates.
  std::vector<std::string> optional_choice;
};

// What the commit of a completed plan takes, and the memory its target asks for.
struct CommitParts {
  apply::CommitInput input;
  std::optional<RecommendedMemory> memory;
};

// One entry per conflict, in the plan's order: "path:file=<answer>" for a whole file,
// "path:hunks[#0=<answer>,…]" for one with merge regions; an unanswered key takes the remote
// side.
std::vector<std::string> format_resolutions(const std::vector<Conflict>& conflicts, const ResolutionMap& choices);

// The configuration texts merged for the choices, the Info line "<resolutions_lead>:
// instance=… plan_hash=… resolutions=[…]", then the commit's input: file choices, the target's
// release, loader, files and components, the optional choice, the baseline it replaces.
// Errors: the merge's code. Blocking.
utils::Result<CommitParts, std::string> commit_parts(const LinkedInstance& link, const ModpackBaseline& baseline,
                                                     RemotePlan plan, ResolutionMap choices,
                                                     std::string_view resolutions_lead);

// Whether a confirmed plan that is not the full plan was the range preview of this same update:
// the preview made again from the downloaded archive must give the confirmed hash and the full
// plan's summary lines.
boost::asio::awaitable<bool> preview_matches_confirmed(shell::AppHandle app, const LinkedInstance& link,
                                                       const sources::UpdateSource& source, const RemotePlan& plan,
                                                       const ModpackBaseline& baseline,
                                                       const std::vector<std::string>& optional_choice,
                                                       const std::string& confirmed);

// Runs only as the update task's own runtime task; the stage tasks are the update's group.
boost::asio::awaitable<utils::Result<UpdateOutcome, std::string>> modpack_update_apply_check(
    shell::AppHandle app, ApplyRequest request, tasks::ModpackTaskHandles stage_tasks);

// The steps around the commit: update lock, game check, recovery, the remote modpack's file
// checks, the commit, and the clean-up of a failed one. `ops` carries the recovery's and the
// commit's file changes.
boost::asio::awaitable<utils::Result<void, std::string>> run_prepared_update(
    apply::ApplyHost& host, apply::CommitInput input, utils::FileOps& ops = utils::system_file_ops());

// A file of the modpack (or of its component set) that cannot be fetched.
bool remote_has_listed_file(const StoredRemoteModpack& remote);
// Every cached file (modpack and component set) is at its cached path with its size.
bool cached_sources_present(const StoredRemoteModpack& remote);

// {"group":"<name>"}, compact.
std::string serialize_group_result(std::string_view group);

}  // namespace olvex::instance::modpack_update
