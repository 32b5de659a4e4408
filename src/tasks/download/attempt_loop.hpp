#pragma once
// The attempt loop of one download: its candidate sources are tried one attempt at a time in
// round robin (the cursor moves on only after a failure), each failure's verdict decides
// whether to pause and retry, to give the source up (NextSource: no pause, never tried again)
// or to stop (Abort). Pauses grow 1, 2, 4, then 8 seconds, and are skipped after the last
// allowed attempt, after NextSource and when every source is dead. The pause is a sleep on the
// given sleeper, so a dropped loop ends its pause and tests run in virtual time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"
#include "tasks/download/attempt_error.hpp"
#include "tasks/net/download_param.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::utils::logging {
class Logger;
}

namespace olvex::tasks::download {

using AttemptOperation = std::function<boost::asio::awaitable<AttemptResult<void>>(utils::url::Url)>;

// 8 under the standard policy, max(maxAttempts, 1) under the resumable one; never fewer than
// there are candidates, so each gets an attempt when all of them fail with Retry.
std::uint64_t attempt_limit(const net::DownloadRetryPolicy& policy, std::size_t candidates) noexcept;

// The pause after the attempt numbered n (from 0): 2^min(n, 3) seconds.
runtime::Duration attempt_pause(std::uint64_t n) noexcept;

// Success, or the message of the Abort failure or of the last failure. One warning line per
// failed attempt: "Download failed (attempt {n}/{limit} from {url}, {action}): {message}".
// An empty candidate list fails with "no download source available" without an attempt.
// The lines go to `logger`, or to the process-wide logger when it is null. With
// `signed_addresses` the lines and the messages show every address without its query.
boost::asio::awaitable<utils::Result<void, std::string>> download_attempt_loop(std::vector<utils::url::Url> candidates,
                                                                               std::uint64_t limit,
                                                                               AttemptOperation attempt,
                                                                               runtime::Sleeper& sleeper,
                                                                               utils::logging::Logger* logger = nullptr,
                                                                               bool signed_addresses = false);

}  // namespace olvex::tasks::download
