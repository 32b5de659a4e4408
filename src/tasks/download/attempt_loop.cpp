#include "tasks/download/attempt_loop.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "tasks/net/signed_address.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::tasks::download {

std::uint64_t attempt_limit(const net::DownloadRetryPolicy& policy, std::size_t candidates) noexcept {
  const std::uint64_t base = policy.is_resumable() ? std::max<std::uint64_t>(policy.max_attempts, 1) : 8;
  return std::max<std::uint64_t>(base, candidates);
}

runtime::Duration attempt_pause(std::uint64_t n) noexcept {
  return std::chrono::seconds(std::uint64_t{1} << std::min<std::uint64_t>(n, 3));
}

boost::asio::awaitable<utils::Result<void, std::string>> download_attempt_loop(std::vector<utils::url::Url> candidates,
                                                                               std::uint64_t limit,
                                                                               AttemptOperation attempt,
                                                                               runtime::Sleeper& sleeper,
                                                                               utils::logging::Logger* logger,
                                                                               bool signed_addresses) {
  utils::logging::Logger& log = logger != nullptr ? *logger : utils::logging::Logger::global();
  const std::size_t count = candidates.size();
  if (count == 0) co_return utils::fail(std::string("no download source available"));
  std::vector<bool> dead(count, false);
  std::size_t cursor = 0;
  std::optional<std::string> last_error;
  for (std::uint64_t n = 0; n < limit; ++n) {
    std::optional<std::size_t> index;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = (cursor + k) % count;
      if (!dead[i]) {
        index = i;
        break;
      }
    }
    if (!index) break;

    utils::url::Url candidate = candidates[*index];
    auto outcome = co_await attempt(std::move(candidate));
    if (outcome) co_return utils::ok;
    DownloadAttemptError error = std::move(outcome).error();
    // The message names the addresses it failed on, a redirect's target among them.
    if (signed_addresses) error.message = net::without_address_queries(error.message);
    OLVEX_LOG_WITH(log, utils::logging::Level::Warn, kDownloadLogTarget, "Download failed (attempt {}/{} from {}, {}): {}", n + 1, limit,
                   net::shown_address(candidates[*index], signed_addresses), retry_action_name(error.action),
                   error.message);
    if (error.action == RetryAction::Abort) co_return utils::fail(std::move(error.message));
    if (error.action == RetryAction::NextSource) dead[*index] = true;
    last_error = std::move(error.message);
    cursor = *index + 1;

    const bool any_live = std::find(dead.begin(), dead.end(), false) != dead.end();
    if (any_live && error.action == RetryAction::Retry && n + 1 < limit) co_await sleeper.sleep(attempt_pause(n));
  }
  if (!last_error) co_return utils::fail(std::string("a download attempt always produces an error"));
  co_return utils::fail(std::move(*last_error));
}

}  // namespace olvex::tasks::download
