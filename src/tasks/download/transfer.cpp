#include "tasks/download/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/defer.hpp>
#include <boost/asio/this_coro.hpp>

#include "runtime/blocking_pool.hpp"
#include "tasks/download/body_writer.hpp"
#include "tasks/download/content_range.hpp"
#include "tasks/download/part_validator.hpp"
#include "tasks/download/transfer_verdict.hpp"
#include "tasks/net/http_error.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "tasks/net/signed_address.hpp"
#include "tasks/streams/progress_stream.hpp"
#include "utils/logging/format.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::tasks::download {
namespace {

namespace asio = boost::asio;
using utils::logging::format;

// A response body as the counting stream reads it: a body error becomes an I/O error whose
// text is the engine's description of the client error.
class ResponseChunks final : public ChunkStream {
 public:
  explicit ResponseChunks(net::Response response) : response_(std::move(response)) {}

  asio::awaitable<std::optional<ChunkItem>> next() override {
    if (done_) co_return std::nullopt;
    auto chunk = co_await response_.next_chunk();
    if (!chunk) {
      done_ = true;
      co_return ChunkItem(
          utils::fail(utils::IoError::custom(utils::IoErrorKind::Other, net::describe_http_error(chunk.error()))));
    }
    if (!*chunk) {
      done_ = true;
      co_return std::nullopt;
    }
    co_return ChunkItem(std::move(**chunk));
  }

 private:
  net::Response response_;
  bool done_ = false;
};

PTaskStatus status_of(const SharedTaskHandle& record) { return record->status(); }

std::int64_t current_of(const SharedTaskHandle& record) {
  return record->read([](const PTaskHandle& h) { return h.desc.current; });
}

std::optional<std::uint64_t> partial_size(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// Removing a partial file that is not there is no failure: there is nothing left to remove.
utils::Result<void, utils::IoError> remove_partial(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return utils::ok;
  return utils::fail(utils::IoError::last_os_error());
}

// Whenever the attempt ends while its task is cancelled, also when it is dropped half-way, the
// partial file goes: a cancelled download leaves nothing behind.
// It refers to the attempt's own record and paths, which outlive it in the attempt's frame.
class CancelledCleanup {
 public:
  CancelledCleanup(const SharedTaskHandle& record, const utils::PathText& destination, const utils::PathText& part)
      : record_(record), destination_(destination), part_(part) {}
  ~CancelledCleanup() {
    if (record_ && record_->status() == PTaskStatus::Cancelled) {
      ::unlink(part_.native().c_str());
      remove_part_validator(destination_);
    }
  }
  CancelledCleanup(const CancelledCleanup&) = delete;
  CancelledCleanup& operator=(const CancelledCleanup&) = delete;

 private:
  const SharedTaskHandle& record_;
  const utils::PathText& destination_;
  const utils::PathText& part_;
};

DownloadAttemptError io_failure(const utils::IoError& error) {
  return DownloadAttemptError{error.to_string(), false, RetryAction::Retry};
}

std::string shown(const TransferInput& in) { return net::shown_address(in.source, in.param->signed_address); }

struct Start {
  // Whether a partial file (and its validator) was looked for.
  bool looked = false;
  std::int64_t offset = 0;
  // The validator of the partial file's version, sent as If-Range.
  std::optional<std::string> if_range;
};

// Where this attempt starts writing: the bytes the record counts, as far as the partial file
// still holds them, and only when something will tell another version of the file from the
// one on disk: its validator, or else the download's SHA-1.
asio::awaitable<Start> start_offset(const SharedTaskHandle& record, const utils::PathText& destination,
                                    const utils::PathText& part, bool has_sha1) {
  const std::int64_t current = current_of(record);
  if (current < 1) co_return Start{};
  const Start none{true, 0, std::nullopt};
  auto job = [destination, part] {
    std::pair<std::optional<std::uint64_t>, std::optional<std::string>> found;
    found.first = partial_size(part.native());
    if (found.first && *found.first > 0) found.second = read_part_validator(destination);
    return found;
  };
  auto looked = co_await runtime::spawn_blocking(std::move(job));
  if (!looked || !looked->first || *looked->first == 0) co_return none;
  if (!looked->second && !has_sha1) co_return none;
  const std::uint64_t on_disk = *looked->first;
  Start start = none;
  start.offset = on_disk < static_cast<std::uint64_t>(current) ? static_cast<std::int64_t>(on_disk) : current;
  start.if_range = std::move(looked->second);
  co_return start;
}

// A resumed answer whose Content-Range gives a total other than the length an earlier attempt
// learnt belongs to another version of the file: appending it would splice two files together.
bool file_changed(const net::Headers& headers, const SharedTaskHandle& record) {
  const auto value = headers.get("Content-Range");
  const auto range = value ? parse_content_range(*value) : std::nullopt;
  if (!range) return false;
  const std::int64_t known = record->read([](const PTaskHandle& h) { return h.desc.total; });
  return known >= 1 && range->total != static_cast<std::uint64_t>(known);
}

// The task's descriptor file opened while the request is out, so that the save that marks the
// transfer started is a write into an open file: making a file in the busy cache folder was the
// largest call on the way from a small file's answer to its body (some 40 us a file at 8 at
// once). The open is deferred on the attempt's own executor, so that the thread which sends the
// request makes the file right after, while the server answers, and wakes nobody for it (a job
// of the blocking pool woke a thread that took the processor from the request before it was
// sent). The save finds the file open when the open is done by then, and opens it itself
// otherwise; an open that begins after that does nothing. The open holds the lock, so a save
// that comes meanwhile waits for that one open, not for a second.
class DescriptorAhead {
 public:
  DescriptorAhead(const SharedTaskHandle& record, const asio::any_io_executor& executor) : record_(record) {
    std::string path =
        record->read([](const PTaskHandle& h) { return h.descriptor_file.is_open() ? std::string() : h.descriptor_path(); });
    if (path.empty()) return;
    state_ = std::make_shared<State>();
    asio::defer(executor, [state = state_, path = std::move(path)] {
      std::lock_guard lock(state->mutex);
      if (state->given_up) return;
      (void)state->file.open(path);
    });
  }
  // An attempt that ends before its start hands over nothing: a file the open made is removed
  // while still empty, under the record's lock, so that no save meets it half-way.
  ~DescriptorAhead() {
    if (!state_) return;
    record_->write([&](PTaskHandle& h) {
      std::lock_guard lock(state_->mutex);
      state_->given_up = true;
      if (state_->file.is_open()) state_->file.discard_unsaved(h.descriptor_path());
    });
  }
  DescriptorAhead(const DescriptorAhead&) = delete;
  DescriptorAhead& operator=(const DescriptorAhead&) = delete;

  // Under the record's lock, right before the save that marks the start.
  void hand_to(PTaskHandle& h) {
    // Held here until the lock is let go: the open may have let go of its share already.
    const std::shared_ptr<State> state = std::move(state_);
    if (!state) return;
    std::lock_guard lock(state->mutex);
    state->given_up = true;
    if (state->file.is_open() && !h.descriptor_file.is_open()) {
      h.descriptor_file = std::move(state->file);
    } else if (state->file.is_open()) {
      state->file.discard_unsaved(h.descriptor_path());
    }
  }

 private:
  struct State {
    std::mutex mutex;
    bool given_up = false;
    DescriptorFile file;
  };
  const SharedTaskHandle& record_;
  std::shared_ptr<State> state_;
};

struct BodyStage {
  BodyStage() = default;
  std::optional<DownloadAttemptError> failure;
  // Set once the body has been written (or its writing failed).
  std::optional<std::uint64_t> length_on_disk;
  std::int64_t declared_total = -1;
  // The digest of the whole partial file, when it was worked out while writing.
  std::optional<std::string> sha1;
  // Set when the body writer already moved the checked file to the destination.
  bool promoted = false;
  std::optional<utils::IoError> promote_error;
};

// Steps from the request to the written body: the response, its status and range, the start
// of the task and the body itself. The mirror slot, if one is held, goes when this returns.
asio::awaitable<BodyStage> fetch_body(const TransferInput& in, const utils::PathText& part, const Start& from) {
  BodyStage stage;
  const std::int64_t start = from.offset;
  DescriptorAhead descriptor(in.record, co_await asio::this_coro::executor);
  auto hops = co_await follow_download_hops(in.clients, in.source, start, in.param, from.if_range);
  if (!hops) {
    stage.failure = std::move(hops).error();
    co_return stage;
  }
  std::optional<DownloadResponse> answered(std::move(hops).value());
  stage.failure = judge_status(answered->response.status(), answered->response.reason(), answered->response.url(),
                               in.source, start);
  if (stage.failure) co_return stage;

  std::int64_t s = start;
  utils::logging::Logger& log = in.logger != nullptr ? *in.logger : utils::logging::Logger::global();
  if (s >= 1 && answered->response.status() == 206 && from.if_range &&
      names_other_version(*from.if_range, answered->response.headers())) {
    // The server ignored If-Range: its tail belongs to another file than the bytes on disk.
    // Asked again without a range, it sends the whole of what it holds now.
    OLVEX_LOG_WITH(log, utils::logging::Level::Warn, kDownloadLogTarget,
                   "Download source {} ignored If-Range at byte {}; restarting from zero", shown(in), s);
    answered.reset();
    s = 0;
    // The bytes on disk no longer count, whatever becomes of this request.
    auto again = co_await follow_download_hops(in.clients, in.source, 0, in.param, std::nullopt);
    if (!again) {
      stage.failure = std::move(again).error();
      stage.failure->reset_progress = true;
      co_return stage;
    }
    answered.emplace(std::move(again).value());
    stage.failure = judge_status(answered->response.status(), answered->response.reason(), answered->response.url(),
                                 in.source, 0);
    if (stage.failure) {
      stage.failure->reset_progress = true;
      co_return stage;
    }
  }
  DownloadResponse answer = std::move(*answered);
  const net::Response& response = answer.response;
  if (s >= 1 && response.status() != 206) {
    OLVEX_LOG_WITH(log, utils::logging::Level::Warn, kDownloadLogTarget,
                   "Download source {} ignored Range at byte {}; restarting from zero", shown(in), s);
    s = 0;
  } else if (s >= 1 && (content_range_start(response.headers()) != s || file_changed(response.headers(), in.record))) {
    stage.failure = DownloadAttemptError{format("{} answered a range request with a different range", shown(in)),
                                         true, RetryAction::Retry};
    co_return stage;
  }

  if (const auto length = response.content_length()) {
    if (*length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - s)) {
      stage.failure = DownloadAttemptError{
          format("{} declared a body of {} bytes, more than a file can hold", shown(in), *length), false,
          RetryAction::NextSource};
      co_return stage;
    }
    stage.declared_total = s + static_cast<std::int64_t>(*length);
  }

  // A fresh body's version is what a later resume must match.
  std::optional<KeptValidator> validator;
  if (s == 0) validator = KeptValidator{in.destination, response_validator(answer.response.headers())};

  auto body = std::make_unique<ResponseChunks>(std::move(answer.response));
  std::unique_ptr<ChunkStream> reader = stream_progress_reporter(std::move(body), in.record);
  const std::int64_t declared = stage.declared_total;
  in.record->write([&](PTaskHandle& h) {
    descriptor.hand_to(h);
    h.desc.current = s;
    // One save for both: the total goes to disk with the start.
    if (declared > h.desc.total) h.raise_total(declared);
    h.mark_started();
  });

  BodyPromotion promotion;
  promotion.destination = in.destination;
  promotion.declared_total = declared;
  promotion.expected_sha1 = in.param->sha1;
  promotion.still_wanted = [record = in.record] { return record->status() != PTaskStatus::Cancelled; };
  promotion.drop_validator = from.looked;
  BodyOutcome written = co_await write_download_body(part, static_cast<std::uint64_t>(s), *reader, in.limiter,
                                                     in.param->sha1.has_value(), std::move(promotion),
                                                     std::move(validator));
  answer.slot.reset();
  stage.length_on_disk = written.length;
  stage.sha1 = std::move(written.sha1);
  stage.promoted = written.promoted;
  stage.promote_error = std::move(written.promote_error);
  if (written.error) stage.failure = io_failure(*written.error);
  co_return stage;
}

// The file's SHA-1: the one worked out while writing, or else read from the file.
asio::awaitable<AttemptResult<std::string>> partial_sha1(std::optional<std::string> streamed,
                                                         const utils::PathText& part) {
  if (streamed) co_return std::move(*streamed);
  auto job = [part] { return net::file_sha1_hex(part.path()); };
  auto hashed = co_await runtime::run_blocking(std::move(job));
  if (!hashed) co_return utils::fail(DownloadAttemptError{std::move(hashed).error(), true, RetryAction::Retry});
  co_return std::move(hashed).value();
}

asio::awaitable<AttemptResult<void>> verify_and_promote(const TransferInput& in, BodyStage& stage,
                                                        const utils::PathText& part) {
  std::optional<std::string> streamed = std::move(stage.sha1);
  if (in.param->sha1) {
    auto hashed = co_await partial_sha1(std::move(streamed), part);
    if (!hashed) co_return utils::fail(std::move(hashed).error());
    const std::string& actual = *hashed;
    if (actual != *in.param->sha1) {
      co_return utils::fail(DownloadAttemptError{
          format("SHA1 mismatch for {}: expected {}, got {}", in.destination.native(), *in.param->sha1, actual), true,
          RetryAction::Retry});
    }
  }
  if (stage.promoted) co_return utils::ok;
  if (stage.promote_error) co_return utils::fail(io_failure(*stage.promote_error));
  auto job = [part, destination = in.destination] { return promote_partial(part, destination); };
  auto promoted = co_await runtime::run_blocking(std::move(job));
  if (!promoted) co_return utils::fail(io_failure(promoted.error()));
  co_return utils::ok;
}

}  // namespace

asio::awaitable<AttemptResult<void>> download_transfer(TransferInput in) {
  if (status_of(in.record) == PTaskStatus::Cancelled) co_return utils::ok;
  const utils::PathText part = partial_path(in.destination);
  CancelledCleanup cleanup(in.record, in.destination, part);

  const Start from = co_await start_offset(in.record, in.destination, part, in.param->sha1.has_value());
  const std::int64_t start = from.offset;
  BodyStage stage = co_await fetch_body(in, part, from);

  if (stage.failure) {
    const std::int64_t settled = stage.length_on_disk ? static_cast<std::int64_t>(*stage.length_on_disk) : start;
    in.record->write([&](PTaskHandle& h) { h.desc.current = settled; });
  }

  if (status_of(in.record) == PTaskStatus::Cancelled) {
    auto job = [part, destination = in.destination] {
      remove_part_validator(destination);
      return remove_partial(part.native());
    };
    auto removed = co_await runtime::run_blocking(std::move(job));
    if (!removed) co_return utils::fail(io_failure(removed.error()));
    co_return utils::ok;
  }
  if (stage.failure) co_return utils::fail(std::move(*stage.failure));

  const std::uint64_t on_disk = stage.length_on_disk.value_or(0);
  if (stage.declared_total != -1 && on_disk != static_cast<std::uint64_t>(stage.declared_total)) {
    co_return utils::fail(DownloadAttemptError{
        format("incomplete download: {} of {} bytes", on_disk, stage.declared_total), false, RetryAction::Retry});
  }

  auto verified = co_await verify_and_promote(in, stage, part);
  if (!verified) co_return verified;
  in.record->write([](PTaskHandle& h) { h.mark_completed(); });
  co_return utils::ok;
}

}  // namespace olvex::tasks::download
