#pragma once
// Inside the HTTP client: the curl multi handle of one client driven on an Asio strand, and
// one transfer (easy handle) with its head, its body window and its waiters. Only the client's
// own sources include this header.

#include <curl/curl.h>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tasks/net/body_buffers.hpp"
#include "tasks/net/client.hpp"

namespace olvex::tasks::net::detail {

namespace asio = boost::asio;
using Strand = asio::strand<asio::any_io_executor>;

struct ResponseHead {
  std::uint16_t status = 0;
  std::string reason;
  Headers headers;
};

using HeadResult = HttpResult<ResponseHead>;
using ChunkResult = HttpResult<std::optional<std::string>>;

class ClientTrust;

// Handlers wait in any_completion_handler slots. Its move assignment in Boost 1.81 copies the
// source through the converting constructor and recurses without end, so handlers go in by
// swapping and leave by move construction; a slot is emptied by assigning nullptr.

class ClientCore : public std::enable_shared_from_this<ClientCore> {
 public:
  ClientCore(asio::any_io_executor executor, ClientOptions options);
  ~ClientCore();
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;

  // `trust`: the client's, shared by its lanes.
  HttpResult<void> init(std::shared_ptr<ClientTrust> trust);
  // Thread-safe: how many transfers are in the multi handle or on their way to it, as of a
  // moment ago.
  std::size_t running_count() const noexcept { return running_count_.load(std::memory_order_relaxed); }
  // Thread-safe: how many open connections no running transfer has taken, as of a moment ago.
  std::size_t idle_connections() const noexcept {
    const std::size_t open = open_sockets_.load(std::memory_order_relaxed);
    const std::size_t running = running_count();
    return open > running ? open - running : 0;
  }
  // Thread-safe: a transfer was made for this core / has let go of it.
  void transfer_made() noexcept { running_count_.fetch_add(1, std::memory_order_relaxed); }
  void transfer_gone() noexcept { running_count_.fetch_sub(1, std::memory_order_relaxed); }

  const ClientOptions& options() const noexcept { return options_; }
  const asio::any_io_executor& executor() const noexcept { return executor_; }
  Strand& strand() noexcept { return strand_; }
  CURLM* multi() const noexcept { return multi_; }
  curl_slist* connect_to() const noexcept { return connect_to_; }
  ClientTrust& trust() const noexcept { return *trust_; }

  // On the strand: hand a transfer to the multi handle and keep it alive while it runs.
  void add(std::shared_ptr<Transfer> transfer);
  // On the strand: take it out again (done, failed or cancelled).
  void remove(Transfer* transfer);

  // Thread-safe: an easy handle for a new transfer, one that an ended transfer left (its
  // options back at curl's defaults) or else a new one; null when curl cannot make one.
  CURL* take_easy();
  // Thread-safe: the handle of a transfer that has ended and left the multi handle. Its options
  // go back to curl's defaults and it is kept for the next transfer, up to kSpareEasyHandles;
  // past that it is cleaned up.
  void give_back_easy(CURL* easy) noexcept;

  // curl's connection sockets are opened and closed through these, so the core knows which
  // descriptors are connections it hears the end of (and how many are open).
  static curl_socket_t open_socket(void* core, curlsocktype purpose, curl_sockaddr* address);
  static int close_socket(void* core, curl_socket_t fd);

  // On the strand: makes sure the running transfers' read time-outs are looked at no later
  // than `at`.
  void check_reads_by(std::chrono::steady_clock::time_point at);

  // On the strand: whether curl is being driven right now, so that a head that arrives keeps
  // its waiter until curl has handed over what else the same read brought.
  bool in_action() const noexcept { return in_action_; }
  void hold_head(std::shared_ptr<Transfer> transfer) { held_heads_.push_back(std::move(transfer)); }

 private:
  struct SocketWatch;
  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* core, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* core);
  void watch(curl_socket_t fd, int what);
  // Stops watching the descriptor and drops its watch.
  void forget(curl_socket_t fd);
  void arm(const std::shared_ptr<SocketWatch>& watch);
  // An idle pooled connection became readable: when the server has closed it, it can never be
  // used again, and the pool is let go of as soon as no transfer runs on it.
  void idle_readable(const std::shared_ptr<SocketWatch>& watch);
  // On the strand, outside any call into curl: closes every pooled connection once no transfer
  // is left, when one of them was found closed by its server. curl 7.88 looks at its idle
  // connections only when a later transfer opens a connection, at most once a second, so a
  // closed one otherwise stays open (CLOSE-WAIT) for as long as the client lasts.
  void close_dead_pool();
  void close_dead_pool_later();
  void socket_action(curl_socket_t fd, int events);
  // Drives curl once more while it asks to be driven at once, from the call that made it ask.
  void drive_due();
  // The same from a handler of its own on the strand, for a request that comes outside a call
  // into curl made here, or after the rounds such a call takes.
  void drive_later();
  void collect_finished();
  void on_curl_timer(std::uint64_t wait);
  void check_reads(std::uint64_t wait);

  asio::any_io_executor executor_;
  Strand strand_;
  ClientOptions options_;
  CURLM* multi_ = nullptr;
  curl_slist* connect_to_ = nullptr;
  std::shared_ptr<ClientTrust> trust_;
  // curl's timer. Cancelling a wait costs a thread wake-up, and curl moves its deadline with
  // every transfer that comes or goes; so a wait that is already due earlier stays, and when it
  // fires early it waits on for the deadline curl asked for last.
  asio::steady_timer timer_;
  std::optional<std::chrono::steady_clock::time_point> curl_deadline_;
  bool timer_armed_ = false;
  std::uint64_t timer_wait_ = 0;
  // One timer looks at the read time-outs of every running transfer, for the same reason: a
  // timer per transfer was cancelled at the end of each one.
  asio::steady_timer read_timer_;
  bool read_timer_armed_ = false;
  std::chrono::steady_clock::time_point read_check_at_{};
  std::uint64_t read_wait_ = 0;
  std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets_;
  // The connection sockets curl opened through open_socket and has not closed yet. Its other
  // descriptors (the threaded resolver's socket pair) it closes by itself, right after telling
  // the socket callback to stop watching them.
  std::unordered_set<curl_socket_t> connections_;
  std::unordered_map<Transfer*, std::shared_ptr<Transfer>> running_;
  // An idle connection of the pool was found closed by its server.
  bool dead_idle_ = false;
  bool in_action_ = false;
  std::vector<std::shared_ptr<Transfer>> held_heads_;
  std::atomic<std::size_t> running_count_{0};
  // connections_.size(), for other threads.
  std::atomic<std::size_t> open_sockets_{0};
  // Set while a call into curl made here on the strand is under way. curl asking then to be
  // driven again at once (a zero time-out: every transfer added or done asks for it) is done
  // right after that call returns, instead of by a handler posted to the strand: such a
  // handler lands behind the running one, and the strand then goes back to the scheduler and
  // wakes another thread to run it, one wake-up per transfer added and per transfer done.
  bool driving_ = false;
  bool drive_due_ = false;
  // Transfers taken out while curl was being driven: let go of once it has returned, for the
  // same reason.
  std::vector<std::shared_ptr<Transfer>> removed_;
  // Easy handles of ended transfers, reset, for the next ones: a handle made and cleaned up
  // for every request was about a twentieth of a small file's processor time in the host.
  std::mutex spare_mutex_;
  std::vector<CURL*> spare_easy_;
};

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  // Builds the easy handle for one request; the request was checked before.
  // `counted`: the core already counts it as running.
  // `deadline`: when the whole exchange this transfer is a hop of runs out, if it has a limit.
  static HttpResult<std::shared_ptr<Transfer>> create(
      std::shared_ptr<ClientCore> core, const Request& request, bool counted = false,
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  ~Transfer();

  CURL* easy() const noexcept { return easy_; }
  const std::string& url_text() const noexcept { return url_text_; }
  ClientCore& core() noexcept { return *core_; }
  // Called by the core when curl reports the transfer done.
  void on_done(CURLcode code);

  // Starts the transfer and completes with its head.
  template <class Token>
  auto async_head(Token&& token) {
    return asio::async_initiate<Token, void(HeadResult)>(
        [self = shared_from_this()](auto handler) {
          // The type-erased handler takes over the waiter's cancellation slot, so the hook
          // goes on the erased handler's own slot.
          asio::any_completion_handler<void(HeadResult)> erased(std::move(handler));
          self->install_cancellation(erased);
          asio::dispatch(self->core_->strand(), [self, h = std::move(erased)]() mutable {
            h.swap(self->head_waiter_);
            self->start();
          });
        },
        token);
  }

  // Completes with the next body chunk, none at the end of the body, or the error.
  template <class Token>
  auto async_chunk(Token&& token) {
    return asio::async_initiate<Token, void(ChunkResult)>(
        [self = shared_from_this()](auto handler) {
          asio::any_completion_handler<void(ChunkResult)> erased(std::move(handler));
          self->install_cancellation(erased);
          asio::dispatch(self->core_->strand(), [self, h = std::move(erased)]() mutable {
            h.swap(self->chunk_waiter_);
            self->deliver_chunk();
          });
        },
        token);
  }

  // Thread-safe: ends the transfer; waiters complete with `error`.
  void cancel(HttpError error);
  void cancel_quietly();

  // Thread-safe: whether the last chunk handed out was the end of a complete body, so that
  // the reader knows the end without asking the strand again (most small bodies come whole).
  bool drained() const noexcept { return drained_.load(std::memory_order_acquire); }
  // Lets go of a drained transfer: the last reference goes on the strand, where curl's handles
  // live, without waking another thread for it.
  static void release_drained(std::shared_ptr<Transfer> transfer);
  // Thread-safe, for the one reader: the whole body when it had arrived, complete, by the time
  // the head was handed out (a small file usually comes in the same read as its head); the
  // reader then takes it without a trip to the strand and the transfer is drained. None
  // otherwise, and after the first call.
  std::optional<std::string> take_whole_body();

 private:
  Transfer(std::shared_ptr<ClientCore> core, std::string url_text, bool counted);

  template <class Handler>
  void install_cancellation(Handler& handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([weak = weak_from_this()](asio::cancellation_type) {
        if (auto self = weak.lock()) {
          self->cancel(HttpError::make(self->head_done_ ? HttpErrorKind::Body : HttpErrorKind::Request,
                                       self->url_text_, "operation cancelled"));
        }
      });
    }
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);
  // A streamed request body, slice by slice, and its rewind when curl sends the request again.
  static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self);
  static int on_seek(void* self, curl_off_t offset, int origin);

  void start();
  // Its core no longer counts it as running: it has finished, or goes without having run.
  void stop_counting() noexcept;
  void head_ready();
  void deliver_chunk();
  void fail(HttpError error);
  // Whether curl has written none of the request to a connection yet.
  bool nothing_written() const;
  void complete_head(HeadResult result);
  void complete_chunk(ChunkResult result);
  // On the strand, once curl is no longer being driven: hands out a held head.
  void release_head();

  friend class ClientCore;
  // On the strand, while the transfer runs: fails it when it has been idle for its read
  // time-out or its exchange's deadline has come; else the time by which it must be looked at
  // again (none without either).
  std::optional<std::chrono::steady_clock::time_point> check_read_timeout(std::chrono::steady_clock::time_point now);
  // The sooner of the exchange's deadline and the end of the read time-out counted from the last
  // activity; none without either.
  std::optional<std::chrono::steady_clock::time_point> next_check() const;

  std::shared_ptr<ClientCore> core_;
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  std::string url_text_;
  std::optional<std::string> upload_;
  std::shared_ptr<BodySource> source_;
  // Bytes of the streamed body handed to curl, and why the body could not be sent in full.
  std::uint64_t source_sent_ = 0;
  std::optional<std::string> source_error_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  bool decompress_ = false;

  ResponseHead head_;
  bool head_done_ = false;

  std::string body_;
  // The declared length of the body (0 when none was declared) and the bytes taken so far:
  // each window is allocated once for what is still to come, not grown piece by piece.
  std::uint64_t declared_length_ = 0;
  std::uint64_t received_ = 0;
  // Held while a body of more than one window arrives: its windows then come from, and go back
  // to, response_body_buffers().
  std::optional<BodyBuffers::Arrival> arrival_;
  std::atomic<bool> drained_{false};
  // Set, before the head goes out, when body_ holds the whole body and the strand will never
  // touch it again: from then on body_ belongs to the reader.
  std::atomic<bool> whole_ready_{false};
  bool paused_ = false;
  bool finished_ = false;
  // Ended whole and unpaused: its handle may serve the lane's next transfer.
  bool reusable_ = false;
  bool in_multi_ = false;
  // Counted in the core's running_count() from its making until it finishes.
  bool counted_ = true;
  std::optional<HttpError> error_;

  std::chrono::milliseconds read_timeout_{0};
  std::chrono::steady_clock::time_point last_activity_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;

  asio::any_completion_handler<void(HeadResult)> head_waiter_;
  asio::any_completion_handler<void(ChunkResult)> chunk_waiter_;
};

}  // namespace olvex::tasks::net::detail
