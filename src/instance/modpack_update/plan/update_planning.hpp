#pragma once
// The planning of an update against its remote modpack, as the prepare and the apply job both
// run it: the remote modpack made ready (possibly downloading the whole archive), the optional
// files fitted to the player's choice, the component comparison, the plan built, refused while
// files lie on disk under both names, built again once lost text baselines were fetched back,
// and completed with the target's conflicting texts and their merge hunks. The two callers
// differ only in what they do with a release whose components cannot be compared (the prepare
// answers a reinstall plan, the apply job refuses) and in the words of their refusal line.
//
// Writes only inside the update workspace (the remote modpack and its archive, base texts,
// fetched texts); holds no lock.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/component_fingerprint.hpp"
#include "instance/modpack_update/plan/optional_record.hpp"
#include "instance/modpack_update/plan/plan.hpp"
#include "instance/modpack_update/plan/plan_completion.hpp"
#include "instance/modpack_update/plan/prepared_update.hpp"
#include "instance/modpack_update/plan/text_baselines.hpp"
#include "instance/modpack_update/plan/update_plan.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "shell/app_handle.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

namespace remote {
class RemoteCacheWriteBehind;
}  // namespace remote

struct RemotePlanRequest {
  LinkedInstance link;
  ModpackBaseline baseline;
  // The complete source the update installs.
  sources::UpdateSource source;
  // Sorted, without duplicates.
  std::vector<std::string> optional_choice;
  // The opening words of the Info line logged when files lie on disk under both names, before
  // ": instance=<id> both variants on disk: <paths>" (the prepare: "modpack update plan
  // refused", the apply job: "modpack update apply refused").
  std::string both_variants_refusal;
};

// Called once the remote modpack is ready, before anything is compared (the install logs where
// it stands there).
using RemoteReady = std::function<void(const StoredRemoteModpack&)>;

// Everything the road worked out. With `components` Reinstall the road stops after the
// comparison: `completed` and `remote_texts` stay empty.
struct RemotePlan {
  // Fitted to the optional selection; the commit takes it over whole.
  sources::RemoteModpack remote;
  OptionalSelection selection;
  ComponentVerdict components = ComponentVerdict::Same;
  // Between the baseline's loader and the target's.
  std::optional<LoaderChange> loader_change;
  // The final plan, sealed with its plan hash.
  std::optional<CompletedPlan> completed;
  // Path → the target's text of the conflicting text files, ordered by path.
  RemoteConflictTexts remote_texts;
  // The plan as the prepare answers it: update_plan_answer of `completed`, or with Reinstall
  // reinstall_plan_answer.
  UpdatePlan answer;

  bool reinstall_required() const noexcept { return components == ComponentVerdict::Reinstall; }
};

// The road, step by step; the first failure ends it with its text (the remote preparation's,
// the builder's, "MODPACK_UPDATE_BOTH_VARIANTS" — logged at Info, target
// app_lib::instance::modpack_update::commands, only when the first build finds such files —,
// the remote texts' or the blocking pool's). The stage tasks of `progress`, when it has any,
// are advanced by the text steps.
boost::asio::awaitable<utils::Result<RemotePlan, std::string>> plan_remote_update(shell::AppHandle app,
                                                                                 RemotePlanRequest request,
                                                                                 const ModpackJobContext& progress,
                                                                                 RemoteReady on_remote_ready = {});

// The road's two halves, for a caller that runs other work beside the second. The first makes
// the remote modpack ready and compares components (with Reinstall it also sets `answer`); the
// second builds, completes and answers the plan into `plan`. `request` and `plan` are borrowed
// until the step ends.
// With `behind`, the remote cache of a fresh preparation is written behind through it.
boost::asio::awaitable<utils::Result<RemotePlan, std::string>> prepare_remote_plan(
    shell::AppHandle app, const RemotePlanRequest& request, RemoteReady on_remote_ready = {},
    remote::RemoteCacheWriteBehind* behind = nullptr);
boost::asio::awaitable<utils::Result<void, std::string>> finish_remote_plan(shell::AppHandle app,
                                                                           const RemotePlanRequest& request,
                                                                           RemotePlan& plan,
                                                                           const ModpackJobContext& progress);

// True when the plan touches no file content: no reinstall, no component restore, no loader
// change, no conflict, and every change and automatic merge a retirement without the restored
// mark (empty lists included).
bool is_fast_forward(const UpdatePlan& plan);

// The plan as the prepare answers it (and as the apply job compares it): the installed version
// `from_version_id` (the origin's), the target's id and label, the completed plan's lists and
// hash, the loader change given, the component changes between the baseline and `target`, and
// the selection's new optional files; `fastForward` by is_fast_forward. Also the form of a
// range preview's plan.
UpdatePlan update_plan_answer(const CompletedPlan& plan, const StoredRemoteModpack& target,
                              const ModpackBaseline& baseline, std::string from_version_id,
                              std::optional<LoaderChange> loader_change, const OptionalSelection& selection);

// The plan of a release whose components cannot be compared: nothing to do but reinstall —
// no changes, conflicts, merges or loader change, the component changes, `reinstallRequired`
// set, no plan hash (such a plan is never applied).
UpdatePlan reinstall_plan_answer(const StoredRemoteModpack& target, const ModpackBaseline& baseline,
                                 std::string from_version_id, const OptionalSelection& selection);

// The commit's view of a completed plan: its answer form, the texts it writes (`merged_texts`,
// what merge_config_text gave for the player's choices), the ".disabled" form and the prune
// folders per path, and the ignored additions the plan was made with.
PreparedUpdate prepared_update_of(const CompletedPlan& plan, UpdatePlan answer,
                                  std::map<std::string, std::string> merged_texts);

}  // namespace olvex::instance::modpack_update
