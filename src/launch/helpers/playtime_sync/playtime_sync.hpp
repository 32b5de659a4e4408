#pragma once
// Reporting play time to the community platform: the play-time task queues the seconds it
// records (queue_playtime_seconds), and syncs send the queued events of the signed-in platform
// account one at a time, removing each once the platform has taken it. A sync runs after every
// queueing, at start-up and every 600 s (playtime_sync_background_task), and before a claim.
// Two syncs never run at once.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

inline constexpr std::string_view kPlaytimeReportPath = "/api/launcher/playtime";
inline constexpr std::uint64_t kPlaytimeSyncPeriodSeconds = 600;

// The stored platform account's "subject", none when no account is stored; the poison text
// when the account store's lock is poisoned.
utils::Result<std::optional<std::string>, utils::OlvexError> current_vkelm_subject(const shell::AppHandle& app);

// Queues the seconds (at least 1) as events of the signed-in account and syncs. Answers whether
// the seconds count as handled: true once they are in the file (whatever the sync did), and when
// no platform account is stored (the seconds are dropped); false when they must be offered
// again.
boost::asio::awaitable<bool> queue_playtime_seconds(shell::AppHandle app, std::string instance_id,
                                                    std::optional<std::string> instance_name, std::uint64_t seconds);

// Sends the current account's queued events in file order, stopping at the first one the
// platform does not take (it and the rest stay queued). Without a session nothing is sent.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> sync_playtime_queue(shell::AppHandle app);

// Syncs at once and then every 600 s (on the launch clock and sleeper), for the whole run.
boost::asio::awaitable<void> playtime_sync_background_task(shell::AppHandle app);

}  // namespace olvex::launch
