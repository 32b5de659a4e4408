// The check before a plan that came from a range preview is applied: the archive is on disk by
// now, so the preview is made again from it and must give the confirmed hash and the same
// summary as the full plan.

#include <array>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/plan/optional_selection.hpp"
#include "instance/modpack_update/plan/plan_summary.hpp"
#include "instance/modpack_update/preview/preview.hpp"
#include "instance/modpack_update/remote/pack_manifest_parser.hpp"
#include "instance/modpack_update/workspace/preview_fetch.hpp"
#include "tasks/download/local_range_source.hpp"
#include "tasks/download/zip_directory.hpp"
#include "tasks/download/zip_entry_reader.hpp"
#include "utils/logging/format.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;
using tasks::download::ZipListing;
using utils::fail;

namespace {

// Used when the archive's facts cannot be read; the later rejections of the check log under
// kPreviewLogTarget.
constexpr std::string_view kCommandsLogTarget = "app_lib::instance::modpack_update::commands";
// The order is a preference: the second name is tried only when no entry of the first one parses.
constexpr std::array<std::string_view, 2> kManifestNames = {"manifest.json", "modrinth.index.json"};

// Kept together because the rebuild needs both: the manifest names the downloads, and the listing
// locates the override and text entries.
struct ArchiveFacts {
  ZipListing listing;
  remote::ParsedPackManifest manifest;
};

// The archive's directory and the first manifest entry, in the order the range preview tries
// them, that parses.
boost::asio::awaitable<utils::Result<ArchiveFacts, std::string>> read_archive_facts(
    const shell::AppHandle& app, const tasks::download::RangeSource& source) {
  auto listing = co_await tasks::download::range_zip_central_directory(source);
  if (!listing) co_return fail(std::move(listing).error());
  // Names are the outer loop, so this order wins over the order inside the archive: with
  // "modrinth.index.json" listed first and "manifest.json" last, "manifest.json" is still tried
  // first. Entries that share a name are tried one after another until one parses.
  for (const std::string_view name : kManifestNames) {
    for (const tasks::download::ZipEntry& entry : listing->entries) {
      if (entry.name != name) continue;
      // A failed read ends the search with its error, whereas an entry that reads but does not
      // parse lets the loops go on.
      auto bytes = co_await tasks::download::range_zip_entry_fetch(source, *listing, entry, kManifestEntryLimit);
      if (!bytes) co_return fail(std::move(bytes).error());
      if (auto parsed = remote::parse_pack_manifest_entry(app, name, *bytes)) {
        // `entry` refers into the listing that is moved here, so nothing may use it afterwards;
        // returning at once leaves both loops.
        co_return ArchiveFacts{std::move(listing).value(), std::move(parsed)};
      }
    }
  }
  // Reached both when neither name is in the archive and when no matching entry parses.
  co_return fail(std::string(code_text(InstanceError::ModpackManifestParseError)));
}

// Runs the steps of the range preview in the same order, with the archive on disk as the source.
// The input, facts and source are references, so the caller has to keep them alive until the await
// ends.
boost::asio::awaitable<utils::Result<PreviewPlan, std::string>> rebuild_preview(
    shell::AppHandle app, const PreviewCheckInput& input, const ArchiveFacts& facts,
    const tasks::download::RangeSource& source) {
  auto downloads = co_await list_preview_downloads(app, *facts.manifest, input.instance_dir, input.origin);
  if (!downloads) co_return fail(std::move(downloads).error());
  auto target = co_await hash_preview_overrides(std::move(downloads).value(), facts.listing, source,
                                                input.instance_dir, input.version_name, input.baseline, input.target);
  if (!target) co_return fail(std::move(target).error());
  // Runs before the target is moved into planning, as in the range preview. The returned selection
  // is dropped because the check compares plans and summaries.
  modpack_update::optional_selection(*target, input.instance_dir, input.baseline.files, input.optional_choice);
  co_return co_await preview_update_plan(std::move(target).value(), input.instance_dir, input.baseline, facts.listing,
                                         source);
}

}  // namespace

boost::asio::awaitable<utils::Result<sources::ArchiveListing, std::string>> list_preview_downloads(
    shell::AppHandle app, const helpers::modpack::ModpackManifest& manifest, fs::path instance_dir,
    InstanceOrigin origin) {
  // A state that was never registered and one whose `list` is empty are answered alike, with an
  // error instead of a call through an empty function.
  const auto* lister = app.try_state<PreviewDownloadLister>();
  if (lister == nullptr || !lister->list) co_return fail(std::string(kNoPreviewDownloadLister));
  auto listed = co_await lister->list(app, manifest, std::move(instance_dir), std::move(origin));
  if (!listed) co_return fail(std::move(listed).error().message);
  co_return std::move(listed).value();
}

// Compares line by line and reports just the first mismatch, so order counts. {a, b} against {a,
// c} gives "preview `b` vs full `c`"; {a} against {a, b} agrees on the common line and gives "1 vs
// 2 lines".
std::optional<std::string> summary_difference(const std::vector<std::string>& preview,
                                              const std::vector<std::string>& full) {
  const std::size_t common = std::min(preview.size(), full.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (preview[i] != full[i]) return utils::logging::format("preview `{}` vs full `{}`", preview[i], full[i]);
  }
  if (preview.size() == full.size()) return std::nullopt;
  return utils::logging::format("{} vs {} lines", preview.size(), full.size());
}

// Every failure on the way becomes Stale, with its reason in the log. The input is taken by value,
// so the references handed to the inner coroutines point into this frame and stay valid across the
// awaits.
boost::asio::awaitable<PreviewVerdict> check_preview_plan(shell::AppHandle app, PreviewCheckInput input) {
  const tasks::download::LocalRangeSource source(input.archive);
  auto facts = co_await read_archive_facts(app, source);
  if (!facts) {
    OLVEX_LOG_INFO(kCommandsLogTarget, "modpack update: archive facts unavailable for the preview check: {}",
                   facts.error());
    co_return PreviewVerdict::Stale;
  }
  auto rebuilt = co_await rebuild_preview(app, input, *facts, source);
  if (!rebuilt) {
    OLVEX_LOG_INFO(kPreviewLogTarget, "modpack update: preview cannot be rebuilt from the archive: {}", rebuilt.error());
    co_return PreviewVerdict::Stale;
  }
  // The confirmed hash is compared with the rebuilt preview; the full plan is held against it
  // below by its summary lines and not by hash.
  if (rebuilt->plan.plan_hash != input.confirmed_plan_hash) {
    OLVEX_LOG_INFO(kPreviewLogTarget, "modpack update: rebuilt preview plan_hash={} differs from confirmed {}",
                   rebuilt->plan.plan_hash, input.confirmed_plan_hash);
    co_return PreviewVerdict::Stale;
  }
  const auto difference = summary_difference(plan_summary_lines(rebuilt->plan, rebuilt->loader_change),
                                             plan_summary_lines(input.full_plan, input.full_loader_change));
  if (difference) {
    OLVEX_LOG_INFO(kPreviewLogTarget, "modpack update: preview and full plan differ: {}", *difference);
    co_return PreviewVerdict::Stale;
  }
  co_return PreviewVerdict::Consistent;
}

}  // namespace olvex::instance::modpack_update
