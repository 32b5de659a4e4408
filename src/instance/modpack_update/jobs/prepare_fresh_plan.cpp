/*
 * Makes a fresh plan by one of two roads and returns it in the same form, the answer together with
 * its target. The range road gives an empty optional when it has no preview, the full road an
 * error text, so a caller can try the first and fall back on the second. Both borrow arguments by
 * reference and must be awaited while those live.
 */
#include "instance/modpack_update/jobs/prepare_fresh_plan.hpp"

#include <string_view>
#include <utility>

#include "instance/modpack_update/plan/update_planning.hpp"
#include "instance/modpack_update/preview/range_preview.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"

namespace olvex::instance::modpack_update {

namespace asio = boost::asio;
using utils::fail;

namespace {

// Opens the planner's Info line when it refuses a plan; the install passes its own wording.
constexpr std::string_view kPreparePlanRefusal = "modpack update plan refused";

}  // namespace

asio::awaitable<std::optional<PrepareFreshPlan>> prepare_by_range_reads(shell::AppHandle app, const LinkedInstance& link,
                                                              const ModpackBaseline& baseline,
                                                              const sources::UpdateSource& source,
                                                              const RemotePreviewTarget& archive,
                                                              const std::vector<std::string>& optional_choice) {
  RangePreviewRequest request;
  request.instance_dir = link.directory;
  request.version_name = link.instance.name;
  request.origin = link.origin;
  request.baseline = baseline;
  request.optional_choice = optional_choice;
  request.platform = link.origin.platform;
  request.version_id = source.version_id;
  request.label = source.label;
  request.archive_url = archive.url;
  request.archive_sha1 = archive.sha1;
  // No reason comes with an empty preview; the caller learns only that this road is closed.
  std::optional<RangePreview> preview = co_await range_preview(app, std::move(request));
  if (!preview) co_return std::nullopt;
  // Built first, because the return below moves the target out of the preview.
  UpdatePlan answer = update_plan_answer(preview->plan.plan, preview->plan.target, baseline, link.origin.version_id,
                                         preview->plan.loader_change, preview->selection);
  co_return PrepareFreshPlan{std::move(answer), std::move(preview->plan.target)};
}

asio::awaitable<utils::Result<PrepareFreshPlan, std::string>> prepare_from_full_download(
    shell::AppHandle app, const LinkedInstance& link, const ModpackBaseline& baseline, sources::UpdateSource source,
    const std::vector<std::string>& optional_choice, const ModpackJobContext& progress) {
  RemotePlanRequest request{link, baseline, std::move(source), optional_choice, std::string(kPreparePlanRefusal)};
  auto planned = co_await plan_remote_update(app, std::move(request), progress);
  // Unlike the range road, a failure here carries a text for the caller to pass on.
  if (!planned) co_return fail(std::move(planned).error());
  co_return PrepareFreshPlan{std::move(planned->answer), std::move(planned->remote.record)};
}

}  // namespace olvex::instance::modpack_update
