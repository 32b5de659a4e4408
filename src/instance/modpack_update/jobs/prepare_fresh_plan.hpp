#pragma once
// A fresh plan for the prepare planning: by range reads of the platform archive when the remote
// modpack is not at hand, else through the shared planning road.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/update_plan.hpp"
#include "instance/modpack_update/preview/remote_preview.hpp"
#include "shell/app_handle.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {
struct UpdateSource;
}

namespace olvex::instance::modpack_update {

// A plan together with the release it was made against.
struct PrepareFreshPlan {
  UpdatePlan answer;
  StoredRemoteModpack target;
};

// The plan by range reads of `archive`; nothing when the preview cannot be made, for the caller
// to plan from the full download instead.
boost::asio::awaitable<std::optional<PrepareFreshPlan>> prepare_by_range_reads(
    shell::AppHandle app, const LinkedInstance& link, const ModpackBaseline& baseline,
    const sources::UpdateSource& source, const RemotePreviewTarget& archive,
    const std::vector<std::string>& optional_choice);

// The plan from the downloaded remote modpack; errors: the planning's texts.
boost::asio::awaitable<utils::Result<PrepareFreshPlan, std::string>> prepare_from_full_download(
    shell::AppHandle app, const LinkedInstance& link, const ModpackBaseline& baseline, sources::UpdateSource source,
    const std::vector<std::string>& optional_choice, const ModpackJobContext& progress);

}  // namespace olvex::instance::modpack_update
