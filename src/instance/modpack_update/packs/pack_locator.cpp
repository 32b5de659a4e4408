/*
 * Keeps a locator's answer current: one path widens or replaces it when new SHA-1s are wanted,
 * another refreshes it after a refused read. Both take the locator's lock, ask the source through
 * a common helper, and store the answer and raise the generation only on success. Readers take a
 * snapshot and hand its generation back when they ask for a renewal.
 */
#include "instance/modpack_update/packs/pack_locator.hpp"

#include <algorithm>
#include <chrono>

#include "instance/models/instance_error.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::packs {

using utils::OlvexError;

std::string remote_stale_error(const PackSourceError& error) {
  if (const auto* failed = std::get_if<PackSourceError::Failed>(&error.value)) return failed->text;
  if (const auto* conflict = std::get_if<PackSourceError::Conflict>(&error.value)) {
    if (conflict->code == "NOT_LATEST") return std::string(code_text(InstanceError::ModpackUpdateStale));
  }
  return std::string(code_text(InstanceError::ModpackUpdatePackUnavailable));
}

// Answer and generation are copied under one lock, so they belong together. The shared pointer
// keeps this answer alive after a later request replaces it.
boost::asio::awaitable<std::optional<std::pair<std::shared_ptr<const Located>, std::uint64_t>>>
PackLocator::snapshot() {
  auto guard = co_await state_.lock();
  if (!guard->located) co_return std::nullopt;
  co_return std::make_pair(guard->located, guard->generation);
}

boost::asio::awaitable<utils::Result<std::shared_ptr<const Located>, OlvexError>> locate_pack_set(
    PackSource& source, std::int64_t version_id, std::vector<std::string> sha1s) {
  if (sha1s.empty()) co_return std::make_shared<const Located>();
  auto located = co_await source.locate(version_id, std::move(sha1s));
  if (!located) co_return utils::fail(OlvexError(remote_stale_error(located.error())));
  co_return std::make_shared<const Located>(std::move(located).value());
}

boost::asio::awaitable<utils::Result<void, OlvexError>> pack_locate_request(PackLocator& locator,
                                                                          std::vector<std::string> sha1s) {
  // Sorting and removing duplicates keeps the stored set fit for the binary search below.
  std::sort(sha1s.begin(), sha1s.end());
  sha1s.erase(std::unique(sha1s.begin(), sha1s.end()), sha1s.end());
  auto guard = co_await locator.state().lock();
  // Tests the SHA-1s asked for, not those found, so one the service left out of its answer still
  // counts as covered.
  const auto covered = [&] {
    return std::all_of(sha1s.begin(), sha1s.end(), [&](const std::string& sha1) {
      return std::binary_search(guard->located_sha1s.begin(), guard->located_sha1s.end(), sha1);
    });
  };
  // With a, b and c stored, a request for b ends here; one for b and d asks for just those two,
  // and a and c are no longer covered.
  if (guard->located && covered()) co_return utils::ok;
  const auto started = std::chrono::steady_clock::now();
  // The list is passed as a copy because it is stored as the new set afterwards.
  auto located = co_await locate_pack_set(locator.source(), locator.version_id(), sha1s);
  if (!located) co_return utils::fail(std::move(located).error());
  guard->located = std::move(located).value();
  const std::size_t count = sha1s.size();
  guard->located_sha1s = std::move(sha1s);
  ++guard->generation;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  OLVEX_LOG_INFO(kPacksLogTarget, "modpack pack locate request: version={}, sha1s={}, elapsed_ms={}",
                 locator.version_id(), count, elapsed);
  co_return utils::ok;
}

boost::asio::awaitable<utils::Result<void, OlvexError>> renew_pack_location(PackLocator& locator, std::uint64_t generation) {
  auto guard = co_await locator.state().lock();
  // If two reads fail on generation 4, the first renews and makes it 5; the second then sees 5 and
  // returns without a request, ready to use the new answer.
  if (guard->generation != generation) co_return utils::ok;
  auto located = co_await locate_pack_set(locator.source(), locator.version_id(), guard->located_sha1s);
  if (!located) co_return utils::fail(std::move(located).error());
  guard->located = std::move(located).value();
  ++guard->generation;
  co_return utils::ok;
}

}  // namespace olvex::instance::modpack_update::packs
