#pragma once
// Running a commit's fetch work: single files up to the host's download concurrency (at least
// one) and up to eight batches at once, counted apart; progress after every item that ends
// well; the first failure kept, nothing started after it, the running items still awaited;
// a stop of the job ends the loop with "MODPACK_INSTALL_INTERRUPTED" once the running items
// were told to stop and have ended. Each single runs on a strand of its own, so the host's
// `download_blob` (the one host call a single makes) is called from several threads at once;
// the batches run as coroutines of the calling task, and the loop calls the host from that
// task only.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "instance/modpack_update/apply/fetch_work.hpp"
#include "instance/modpack_update/job_progress.hpp"

namespace olvex::instance::modpack_update::apply {

inline constexpr std::size_t kMaxRunningBatches = 8;

using FetchItemRunner = std::function<boost::asio::awaitable<Done>(const WorkItem&)>;

struct FetchLoopOutcome {
  Done result;
  // Ended by a stop of the job ("MODPACK_INSTALL_INTERRUPTED").
  bool stopped = false;
  std::uint32_t concurrency = 1;
  std::chrono::steady_clock::time_point started;
  // The single items that ended well, and when the last of them ended (since `started`).
  std::uint64_t single_files = 0;
  std::uint64_t single_bytes = 0;
  std::optional<std::chrono::steady_clock::duration> last_single;
};

// `progress` holds the counts before the loop (files already staged count as done); it is
// reported as "fetching" at the start and after every item that ended well.
boost::asio::awaitable<FetchLoopOutcome> run_fetch_loop(ApplyHost& host, FetchWork work, JobProgress& progress,
                                                        FetchItemRunner run);

}  // namespace olvex::instance::modpack_update::apply
