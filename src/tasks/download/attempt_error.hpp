#pragma once
// DownloadAttemptError: the failure of one download attempt together with its verdict for the
// attempt loop. Only the message leaves the download engine; the action and the progress
// reset are used up by the loop.

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::tasks::download {

enum class RetryAction : std::uint8_t {
  Retry = 0,       // try again after a pause
  NextSource = 1,  // give this source up and go on at once
  Abort = 2,       // end the download with this failure
};

// "Retry", "NextSource", "Abort": the names the warning line shows.
std::string_view retry_action_name(RetryAction action) noexcept;

struct DownloadAttemptError {
  std::string message;
  // The bytes counted so far no longer count: the next attempt starts from byte 0.
  bool reset_progress = false;
  RetryAction action = RetryAction::Retry;

  friend bool operator==(const DownloadAttemptError&, const DownloadAttemptError&) = default;
};

inline std::string olvex_message(const DownloadAttemptError& error) { return error.message; }

template <class T>
using AttemptResult = utils::Result<T, DownloadAttemptError>;

// The log target of the download engine.
inline constexpr std::string_view kDownloadLogTarget = "app_lib::tasks::download";

}  // namespace olvex::tasks::download
