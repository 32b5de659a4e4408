/*
 * Puts a status check before each read of the wrapped stream and the byte count after it. Both go
 * through the handle's write lock, which is released in between, so a stop, resume or cancel can
 * come in during a read.
 */
#include "tasks/streams/progress_stream.hpp"

#include <utility>

namespace olvex::tasks {
namespace {

class ProgressStream final : public ChunkStream {
 public:
  ProgressStream(std::unique_ptr<ChunkStream> inner, SharedTaskHandle handle)
      : inner_(std::move(inner)), handle_(std::move(handle)) {}

  boost::asio::awaitable<std::optional<ChunkItem>> next() override {
    for (;;) {
      std::shared_ptr<ResumeSignal> parked;
      const PTaskStatus status = handle_->write([&](PTaskHandle& h) {
        if (h.desc.status == PTaskStatus::Stopped) {
          // Stored under the lock that resume takes too, so a resume cannot slip in unseen.
          if (h.resume_waiter) h.resume_waiter->fire();
          // Each park gets a fresh signal; the local copy stays valid when resume or cancel moves
          // the handle's pointer out.
          h.resume_waiter = std::make_shared<ResumeSignal>();
          parked = h.resume_waiter;
        }
        return h.desc.status;
      });
      if (status == PTaskStatus::Stopped) {
        co_await parked->wait();
        // Waking says nothing about why, so the status is read again: InProgress reads on, Stopped
        // parks anew, Cancelled ends.
        continue;
      }
      if (status != PTaskStatus::InProgress) co_return std::nullopt;

      std::optional<ChunkItem> item = co_await inner_->next();
      if (!item) co_return std::nullopt;
      handle_->write([&](PTaskHandle& h) {
        // The status may have changed during the read. An error item adds no bytes but is still
        // passed on.
        if (h.desc.status == PTaskStatus::InProgress && item->has_value()) {
          h.desc.current += static_cast<std::int64_t>(item->value().size());
        }
        if (h.ticker.poll()) {
          h.save_progress();
          h.report_progress(h.desc.current);
        }
      });
      co_return item;
    }
  }

 private:
  std::unique_ptr<ChunkStream> inner_;
  SharedTaskHandle handle_;
};

}  // namespace

std::unique_ptr<ChunkStream> stream_progress_reporter(std::unique_ptr<ChunkStream> inner, SharedTaskHandle handle) {
  return std::make_unique<ProgressStream>(std::move(inner), std::move(handle));
}

}  // namespace olvex::tasks
