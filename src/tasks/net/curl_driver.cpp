#include "tasks/net/curl_driver.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "tasks/net/body_buffers.hpp"
#include "tasks/net/curl_memory.hpp"
#include "tasks/net/trust_store.hpp"
#include "utils/blank_text.hpp"

namespace olvex::tasks::net::detail {

namespace {

// Blanks around the parts of a response head line.
constexpr std::string_view kHeadBlanks = " \t\r\n";

// Bytes of body that may wait for the reader before the connection is paused.
constexpr std::size_t kBodyWindow = 1 << 20;
// curl allocates its receive buffer at the start of every transfer and frees it at the end. At
// 256 KiB the buffer sat above the allocator's mapping threshold, and tens of them coming and
// going at once left the heap holding about 20 MiB more than the transfers used; below that
// threshold the blocks are reused from transfer to transfer, and a large file still arrives in
// few enough pieces.
constexpr long kReceiveBuffer = 64 * 1024;
constexpr long kCachedConnections = 256;
// Easy handles each of a client's lanes keeps from ended transfers for its next ones (so 256 a
// client): as many as the downloads that run at once by default, so a busy lane reuses a
// handle for nearly every request. Each is a few kilobytes of curl's state without buffers
// (the receive buffer goes with each transfer's end). Only a transfer that ended whole and
// unpaused gives its handle back: one cancelled or failed while paused may leave curl holding
// its unread bytes, which a reset does not drop.
constexpr std::size_t kSpareEasyHandles = 64;
// A window takes the one read that brings it to kBodyWindow or beyond without growing.
constexpr std::size_t kLargeBodyWindow = kBodyWindow + static_cast<std::size_t>(kReceiveBuffer);
// Windows kept for each large body. A kept window holds all the pages it ever filled, also
// while it carries a short piece: ten kept were no faster than four through the host and put
// the large file's peak at 42–46 MiB against 36–40.
constexpr std::size_t kWindowsKeptPerBody = 4;

// The receive buffers of as many transfers at once as the connection cache holds come from the
// reserve of curl_memory.hpp; beyond that they come from the allocator.
void global_init() { init_curl_memory(static_cast<std::size_t>(kReceiveBuffer), kCachedConnections); }

// Which kind of failure a curl result code is, given whether the head had arrived.
HttpErrorKind kind_of(CURLcode code, bool head_done) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_NOT_BUILT_IN:
      return HttpErrorKind::Builder;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpErrorKind::Redirect;
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpErrorKind::Decode;
    default:
      return head_done ? HttpErrorKind::Body : HttpErrorKind::Request;
  }
}

// Completions never run inside curl's callbacks: they leave through a fresh handler on the
// client's executor and go on from there to the waiter's own executor. They are posted, so that
// another worker resumes the waiter while this one goes on driving curl. Deferred, they waited
// until the strand's thread had run every handler the strand had queued meanwhile, and then
// behind whatever else was queued for that thread: at 8 transfers at once some 120 us from a
// head's completion to its reader.
// The waiter's cancellation slot is let go of there too, on the waiter's executor: a task's
// abort emits its signal on that executor, and a slot is not safe to clear from another thread
// while it may be emitted. An abort that comes in between cancels the transfer (its body, after
// a head) through the hook's weak reference, or finds it ended.
template <class Handler, class Value>
void complete_later(const asio::any_io_executor& executor, Handler handler, Value value) {
  asio::post(executor, [h = std::move(handler), v = std::move(value)]() mutable {
    auto target = asio::get_associated_executor(h);
    // A plain function object: the handler's own allocator is not used for this step.
    asio::dispatch(target, [h = std::move(h), v = std::move(v)]() mutable {
      asio::get_associated_cancellation_slot(h).clear();
      std::move(h)(std::move(v));
    });
  });
}

}  // namespace

}  // namespace olvex::tasks::net::detail

namespace olvex::tasks::net {

BodyBuffers& response_body_buffers() {
  // Never destroyed: a reader may hand a window back as late as the process's exit.
  static BodyBuffers* buffers = new BodyBuffers(detail::kLargeBodyWindow, detail::kWindowsKeptPerBody);
  return *buffers;
}

}  // namespace olvex::tasks::net

namespace olvex::tasks::net::detail {

struct ClientCore::SocketWatch {
  SocketWatch(Strand& strand, curl_socket_t fd) : descriptor(strand), fd(fd) {}
  ~SocketWatch() { detach(); }
  // The socket belongs to curl: stop watching it without closing it. This must happen before
  // curl closes the descriptor, or the number could already name curl's next socket.
  void detach() {
    wanted = 0;
    if (descriptor.is_open()) {
      boost::system::error_code ignored;
      descriptor.cancel(ignored);
      descriptor.release();
    }
  }
  asio::posix::stream_descriptor descriptor;
  curl_socket_t fd;
  int wanted = 0;
  // A pooled connection no transfer uses: watched for its server closing it.
  bool idle = false;
  bool reading = false;
  bool writing = false;
};

ClientCore::ClientCore(asio::any_io_executor executor, ClientOptions options)
    : executor_(executor),
      strand_(asio::make_strand(executor)),
      options_(std::move(options)),
      timer_(strand_),
      read_timer_(strand_) {
  // Room for every spare handle now, so giving one back never allocates.
  spare_easy_.reserve(kSpareEasyHandles);
}

ClientCore::~ClientCore() {
  // Transfers hold the core, so none is running; cleaning up the multi handle closes the
  // pooled connections through close_socket, which still finds its watches.
  for (CURL* easy : spare_easy_) curl_easy_cleanup(easy);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  sockets_.clear();
  curl_slist_free_all(connect_to_);
}

HttpResult<void> ClientCore::init(std::shared_ptr<ClientTrust> trust) {
  trust_ = std::move(trust);
  const Routing& routing = options_.routing ? *options_.routing : process_routing();
  // The routing's list is allocated through curl, with the allocator curl is set up with, and
  // that set-up may be under way on another thread building a transfer: it is made, once,
  // first. A client without such a list loads no curl until its first transfer.
  if (!routing.connect_to.empty()) global_init();
  for (const auto& entry : routing.connect_to) {
    curl_slist* next = curl_slist_append(connect_to_, entry.c_str());
    if (next == nullptr) return utils::fail(HttpError::make(HttpErrorKind::Builder, std::nullopt, "out of memory"));
    connect_to_ = next;
  }
  return utils::ok;
}

CURL* ClientCore::take_easy() {
  {
    std::lock_guard lock(spare_mutex_);
    if (!spare_easy_.empty()) {
      CURL* easy = spare_easy_.back();
      spare_easy_.pop_back();
      return easy;
    }
  }
  return curl_easy_init();
}

void ClientCore::give_back_easy(CURL* easy) noexcept {
  if (easy == nullptr) return;
  // Back to the state of a new handle but for what curl keeps on purpose: its caches.
  curl_easy_reset(easy);
  {
    std::lock_guard lock(spare_mutex_);
    if (spare_easy_.size() < kSpareEasyHandles) {
      spare_easy_.push_back(easy);
      return;
    }
  }
  curl_easy_cleanup(easy);
}

void ClientCore::add(std::shared_ptr<Transfer> transfer) {
  // The multi handle, and with it the TLS library's initialisation, waits for the first
  // transfer: set-up builds every client, and most runs of `olvex invoke` send nothing.
  if (multi_ == nullptr) {
    multi_ = curl_multi_init();
    if (multi_ == nullptr) {
      transfer->cancel(HttpError::make(HttpErrorKind::Builder, transfer->url_text(), "cannot create a curl multi handle"));
      return;
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &ClientCore::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &ClientCore::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // curl sizes its connection cache by the transfers it holds at the moment a connection comes
    // back, so a client whose transfers come and go (every download) closed live keep-alive
    // connections and opened new ones: over five times as many connects as transfers at once.
    // A fixed cache above the largest download concurrency keeps them.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kCachedConnections);
  }
  Transfer* key = transfer.get();
  running_.emplace(key, std::move(transfer));
  const bool outermost = !driving_;
  driving_ = true;
  curl_multi_add_handle(multi_, key->easy());
  if (!outermost) return;
  driving_ = false;
  // curl starts the transfer at its next drive, which it asks for at once.
  drive_due();
}

void ClientCore::drive_due() {
  if (!drive_due_) return;
  drive_due_ = false;
  socket_action(CURL_SOCKET_TIMEOUT, 0);
}

void ClientCore::drive_later() {
  asio::post(strand_, [weak = weak_from_this()] {
    if (auto core = weak.lock()) core->socket_action(CURL_SOCKET_TIMEOUT, 0);
  });
}

void ClientCore::remove(Transfer* transfer) {
  curl_multi_remove_handle(multi_, transfer->easy());
  if (dead_idle_ && running_.size() <= 1) close_dead_pool_later();
  // The map may hold the last reference; keep it until this call is over.
  auto it = running_.find(transfer);
  if (it != running_.end()) {
    auto keep = std::move(it->second);
    running_.erase(it);
    if (driving_) {
      removed_.push_back(std::move(keep));
    } else {
      asio::post(strand_, [keep = std::move(keep)] {});
    }
  }
}

int ClientCore::on_socket(CURL*, curl_socket_t fd, int what, void* core, void*) {
  static_cast<ClientCore*>(core)->watch(fd, what);
  return 0;
}

void ClientCore::watch(curl_socket_t fd, int what) {
  auto it = sockets_.find(fd);
  if (what == CURL_POLL_REMOVE) {
    if (it == sockets_.end()) return;
    // A connection stays watched (idle) until close_socket: curl may want it again. Any other
    // descriptor curl is about to close by itself, and the next socket is likely to get its
    // number: a watch kept now would stay registered for a file that no longer exists, and the
    // new socket's events would never be reported (nor could the watch be dropped later
    // without naming a number that may by then be someone else's).
    if (connections_.contains(fd)) {
      it->second->wanted = 0;
      it->second->idle = true;
      arm(it->second);
    } else {
      forget(fd);
    }
    return;
  }
  if (it == sockets_.end()) {
    auto watch = std::make_shared<SocketWatch>(strand_, fd);
    boost::system::error_code ec;
    watch->descriptor.assign(fd, ec);
    if (ec) return;
    it = sockets_.emplace(fd, std::move(watch)).first;
  }
  it->second->wanted = what;
  it->second->idle = false;
  arm(it->second);
}

void ClientCore::arm(const std::shared_ptr<SocketWatch>& watch) {
  if (!watch->descriptor.is_open()) return;
  std::weak_ptr<ClientCore> weak_core = weak_from_this();
  std::weak_ptr<SocketWatch> weak_watch = watch;
  if (((watch->wanted & CURL_POLL_IN) || watch->idle) && !watch->reading) {
    watch->reading = true;
    watch->descriptor.async_wait(
        asio::posix::descriptor_base::wait_read,
        asio::bind_executor(strand_, [weak_core, weak_watch](boost::system::error_code ec) {
          auto core = weak_core.lock();
          auto w = weak_watch.lock();
          if (!core || !w) return;
          w->reading = false;
          if (ec == asio::error::operation_aborted) return;
          if (w->wanted & CURL_POLL_IN) {
            core->socket_action(w->fd, ec ? CURL_CSELECT_ERR : CURL_CSELECT_IN);
          } else if (w->idle) {
            core->idle_readable(w);
            return;
          }
          if (auto again = weak_watch.lock(); again && again->wanted) core->arm(again);
        }));
  }
  if ((watch->wanted & CURL_POLL_OUT) && !watch->writing) {
    watch->writing = true;
    watch->descriptor.async_wait(
        asio::posix::descriptor_base::wait_write,
        asio::bind_executor(strand_, [weak_core, weak_watch](boost::system::error_code ec) {
          auto core = weak_core.lock();
          auto w = weak_watch.lock();
          if (!core || !w) return;
          w->writing = false;
          if (ec == asio::error::operation_aborted) return;
          if (w->wanted & CURL_POLL_OUT) core->socket_action(w->fd, ec ? CURL_CSELECT_ERR : CURL_CSELECT_OUT);
          if (auto again = weak_watch.lock(); again && again->wanted) core->arm(again);
        }));
  }
}

void ClientCore::idle_readable(const std::shared_ptr<SocketWatch>& watch) {
  watch->idle = false;
  // Readable without an end from the server (an HTTP/2 ping, a TLS ticket) is left for curl to
  // read when it takes the connection again; watching on would wake for the same bytes again.
  pollfd probe{watch->fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&probe, 1, 0) <= 0 || (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) return;
  dead_idle_ = true;
  close_dead_pool();
}

void ClientCore::close_dead_pool() {
  if (!dead_idle_ || multi_ == nullptr || driving_ || !running_.empty()) return;
  dead_idle_ = false;
  // Every idle connection goes with the dead ones: curl 7.88 closes no single one on request.
  // The next transfer makes a new multi handle.
  curl_multi_cleanup(multi_);
  multi_ = nullptr;
  curl_deadline_.reset();
}

void ClientCore::close_dead_pool_later() {
  asio::post(strand_, [weak = weak_from_this()] {
    if (auto core = weak.lock()) core->close_dead_pool();
  });
}

void ClientCore::forget(curl_socket_t fd) {
  auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  it->second->detach();
  sockets_.erase(it);
}

curl_socket_t ClientCore::open_socket(void* core, curlsocktype, curl_sockaddr* address) {
  auto* self = static_cast<ClientCore*>(core);
  const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
  if (fd == CURL_SOCKET_BAD) return fd;
  // A watch on this number would belong to a descriptor closed unseen: it goes before the new
  // socket is watched (the new socket is registered nowhere yet, so unregistering the number
  // touches nothing else).
  self->forget(fd);
  self->connections_.insert(fd);
  self->open_sockets_.store(self->connections_.size(), std::memory_order_relaxed);
  return fd;
}

int ClientCore::close_socket(void* core, curl_socket_t fd) {
  auto* self = static_cast<ClientCore*>(core);
  self->forget(fd);
  self->connections_.erase(fd);
  self->open_sockets_.store(self->connections_.size(), std::memory_order_relaxed);
  return ::close(fd);
}

int ClientCore::on_timer(CURLM*, long timeout_ms, void* core) {
  auto* self = static_cast<ClientCore*>(core);
  if (timeout_ms < 0) {
    // An armed wait that fires now finds nothing due.
    self->curl_deadline_.reset();
    return 0;
  }
  if (timeout_ms == 0) {
    self->curl_deadline_.reset();
    // curl must not be re-entered from its own callback: the call into curl under way drives
    // it again once it has returned.
    if (self->driving_) {
      self->drive_due_ = true;
      return 0;
    }
    self->drive_later();
    return 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  self->curl_deadline_ = deadline;
  if (self->timer_armed_ && self->timer_.expiry() <= deadline) return 0;
  self->timer_armed_ = true;
  const std::uint64_t wait = ++self->timer_wait_;
  self->timer_.expires_at(deadline);
  self->timer_.async_wait(asio::bind_executor(self->strand_, [weak = self->weak_from_this(), wait](boost::system::error_code ec) {
    if (ec) return;
    if (auto core = weak.lock()) core->on_curl_timer(wait);
  }));
  return 0;
}

void ClientCore::on_curl_timer(std::uint64_t wait) {
  // A wait replaced by an earlier one leaves that one armed.
  if (wait != timer_wait_) return;
  timer_armed_ = false;
  if (!curl_deadline_) return;
  const auto deadline = *curl_deadline_;
  if (std::chrono::steady_clock::now() < deadline) {
    timer_armed_ = true;
    const std::uint64_t next = ++timer_wait_;
    timer_.expires_at(deadline);
    timer_.async_wait(asio::bind_executor(strand_, [weak = weak_from_this(), next](boost::system::error_code ec) {
      if (ec) return;
      if (auto core = weak.lock()) core->on_curl_timer(next);
    }));
    return;
  }
  curl_deadline_.reset();
  socket_action(CURL_SOCKET_TIMEOUT, 0);
}

void ClientCore::check_reads_by(std::chrono::steady_clock::time_point at) {
  if (read_timer_armed_ && read_check_at_ <= at) return;
  read_timer_armed_ = true;
  read_check_at_ = at;
  const std::uint64_t wait = ++read_wait_;
  read_timer_.expires_at(at);
  read_timer_.async_wait(asio::bind_executor(strand_, [weak = weak_from_this(), wait](boost::system::error_code ec) {
    if (ec) return;
    if (auto core = weak.lock()) core->check_reads(wait);
  }));
}

void ClientCore::check_reads(std::uint64_t wait) {
  if (wait != read_wait_) return;
  read_timer_armed_ = false;
  const auto now = std::chrono::steady_clock::now();
  // A transfer that fails leaves the map.
  std::vector<std::shared_ptr<Transfer>> running;
  running.reserve(running_.size());
  for (const auto& entry : running_) running.push_back(entry.second);
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const auto& transfer : running) {
    if (auto due = transfer->check_read_timeout(now); due && (!next || *due < *next)) next = due;
  }
  if (next) check_reads_by(*next);
}

void ClientCore::socket_action(curl_socket_t fd, int events) {
  // A pool closed meanwhile leaves nothing to drive until the next transfer.
  if (multi_ == nullptr) return;
  auto keep = shared_from_this();
  int running = 0;
  // Nested calls come from the transfers' own ends (collect_finished) and are left to the
  // outermost one.
  const bool outermost = !driving_;
  in_action_ = true;
  driving_ = true;
  curl_multi_socket_action(multi_, fd, events, &running);
  collect_finished();
  // A few rounds at most: what curl still asks for after them goes through the strand.
  for (int round = 0; outermost && drive_due_ && round < 4; ++round) {
    drive_due_ = false;
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    collect_finished();
  }
  if (!outermost) return;
  driving_ = false;
  in_action_ = false;
  if (drive_due_) {
    drive_due_ = false;
    drive_later();
  }
  std::vector<std::shared_ptr<Transfer>> removed;
  removed.swap(removed_);
  if (held_heads_.empty()) return;
  std::vector<std::shared_ptr<Transfer>> held;
  held.swap(held_heads_);
  for (const auto& transfer : held) transfer->release_head();
}

void ClientCore::collect_finished() {
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &pending)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* transfer = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
    CURLcode code = message->data.result;
    if (transfer != nullptr) transfer->on_done(code);
  }
}

Transfer::Transfer(std::shared_ptr<ClientCore> core, std::string url_text, bool counted)
    : core_(std::move(core)), url_text_(std::move(url_text)) {
  if (!counted) core_->transfer_made();
}

void Transfer::stop_counting() noexcept {
  if (counted_) {
    counted_ = false;
    core_->transfer_gone();
  }
}

Transfer::~Transfer() {
  stop_counting();
  if (easy_ != nullptr) {
    if (in_multi_) curl_multi_remove_handle(core_->multi(), easy_);
    if (reusable_) {
      core_->give_back_easy(easy_);
    } else {
      curl_easy_cleanup(easy_);
    }
  }
  curl_slist_free_all(header_list_);
}

HttpResult<std::shared_ptr<Transfer>> Transfer::create(std::shared_ptr<ClientCore> core, const Request& request,
                                                        bool counted,
                                                        std::optional<std::chrono::steady_clock::time_point> deadline) {
  const ClientOptions& options = core->options();
  auto self = std::shared_ptr<Transfer>(new Transfer(core, request.url().text(), counted));
  self->deadline_ = deadline;
  global_init();
  CURL* easy = core->take_easy();
  if (easy == nullptr) {
    return utils::fail(HttpError::make(HttpErrorKind::Builder, self->url_text_, "cannot create a curl handle"));
  }
  self->easy_ = easy;
  self->decompress_ = options.decompress;
  const char* protocols = options.https_only ? "https" : "http,https";

  curl_easy_setopt(easy, CURLOPT_URL, self->url_text_.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, self.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, self->error_buffer_);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, self.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, self.get());
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &ClientCore::open_socket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, core.get());
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &ClientCore::close_socket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, core.get());
  if (core->connect_to() != nullptr) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, core->connect_to());
  ClientTrust& trust = core->trust();
  X509_STORE* shared =
      request.url().scheme() == "https" ? trust.shared_store(SystemAnchors::defaults(easy)) : nullptr;
  if (shared != nullptr) {
    // libcurl loads none of its own: the context gets the client's store, which holds the same.
    curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &ClientTrust::use_shared_store);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, shared);
  } else if (trust.has_extra_anchors()) {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &ClientTrust::add_extra_anchors);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &trust);
  }

  auto connect_timeout = request.connect_timeout().value_or(options.connect_timeout);
  if (connect_timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  }
  self->read_timeout_ = request.read_timeout().value_or(options.read_timeout);
  if (options.tcp_keepalive.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options.tcp_keepalive.count()));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options.tcp_keepalive.count()));
  }
  if (options.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent->c_str());
  // An empty proxy turns off the proxy variables of the environment as well.
  curl_easy_setopt(easy, CURLOPT_PROXY, options.proxy ? options.proxy->c_str() : "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  if (options.decompress) {
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }

  auto append = [&](const std::string& line) { self->header_list_ = curl_slist_append(self->header_list_, line.c_str()); };
  auto append_header = [&](const Header& h) {
    // "Name;" is curl's way of sending a header with an empty value.
    append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  };
  const std::shared_ptr<BodySource>& streamed = request.streamed_body();
  // A streamed body's length is its source's, which curl writes itself.
  auto sent_as_given = [&](const Header& h) { return !streamed || !equals_ignore_case(h.name, "Content-Length"); };
  for (const auto& h : options.default_headers.items()) {
    if (!request.headers().contains(h.name) && sent_as_given(h)) append_header(h);
  }
  for (const auto& h : request.headers().items()) {
    if (sent_as_given(h)) append_header(h);
  }

  const std::string& method = request.method();
  if (streamed) {
    // curl reads an upload through the read callback; it is a PUT unless named otherwise.
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    if (method != "PUT") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  }
  // curl sends a request once more, on a new connection, when a reused connection ends without
  // any answer: the server may have acted on it all the same. A request that makes a change
  // (POST, PATCH) must not go twice, so it takes a connection of its own, which curl never resends on.
  if (method == "POST" || method == "PATCH") curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  // A body goes out with the Content-Type its request gives, or none: curl would otherwise
  // call every posted body a form.
  if (method != "GET" && method != "HEAD" && !request.headers().contains("Content-Type") &&
      !options.default_headers.contains("Content-Type")) {
    append("Content-Type:");
  }
  if (streamed) {
    self->source_ = streamed;
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(streamed->length()));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::on_read);
    curl_easy_setopt(easy, CURLOPT_READDATA, self.get());
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::on_seek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, self.get());
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kBodySliceBytes));
    // No "100 Continue" round trip before a large body: curl would wait a second for it.
    append("Expect:");
  } else if (request.body()) {
    self->upload_ = *request.body();
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, self->upload_->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(self->upload_->size()));
    append("Expect:");
  } else if (method != "GET" && method != "HEAD") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  if (self->header_list_ != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, self->header_list_);
  return self;
}

void Transfer::start() {
  if (finished_ || in_multi_) return;
  in_multi_ = true;
  last_activity_ = std::chrono::steady_clock::now();
  core_->add(shared_from_this());
  if (!in_multi_ || finished_) return;
  if (const auto due = next_check()) core_->check_reads_by(*due);
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* opaque) {
  auto* self = static_cast<Transfer*>(opaque);
  std::size_t n = size * count;
  std::string_view line(data, n);
  self->last_activity_ = std::chrono::steady_clock::now();
  if (self->head_done_) return n;  // trailers
  if (line.starts_with("HTTP/")) {
    self->head_ = ResponseHead{};
    std::string_view rest = line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
    std::size_t space = rest.find(' ');
    std::string_view code = utils::trim(rest.substr(0, space), kHeadBlanks);
    unsigned value = 0;
    for (char c : code) {
      if (c < '0' || c > '9') break;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    self->head_.status = static_cast<std::uint16_t>(value > 999 ? 0 : value);
    if (space != std::string_view::npos) {
      self->head_.reason = std::string(utils::trim(rest.substr(space + 1), kHeadBlanks));
    }
    return n;
  }
  std::string_view content = utils::trim(line, kHeadBlanks);
  if (content.empty()) {
    // End of one header block; informational answers (100 Continue) are followed by another.
    if (self->head_.status >= 200) self->head_ready();
    return n;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !self->head_.headers.empty()) {
    self->head_.headers.last_value() += " " + std::string(content);
    return n;
  }
  std::size_t colon = content.find(':');
  if (colon == std::string_view::npos) return n;
  self->head_.headers.add(std::string(utils::trim(content.substr(0, colon), kHeadBlanks)),
                          std::string(utils::trim(content.substr(colon + 1), kHeadBlanks)));
  return n;
}

std::size_t Transfer::on_write(char* data, std::size_t size, std::size_t count, void* opaque) {
  auto* self = static_cast<Transfer*>(opaque);
  std::size_t n = size * count;
  if (!self->head_done_) self->head_ready();
  if (self->body_.size() >= kBodyWindow) {
    // Nobody has read the window yet: hold the connection until the reader asks for more.
    self->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  self->last_activity_ = std::chrono::steady_clock::now();
  if (self->body_.empty() && self->body_.capacity() < n) {
    const std::uint64_t left = self->declared_length_ > self->received_ ? self->declared_length_ - self->received_ : 0;
    // A body of more than a window: its windows are ones the reader handed back, to its end.
    if (!self->arrival_ && left > kBodyWindow) self->arrival_.emplace(response_body_buffers());
    if (self->arrival_ && n <= kLargeBodyWindow) {
      self->body_ = response_body_buffers().take();
    } else {
      const auto window = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBodyWindow));
      self->body_.reserve(std::max<std::size_t>(n, window));
    }
  }
  self->received_ += n;
  self->body_.append(data, n);
  if (self->chunk_waiter_) self->deliver_chunk();
  return n;
}

std::size_t Transfer::on_read(char* buffer, std::size_t size, std::size_t count, void* opaque) {
  auto* self = static_cast<Transfer*>(opaque);
  // Bytes going out count as activity: a read time-out waits for a server that stopped taking
  // them, not for one still receiving a large body.
  self->last_activity_ = std::chrono::steady_clock::now();
  const std::uint64_t length = self->source_->length();
  const std::uint64_t left = length - std::min(self->source_sent_, length);
  if (left == 0) return 0;
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>({size * count, kBodySliceBytes, left}));
  auto got = self->source_->read(std::span<char>(buffer, room));
  if (!got) {
    self->source_error_ = std::move(got).error();
    return CURL_READFUNC_ABORT;
  }
  if (*got == 0 || *got > room) {
    // Ending here would send fewer bytes than the Content-Length said.
    self->source_error_ = "the request body ended after " + std::to_string(self->source_sent_) + " of " +
                          std::to_string(length) + " bytes";
    return CURL_READFUNC_ABORT;
  }
  self->source_sent_ += *got;
  return *got;
}

int Transfer::on_seek(void* opaque, curl_off_t offset, int origin) {
  auto* self = static_cast<Transfer*>(opaque);
  if (origin != SEEK_SET || offset < 0 || !self->source_->seek(static_cast<std::uint64_t>(offset))) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  self->source_sent_ = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

void Transfer::head_ready() {
  if (head_done_) return;
  head_done_ = true;
  if (!decompress_ || !head_.headers.contains("Content-Encoding")) {
    if (auto length = head_.headers.get("Content-Length")) {
      std::uint64_t value = 0;
      for (char c : *length) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) {
          value = 0;
          break;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      declared_length_ = value;
    }
  }
  // The rest of the read that brought the head is still in curl's hands: the waiter gets the
  // head once curl has handed it all over, with the body when that was the whole of it.
  if (core_->in_action()) {
    core_->hold_head(shared_from_this());
    return;
  }
  complete_head(head_);
}

void Transfer::release_head() {
  if (finished_ && !error_ && !paused_ && head_waiter_) whole_ready_.store(true, std::memory_order_release);
  complete_head(head_);
}

std::optional<std::string> Transfer::take_whole_body() {
  if (!whole_ready_.load(std::memory_order_acquire) || !whole_ready_.exchange(false, std::memory_order_acq_rel)) {
    return std::nullopt;
  }
  std::string body;
  body.swap(body_);
  drained_.store(true, std::memory_order_release);
  if (body.empty()) return std::nullopt;
  return body;
}

void Transfer::deliver_chunk() {
  if (!chunk_waiter_) return;
  if (!body_.empty()) {
    std::string chunk;
    chunk.swap(body_);
    if (finished_ && !error_) drained_.store(true, std::memory_order_release);
    complete_chunk(std::optional<std::string>(std::move(chunk)));
    if (paused_ && !finished_) {
      paused_ = false;
      last_activity_ = std::chrono::steady_clock::now();
      // curl hands over the held data from inside this call, into the emptied window.
      curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
    return;
  }
  if (error_) {
    complete_chunk(utils::fail(*error_));
  } else if (finished_) {
    complete_chunk(std::optional<std::string>());
  }
}

void Transfer::on_done(CURLcode code) {
  if (in_multi_) {
    in_multi_ = false;
    auto keep = shared_from_this();
    core_->remove(this);
  }
  // curl reads no more of a streamed body; its bytes (a part of megabytes) go now rather than
  // whenever the reader lets go of the response.
  source_.reset();
  if (finished_) return;
  finished_ = true;
  reusable_ = code == CURLE_OK && !paused_;
  stop_counting();
  arrival_.reset();
  if (code != CURLE_OK) {
    std::string cause = source_error_           ? *source_error_
                        : error_buffer_[0] != '\0' ? std::string(error_buffer_)
                                                    : curl_easy_strerror(code);
    HttpError error = HttpError::make(kind_of(code, head_done_), url_text_, std::move(cause));
    error.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    error.unsent = !head_done_ && nothing_written();
    error_ = error;
    if (!head_done_) complete_head(utils::fail(error));
  } else if (!head_done_) {
    head_ready();
  }
  deliver_chunk();
}

void Transfer::cancel(HttpError error) {
  asio::dispatch(core_->strand(), [self = shared_from_this(), error = std::move(error)]() mutable {
    self->fail(std::move(error));
  });
}

void Transfer::release_drained(std::shared_ptr<Transfer> transfer) {
  Strand& strand = transfer->core_->strand();
  asio::defer(strand, [keep = std::move(transfer)] {});
}

void Transfer::cancel_quietly() {
  asio::post(core_->strand(), [self = shared_from_this()] {
    self->head_waiter_ = nullptr;
    self->chunk_waiter_ = nullptr;
    self->fail(HttpError::make(HttpErrorKind::Body, self->url_text_, "operation cancelled"));
  });
}

bool Transfer::nothing_written() const {
  // The connection was never ready for the request (the lookup, the connection or the TLS
  // handshake failed), and curl counted none of it written: the request's head with a small
  // body goes in one write, counted as the request's size, and a body curl could not write with
  // it goes later through the upload path, counted apart.
  if (easy_ == nullptr) return false;
  long written = 0;
  curl_off_t uploaded = 0;
  curl_off_t ready_after = 0;
  return curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &written) == CURLE_OK && written == 0 &&
         curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK && uploaded == 0 &&
         curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &ready_after) == CURLE_OK && ready_after == 0;
}

void Transfer::fail(HttpError error) {
  if (in_multi_) {
    in_multi_ = false;
    auto keep = shared_from_this();
    core_->remove(this);
    source_.reset();
  }
  if (finished_) return;
  finished_ = true;
  stop_counting();
  arrival_.reset();
  if (!head_done_) error.unsent = nothing_written();
  error_ = error;
  if (!head_done_) complete_head(utils::fail(std::move(error)));
  deliver_chunk();
}

void Transfer::complete_head(HeadResult result) {
  if (!head_waiter_) return;
  auto handler = std::move(head_waiter_);
  head_waiter_ = nullptr;
  complete_later(core_->executor(), std::move(handler), std::move(result));
}

void Transfer::complete_chunk(ChunkResult result) {
  auto handler = std::move(chunk_waiter_);
  chunk_waiter_ = nullptr;
  complete_later(core_->executor(), std::move(handler), std::move(result));
}

std::optional<std::chrono::steady_clock::time_point> Transfer::check_read_timeout(
    std::chrono::steady_clock::time_point now) {
  if (finished_ || (read_timeout_.count() <= 0 && !deadline_)) return std::nullopt;
  // A transfer that waits for its reader is not idle on the server's side; the whole
  // exchange's limit runs on all the same.
  if (paused_) last_activity_ = now;
  const bool idle_too_long = read_timeout_.count() > 0 && now - last_activity_ >= read_timeout_;
  if (idle_too_long || (deadline_ && now >= *deadline_)) {
    fail(HttpError::timed_out_error(url_text_, head_done_ ? HttpErrorKind::Body : HttpErrorKind::Request));
    return std::nullopt;
  }
  return next_check();
}

std::optional<std::chrono::steady_clock::time_point> Transfer::next_check() const {
  std::optional<std::chrono::steady_clock::time_point> due = deadline_;
  if (read_timeout_.count() > 0 && (!due || last_activity_ + read_timeout_ < *due)) due = last_activity_ + read_timeout_;
  return due;
}

}  // namespace olvex::tasks::net::detail
