/*
 * Reads a planned group in one of two ways. A group of several entries goes through one merged
 * fetch and a split on the blocking pool, and drops to entry-by-entry reads when the merged
 * attempt reports a fallback. A group of one goes straight to the single-entry path. Both paths
 * take a fresh snapshot from the shared locator each round and renew the location when the source
 * is unavailable. Cleanup is layered: the round functions drop their download after a final fetch
 * failure, and the outer functions remove what else a failure leaves.
 */
#include "instance/modpack_update/packs/pack_reads.hpp"

#include <chrono>
#include <system_error>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/packs/pack_extraction.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::packs {

using utils::OlvexError;
using namespace std::chrono_literals;

namespace {

// Counts the retries, not the attempts: rounds 0 and 1 may relocate, round 2 is the last, so a
// read makes at most three fetches.
constexpr int kRelocations = 2;

OlvexError remote_invalid() { return OlvexError(InstanceError::ModpackUpdateRemoteInvalid); }

runtime::Duration round_pause(int round) { return round == 1 ? runtime::Duration(500ms) : runtime::Duration(1s); }

// The error_code overload does not throw on a filesystem error, so a failed cleanup cannot replace
// the error being reported. A file that is already gone is fine.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The result points into `located.packs`, so the snapshot must stay alive while it is used; null
// means the id is not listed.
const PackLocation* find_pack(const Located& located, std::int64_t id) {
  for (const PackLocation& pack : located.packs) {
    if (pack.id == id) return &pack;
  }
  return nullptr;
}

// Takes its arguments by value and moves them into the job, which then owns what it uses on the
// pool thread. The piece is removed there whether or not the extraction succeeds.
boost::asio::awaitable<utils::Result<void, OlvexError>> extract_on_pool(std::filesystem::path piece, EntryLocation entry,
                                                                       std::string sha1, std::filesystem::path target) {
  auto job = [piece = std::move(piece), entry, sha1 = std::move(sha1), target = std::move(target)] {
    auto extracted = extract_pack_entry(piece, entry, sha1, target);
    remove_quietly(piece);
    return extracted;
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

// Holds references across suspensions, so the caller must keep `sha1` and `target` alive until it
// finishes; fetch_pack_entry does so with its own by-value parameters.
boost::asio::awaitable<utils::Result<void, OlvexError>> read_entry_rounds(PackLocator& locator, const std::string& sha1,
                                                                         const std::filesystem::path& target) {
  const std::filesystem::path piece = pack_sibling_path(target);
  for (int round = 0;; ++round) {
    auto snapshot = co_await locator.snapshot();
    if (!snapshot) co_return utils::fail(remote_invalid());
    const auto& [located, generation] = *snapshot;
    // Looked up again in each round, since a renewed location may list the entry under another
    // pack or offset.
    auto found = located->entries.find(sha1);
    if (found == located->entries.end()) co_return utils::fail(remote_invalid());
    const EntryLocation entry = found->second;
    const PackLocation* pack = find_pack(*located, entry.pack);
    if (pack == nullptr) co_return utils::fail(remote_invalid());
    auto fetched = co_await locator.source().fetch(*pack, entry.data_offset, entry.compressed_size, piece);
    if (fetched) {
      // Counted before extraction, so a download whose extraction then fails still shows in the
      // counters. That failure is returned as it is, without another round.
      locator.requests.fetch_add(1);
      locator.bytes.fetch_add(entry.compressed_size);
      co_return co_await extract_on_pool(piece, entry, sha1, target);
    }
    if (fetched.error().unavailable() && round < kRelocations) {
      co_await locator.source().sleeper().sleep(round_pause(round + 1));
      // Passes the generation of the snapshot this round used, which names the answer that turned
      // out to be out of date.
      auto relocated = co_await renew_pack_location(locator, generation);
      if (!relocated) co_return utils::fail(std::move(relocated).error());
      continue;
    }
    remove_quietly(piece);
    co_return utils::fail(OlvexError(remote_stale_error(fetched.error())));
  }
}

// The merged read and its split; a failure of either that the fallback may mend comes back
// as `fallback`, one that ends the group as the error.
struct MergedOutcome {
  std::optional<std::string> fallback;
};

boost::asio::awaitable<utils::Result<MergedOutcome, OlvexError>> read_merged(PackLocator& locator,
                                                                            const PackReadGroup& group) {
  const std::vector<PlannedEntry>& entries = group.entries;
  const std::filesystem::path merged = pack_merged_path(entries.front().target.target);
  const std::uint64_t first = entries.front().location.data_offset;
  // Runs from the first entry's start to the last one's end, skipped bytes included: entries at
  // 1,000 (200 bytes) and 1,500 (300 bytes) give 1,800 - 1,000 = 800.
  const std::uint64_t length = entries.back().location.data_offset + entries.back().location.compressed_size - first;
  std::uint64_t generation = group.generation;
  for (int round = 0;; ++round) {
    auto snapshot = co_await locator.snapshot();
    if (!snapshot) co_return utils::fail(remote_invalid());
    // Round 0 keeps the generation the group was planned from, even if the snapshot is already
    // newer; later rounds follow the snapshot.
    if (round > 0) generation = snapshot->second;
    const PackLocation* pack = find_pack(*snapshot->first, entries.front().location.pack);
    if (pack == nullptr) co_return utils::fail(remote_invalid());
    auto fetched = co_await locator.source().fetch(*pack, first, length, merged);
    if (fetched) {
      locator.requests.fetch_add(1);
      locator.bytes.fetch_add(length);
      locator.merged_batches.fetch_add(1);
      // Copies the entries instead of moving them, because the caller still needs the group for
      // the fallback and for cleanup.
      auto job = [entries, merged, first] { return split_merged_read(entries, merged, first); };
      auto split = co_await runtime::spawn_blocking(std::move(job));
      // Two layers can fail. The outer result is the pool job itself and ends the group; the inner
      // one is the split's own verdict and leads to the fallback.
      if (!split) {
        remove_quietly(merged);
        co_return utils::fail(OlvexError(olvex_message(split.error())));
      }
      if (!*split) co_return MergedOutcome{split->error().message};
      co_return MergedOutcome{};
    }
    if (fetched.error().unavailable() && round < kRelocations) {
      co_await locator.source().sleeper().sleep(round_pause(round + 1));
      auto relocated = co_await renew_pack_location(locator, generation);
      if (!relocated) co_return utils::fail(std::move(relocated).error());
      continue;
    }
    remove_quietly(merged);
    // A fetch that is still unavailable in round 2, or fails in another way, becomes a fallback
    // reason rather than an error. A missing pack or a failed renewal above ends the group
    // instead.
    co_return MergedOutcome{remote_stale_error(fetched.error())};
  }
}

}  // namespace

// On failure whatever stands at `target` is deleted, so the path must not hold a file worth
// keeping.
boost::asio::awaitable<utils::Result<void, OlvexError>> fetch_pack_entry(PackLocator& locator, std::string sha1,
                                                                      std::filesystem::path target) {
  auto read = co_await read_entry_rounds(locator, sha1, target);
  if (!read) {
    remove_quietly(pack_sibling_path(target));
    remove_quietly(target);
  }
  co_return read;
}

// Reads the entries in sequence, each with its own rounds, and stops at the first failure. Targets
// finished before that stay in place here; fetch_pack_batch removes them. `entries` is borrowed
// and must outlive the call.
boost::asio::awaitable<utils::Result<void, OlvexError>> locate_packs_task(PackLocator& locator,
                                                                               const std::vector<PlannedEntry>& entries,
                                                                               std::string failure) {
  OLVEX_LOG_WARN(kPacksLogTarget, "merged read of {} pack entries failed ({}); reading them one by one",
                 entries.size(), failure);
  for (const PlannedEntry& entry : entries) {
    auto read = co_await fetch_pack_entry(locator, entry.target.sha1, entry.target.target);
    if (!read) co_return read;
  }
  co_return utils::ok;
}

boost::asio::awaitable<utils::Result<void, OlvexError>> fetch_pack_batch(PackLocator& locator, PackReadGroup group) {
  if (group.entries.empty()) co_return utils::ok;
  // With nothing to merge, the single-entry path does the read and its own cleanup.
  if (group.entries.size() == 1) {
    co_return co_await fetch_pack_entry(locator, group.entries.front().target.sha1, group.entries.front().target.target);
  }
  auto merged = co_await read_merged(locator, group);
  utils::Result<void, OlvexError> outcome = utils::ok;
  // Three outcomes: an error ends the group, a fallback reason starts the single reads, and
  // neither means the split already filled the targets.
  if (!merged) {
    outcome = utils::fail(std::move(merged).error());
  } else if (merged->fallback) {
    outcome = co_await locate_packs_task(locator, group.entries, std::move(*merged->fallback));
  }
  if (!outcome) {
    // Targets of entries extracted before the failure go too: the group is read whole or not at all.
    remove_quietly(pack_merged_path(group.entries.front().target.target));
    for (const PlannedEntry& entry : group.entries) {
      remove_quietly(pack_sibling_path(entry.target.target));
      remove_quietly(entry.target.target);
    }
  }
  co_return outcome;
}

}  // namespace olvex::instance::modpack_update::packs
