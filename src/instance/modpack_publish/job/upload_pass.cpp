#include "instance/modpack_publish/job/upload_pass.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "instance/modpack_update/campus/stage_task_closing.hpp"
#include "runtime/single_waiter.hpp"
#include "runtime/timeout.hpp"

namespace olvex::instance::modpack_publish::job {

namespace asio = boost::asio;

namespace {

// Part uploads that ended and that the pass has not looked at yet, and the wake-up of the pass.
struct PassEvents {
  runtime::SingleWaiter waiter;
  // Under waiter.mutex().
  std::deque<std::pair<std::uint32_t, PartOutcome>> finished;
};

// The uploads in flight, each with the signal that cancels it. Whichever way the pass goes, the
// uploads it leaves behind are cancelled.
struct InFlight {
  std::map<std::uint32_t, std::shared_ptr<asio::cancellation_signal>> uploads;

  InFlight() = default;
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight() { cancel_all(); }
  void cancel_all() {
    for (auto& [part, signal] : uploads) signal->emit(asio::cancellation_type::terminal);
  }
};

// The batch signed ahead of the parts that will need it, at most one at a time; cancelled with
// the pass like the uploads.
struct SigningAhead {
  std::shared_ptr<asio::cancellation_signal> signal;
  std::shared_ptr<std::atomic<bool>> running;

  SigningAhead() = default;
  SigningAhead(const SigningAhead&) = delete;
  SigningAhead& operator=(const SigningAhead&) = delete;
  ~SigningAhead() { cancel(); }
  bool busy() const { return running && running->load(); }
  void cancel() {
    if (busy()) signal->emit(asio::cancellation_type::terminal);
  }
};

// The first of the next `limit` parts of the queue (those that start as the parts in flight
// end) without a fresh signature.
std::optional<std::uint32_t> next_unsigned_part(PartUploadShared& shared, const std::deque<std::uint32_t>& queue,
                                                std::uint64_t limit, runtime::TimePoint now) {
  for (std::size_t i = 0; i < queue.size() && i < limit; ++i) {
    if (!part_signature_fresh(shared, queue[i], now)) return queue[i];
  }
  return std::nullopt;
}

std::string failure_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(kPartUploadFailed);
  }
}

void report_pass_progress(const tasks::SharedTaskHandle& task, std::uint64_t current) {
  if (!task) return;
  task->write([current](tasks::PTaskHandle& handle) {
    if (handle.desc.status != tasks::PTaskStatus::InProgress) return;
    handle.desc.current = static_cast<std::int64_t>(current);
    handle.report_progress(static_cast<std::int64_t>(current));
  });
}

}  // namespace

asio::awaitable<PartOutcome> run_upload_pass(UploadJob& job, const record::RecordedUpload& upload,
                                             std::uint64_t pack_size, std::deque<std::uint32_t> queue,
                                             std::uint64_t concurrency, std::shared_ptr<UploadProgress> progress) {
  std::uint64_t limit = concurrency;
  if (job.starting_concurrency) limit = *std::exchange(job.starting_concurrency, std::nullopt);
  limit = std::clamp<std::uint64_t>(limit, 1, kMostUploadConcurrency);

  const auto executor = co_await asio::this_coro::executor;
  auto shared = std::make_shared<PartUploadShared>();
  // The parts in flight and the one read ahead.
  shared->buffers = make_part_buffer_pool(static_cast<std::size_t>(limit) + 1);
  shared->remaining.insert(queue.begin(), queue.end());
  auto events = std::make_shared<PassEvents>();
  const auto job_copy = std::make_shared<const UploadJob>(job);
  runtime::Sleeper& tick_sleeper = job.tick_sleeper != nullptr ? *job.tick_sleeper : *job.sleeper;

  InFlight in_flight;
  SigningAhead signing_ahead;
  std::shared_ptr<PartReadAhead> ahead;
  std::optional<PartOutcome> ending;
  runtime::TimePoint next_tick = job.clock->now();
  for (;;) {
    const bool stopped = job.group_stopped && job.group_stopped();
    if (stopped || queue.empty()) drop_idle_part_buffers(*shared->buffers);
    while (!ending && !stopped && in_flight.uploads.size() < limit && !queue.empty()) {
      const std::uint32_t part = queue.front();
      queue.pop_front();
      auto signal = std::make_shared<asio::cancellation_signal>();
      in_flight.uploads.emplace(part, signal);
      auto on_end = [events, part, signal](std::exception_ptr error, PartOutcome outcome) {
        if (error) outcome = PartOutcome::failed(failure_of(error));
        {
          std::lock_guard lock(events->waiter.mutex());
          events->finished.emplace_back(part, std::move(outcome));
        }
        events->waiter.wake();
      };
      std::shared_ptr<PartReadAhead> bytes;
      if (ahead && read_ahead_part(*ahead) == part) bytes = std::exchange(ahead, nullptr);
      asio::co_spawn(executor,
                     upload_pack_part(part, part_length(upload, pack_size, part), upload, shared, progress, job_copy,
                                      std::move(bytes)),
                     asio::bind_cancellation_slot(signal->slot(), std::move(on_end)));
    }
    // The next part's read runs while the parts in flight are sent: one buffer more
    // than the limit, and the part starts sending as soon as a place frees.
    if (!ending && !stopped && !queue.empty() && in_flight.uploads.size() >= limit &&
        (!ahead || read_ahead_part(*ahead) != queue.front())) {
      const std::uint32_t next = queue.front();
      ahead = read_part_ahead(executor, next, part_length(upload, pack_size, next), upload, *job_copy, *shared);
    }
    // The batch the next parts need is signed while the parts before them are sent, so that a
    // place freed does not wait for the signing round trip.
    if (!ending && !stopped && !signing_ahead.busy() && may_sign_ahead(*shared)) {
      if (auto next = next_unsigned_part(*shared, queue, limit, job.clock->now())) {
        signing_ahead.signal = std::make_shared<asio::cancellation_signal>();
        signing_ahead.running = std::make_shared<std::atomic<bool>>(true);
        // The signal lives until the signing ends, as an upload's does: its slot is the signing's.
        // A signing that threw (only a cancellation can) signs nothing ahead again in this pass.
        auto on_end = [running = signing_ahead.running, signal = signing_ahead.signal,
                       shared](std::exception_ptr error) {
          if (error) shared->signing_refused.store(true, std::memory_order_relaxed);
          *running = false;
        };
        asio::co_spawn(executor, sign_part_ahead(*next, upload, shared, job_copy),
                       asio::bind_cancellation_slot(signing_ahead.signal->slot(), std::move(on_end)));
      }
    }
    if (ending) {
      ahead.reset();
      signing_ahead.cancel();
    }
    if (ending && in_flight.uploads.empty()) co_return std::move(*ending);
    if (!ending && in_flight.uploads.empty() && queue.empty()) {
      modpack_update::complete_task_stream(job.upload_task);
      co_return PartOutcome::done();
    }

    const runtime::TimePoint now = job.clock->now();
    if (!ending && now >= next_tick) {
      report_pass_progress(job.upload_task, progress->current());
      next_tick = now + kProgressTick;
    } else {
      auto any_ended = [events] { return !events->finished.empty(); };
      auto wait = events->waiter.wait_unless(std::move(any_ended));
      if (ending) {
        co_await std::move(wait);
      } else {
        (void)co_await runtime::with_timeout(std::move(wait), next_tick - now, tick_sleeper);
      }
    }

    std::deque<std::pair<std::uint32_t, PartOutcome>> finished;
    {
      std::lock_guard lock(events->waiter.mutex());
      finished.swap(events->finished);
    }
    for (auto& [part, outcome] : finished) {
      in_flight.uploads.erase(part);
      // After the end the others only unwind.
      if (ending) continue;
      if (outcome.kind == PartOutcome::Kind::Done) {
        forget_part_signature(*shared, part);
        std::lock_guard lock(shared->remaining_mutex);
        shared->remaining.erase(part);
        continue;
      }
      ending = std::move(outcome);
      in_flight.cancel_all();
    }
  }
}

}  // namespace olvex::instance::modpack_publish::job
