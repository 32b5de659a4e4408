// The apply job's check of a confirmed plan other than the full plan: the range preview made again
// from the downloaded archive.
#include "instance/modpack_update/jobs/apply_job.hpp"

#include <utility>

#include "instance/modpack_update/preview/preview.hpp"
#include "instance/modpack_update/preview/remote_preview.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;

// Answers true only when check_preview_plan finds the confirmed hash consistent. A link without a
// recorded version id, or a source with no cached archive, answers false before any preview is
// made.
boost::asio::awaitable<bool> preview_matches_confirmed(shell::AppHandle app, const LinkedInstance& link,
                                                       const sources::UpdateSource& source, const RemotePlan& plan,
                                                       const ModpackBaseline& baseline,
                                                       const std::vector<std::string>& optional_choice,
                                                       const std::string& confirmed) {
  if (link.origin.version_id.empty()) co_return false;
  std::optional<fs::path> archive = cached_remote_archive(link.directory, source);
  if (!archive) co_return false;
  PreviewCheckInput input;
  input.confirmed_plan_hash = confirmed;
  // The completed plan is copied, not moved: the plan is only borrowed here and the caller still
  // holds it after the check. The baseline and the optional choice are copied for the same reason.
  input.full_plan = *plan.completed;
  input.full_loader_change = plan.loader_change;
  input.archive = std::move(*archive);
  input.instance_dir = link.directory;
  input.version_name = link.instance.name;
  input.origin = link.origin;
  input.baseline = baseline;
  input.optional_choice = optional_choice;
  // The target is named from the update source, the same one the archive was looked up with, so
  // both refer to one release.
  input.target = sources::SourceTarget{source.version_id, source.label};
  const PreviewVerdict verdict = co_await check_preview_plan(app, std::move(input));
  co_return verdict == PreviewVerdict::Consistent;
}

}  // namespace olvex::instance::modpack_update
