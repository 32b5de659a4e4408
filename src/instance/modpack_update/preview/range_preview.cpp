/*
 * Turns a request for a release into an update plan while fetching only parts of its archive. One
 * HTTP range source, opened on the candidate addresses, is handed through the steps: listing and
 * manifest, downloads, override hashes, optional selection, plan. Each step uses what the one
 * before produced, so their order is fixed. Errors travel up as text to the outer function, which
 * alone decides to log them and return nothing.
 */
#include "instance/modpack_update/preview/range_preview.hpp"

#include <chrono>
#include <utility>

#include "instance/modpack_update/plan/optional_selection.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "instance/modpack_update/workspace/listing_cache.hpp"
#include "runtime/blocking_pool.hpp"
#include "tasks/download/http_range_source.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/net/source_expansion.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

namespace asio = boost::asio;
using utils::fail;

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down: 1.9 ms gives 1.
long long elapsed_ms(Clock::time_point started) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  return elapsed < 0 ? 0 : static_cast<long long>(elapsed);
}

asio::awaitable<std::optional<modpack_update::ListingCache>> cached_listing(const RangePreviewRequest& request) {
  // The job copies the four values it needs, so it does not depend on the request staying alive
  // while it runs on the blocking pool.
  auto job = [dir = request.instance_dir, platform = request.platform, version = request.version_id,
              sha1 = request.archive_sha1] { return modpack_update::read_listing_cache(dir, platform, version, sha1); };
  // A lost job only costs the cache.
  std::optional<modpack_update::ListingCache> none;
  co_return co_await runtime::run_blocking_or(std::move(job), std::move(none));
}

void log_fall_back(const std::string& reason, Clock::time_point started) {
  OLVEX_LOG_WARN(kPreviewFetchLogTarget, "modpack preview range: failed, falling back to the full download: {} elapsed_ms={}",
                 reason, elapsed_ms(started));
}

// Only the host is returned, which keeps the path and query of the archive address out of the log.
// No pinned address, or one without a host, is reported as served from the cached listing.
std::string served_by(const tasks::download::HttpRangeSource& source) {
  const auto pinned = source.state().pinned;
  if (!pinned || !pinned->has_host() || pinned->host().empty()) return "the cached listing only";
  return pinned->host();
}

asio::awaitable<utils::Result<RangePreview, std::string>> plan_from_ranges(
    shell::AppHandle app, const RangePreviewRequest& request, const tasks::download::HttpRangeSource& source) {
  std::optional<modpack_update::ListingCache> cached = co_await cached_listing(request);
  // Holds the same four values that cached_listing looks up by; the two have to stay in step, or a
  // stored listing would not be found again.
  const ListingCacheKey key{request.instance_dir, request.platform, request.version_id, request.archive_sha1};
  auto archive = co_await remote_archive_listing(app, std::move(cached), source, key);
  if (!archive) co_return fail(std::move(archive).error());
  auto downloads = co_await list_preview_downloads(app, *archive->manifest, request.instance_dir, request.origin);
  if (!downloads) co_return fail(std::move(downloads).error());
  // Named, not a temporary in the await: the compiler destroys such a temporary twice.
  sources::SourceTarget release{request.version_id, request.label};
  auto target = co_await hash_preview_overrides(std::move(downloads).value(), archive->listing, source,
                                                request.instance_dir, request.version_name, request.baseline,
                                                std::move(release));
  if (!target) co_return fail(std::move(target).error());
  // Has to come before the planning call, which moves the target away. The selection is kept
  // because it is part of the result.
  OptionalSelection selection =
      modpack_update::optional_selection(*target, request.instance_dir, request.baseline.files, request.optional_choice);
  auto plan = co_await preview_update_plan(std::move(target).value(), request.instance_dir, request.baseline,
                                           archive->listing, source);
  if (!plan) co_return fail(std::move(plan).error());
  co_return RangePreview{std::move(plan).value(), std::move(selection)};
}

}  // namespace

// The request is owned by this frame, as is the source, so plan_from_ranges can take both by
// reference across its awaits.
asio::awaitable<std::optional<RangePreview>> range_preview(shell::AppHandle app, RangePreviewRequest request) {
  const Clock::time_point started = Clock::now();
  // An address that does not parse falls back here, before a source is opened.
  auto location = sources::parse_remote_url(request.archive_url);
  if (!location) {
    log_fall_back(location.error().message, started);
    co_return std::nullopt;
  }
  const tasks::net::SourcePriority priority = tasks::net::get_source_priority(app);
  tasks::download::HttpRangeSource source(tasks::net::expand_download_sources(**location, priority),
                                          app.state<tasks::net::HttpClient>());
  auto preview = co_await plan_from_ranges(app, request, source);
  if (!preview) {
    log_fall_back(preview.error(), started);
    co_return std::nullopt;
  }
  // Asked after planning, when the range reads are over and the source's pinned address is the one
  // they left.
  OLVEX_LOG_INFO(kPreviewFetchLogTarget, "modpack preview range: served by {}", served_by(source));
  OLVEX_LOG_INFO(kPreviewFetchLogTarget, "modpack preview range: planned version={} plan_hash={} elapsed_ms={}",
                 request.version_id, preview->plan.plan.plan_hash, elapsed_ms(started));
  co_return std::move(preview).value();
}

}  // namespace olvex::instance::modpack_update
