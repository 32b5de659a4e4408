#pragma once
// DownloadRunner: how the task system turns a download task into its run. The download engine
// implements it (its attempt loop over the download's sources); the task system only queues
// the operation, starts it under a download permit and records a failure on the task.
//
// What the task system relies on, for every operation a runner gives:
// - Building it starts nothing and cannot fail; the operation does its work when awaited.
// - It marks its task started, counts its bytes through stream_progress_reporter and marks the
//   task completed on success, all through the shared handle it returns. A failure is answered
//   as one error text; the caller records it on the task.
// - It watches the task's status: a task that is Cancelled before the operation starts does
//   nothing; one that is cancelled while it runs ends the transfer, and whenever the operation
//   ends while its task is Cancelled (returning, or dropped because its runtime task was
//   aborted) the partial file at the destination is removed, so no truncated file stays under
//   the final name.
// - Every copy of the speed limiter shares one budget.
// - A finished file may take its final name before its bytes are on disk; sync_finished_files
//   makes every file finished so far durable, and the task system awaits it before it announces
//   a group Completed.
// - defer_download_task gives the same handle and operation, the operation made only when it is
//   asked for: a queued download then holds its arguments instead of coroutine frames.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "runtime/speed_limiter.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

using DownloadOperation = boost::asio::awaitable<utils::Result<void, std::string>>;

struct PreparedDownload {
  SharedTaskHandle handle;
  DownloadOperation operation;
};

struct DeferredDownload {
  SharedTaskHandle handle;
  // Makes the operation; called at most once.
  std::function<DownloadOperation()> operation;
};

class DownloadRunner {
 public:
  virtual ~DownloadRunner() = default;
  virtual PreparedDownload run_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter> limiter) = 0;
  // By default the operation is made at once and kept until it is asked for.
  virtual DeferredDownload defer_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter> limiter) {
    PreparedDownload prepared = run_download_task(std::move(task), std::move(limiter));
    auto operation = std::make_shared<DownloadOperation>(std::move(prepared.operation));
    return DeferredDownload{std::move(prepared.handle), [operation] { return std::move(*operation); }};
  }
  // Answers the failure's text when the files could not be made durable.
  virtual boost::asio::awaitable<utils::Result<void, std::string>> sync_finished_files() { co_return utils::ok; }
};

}  // namespace olvex::tasks
