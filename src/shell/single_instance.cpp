/*
 * Lets one launcher per user run at a time, over a Unix socket. At start the plugin takes a file
 * lock, then tries to hand its command line to a listener; if that works this launch ends, and if
 * nobody answers it becomes the listener itself. The listener's accept loop gives each connection
 * its own coroutine, which checks the peer's user, reads one JSON request up to end of stream and
 * queues it for the main thread. Both ends compare user ids before launch data is passed on. When
 * the check itself cannot be made, the launcher starts without it.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/environment.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "shell/app_context.hpp"
#include "shell/deep_link.hpp"
#include "utils/io_error.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::shell {

namespace {

constexpr std::string_view kLogTarget = "olvex::shell::single_instance";
// A launch request is a command line and a folder; anything larger is not one.
constexpr std::size_t kMaxRequestBytes = 1 << 20;
// Bounds each blocking send or receive on the sending side, and the reading of a whole request on
// the listening side.
constexpr auto kPeerTimeout = std::chrono::seconds(5);

// Closes the descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Gives the descriptor away: the destructor then finds -1 and closes nothing.
  int release() { return std::exchange(fd, -1); }
};

utils::Result<sockaddr_un, std::string> socket_address(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = socket.native();
  // The terminating zero must fit too. On Linux sun_path holds 108 bytes, so a path of 107 passes
  // and one of 108 is refused rather than cut short.
  if (text.empty() || text.size() >= sizeof(address.sun_path)) {
    return utils::fail("single-instance socket path is too long: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

utils::Result<void, std::string> check_private_folder(const std::filesystem::path& dir) {
  struct stat info{};
  // lstat does not follow links, so a symbolic link in the folder's place fails the folder test
  // below, even when it leads to a folder of the user's own.
  if (::lstat(dir.c_str(), &info) != 0) return utils::fail(utils::os_error_text("cannot inspect " + dir.string(), errno));
  if (!S_ISDIR(info.st_mode)) return utils::fail(dir.string() + " is not a folder");
  if (info.st_uid != ::geteuid()) return utils::fail(dir.string() + " belongs to another user");
  // Mode 0700 gives 0 here; 0750 gives 050 and is refused.
  if ((info.st_mode & 077) != 0) return utils::fail(dir.string() + " is open to other users");
  return utils::ok;
}

}  // namespace

utils::Result<std::filesystem::path, std::string> single_instance_socket_path(
    const platform::Environment& env, std::string_view identifier) {
  const std::string name = std::string(identifier) + "-single-instance.sock";
  // A relative value is ignored: it would depend on the working folder, and two launches could
  // then look for each other in different places.
  if (auto runtime_dir = env.get("XDG_RUNTIME_DIR"); runtime_dir && !runtime_dir->empty() &&
                                                     std::filesystem::path(*runtime_dir).is_absolute()) {
    return std::filesystem::path(*runtime_dir) / name;
  }
  // For identifier "app" and user 1000 the socket becomes /tmp/app-1000/app-single-instance.sock.
  const std::filesystem::path dir =
      std::filesystem::path("/tmp") / (std::string(identifier) + "-" + std::to_string(::geteuid()));
  // An existing folder is the normal case after the first launch. As /tmp is shared, someone else
  // may have made it, so it is used only after the check below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return utils::fail(utils::os_error_text("cannot create " + dir.string(), errno));
  }
  OLVEX_CHECK(check_private_folder(dir));
  return dir / name;
}

bool peer_allowed(uid_t peer, uid_t self) noexcept { return peer == self; }

utils::Result<uid_t, std::string> peer_uid(int socket_fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return utils::fail(utils::os_error_text("cannot read the peer's credentials", errno));
  }
  return credentials.uid;
}

std::string encode_launch_request(const LaunchRequest& request) {
  json::Value::Array args;
  args.reserve(request.args.size());
  // Arguments and paths may hold any bytes, while JSON text is Unicode, so both are converted
  // before they are written.
  for (const std::string& arg : request.args) args.emplace_back(utils::utf8_lossy(arg));
  return json::to_compact_string(
      json::Value::object({{"args", json::Value(std::move(args))}, {"cwd", json::Value(utils::utf8_lossy(request.cwd))}}));
}

utils::Result<LaunchRequest, std::string> decode_launch_request(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return utils::fail(parsed.error().to_string());
  const json::Value* args = parsed->find("args");
  const json::Value* cwd = parsed->find("cwd");
  if (args == nullptr || !args->is_array() || cwd == nullptr || !cwd->is_string()) {
    return utils::fail(std::string("not a launch request"));
  }
  LaunchRequest request;
  for (const json::Value& arg : args->as_array()) {
    // One argument that is not a string rejects the whole request, so the handler never sees a
    // shortened command line.
    if (!arg.is_string()) return utils::fail(std::string("not a launch request"));
    request.args.push_back(arg.as_string());
  }
  request.cwd = cwd->as_string();
  return request;
}

// Runs blocking on the calling thread. NoRunningInstance tells the caller that it may take the
// socket over; an error says only that the state of the other side is unknown.
utils::Result<Handover, std::string> hand_over_launch(const std::filesystem::path& socket,
                                                     const LaunchRequest& request) {
  OLVEX_TRY(const sockaddr_un address, socket_address(socket));
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return utils::fail(utils::os_error_text("cannot create a socket", errno));
  if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int code = errno;
    // ENOENT means there is no socket file, ECONNREFUSED that the file is there but nobody listens
    // on it.
    if (code == ENOENT || code == ECONNREFUSED) return Handover::NoRunningInstance;
    return utils::fail(utils::os_error_text("cannot reach the running launcher", code));
  }
  // Asked before anything is sent, so the command line and folder do not reach a listener run by
  // another user.
  OLVEX_TRY(const uid_t listener, peer_uid(fd.fd));
  if (!peer_allowed(listener, ::geteuid())) {
    return utils::fail("the single-instance socket " + socket.string() + " belongs to user " +
                       std::to_string(listener));
  }
  timeval limit{};
  limit.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kPeerTimeout).count();
  ::setsockopt(fd.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  ::setsockopt(fd.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));

  const std::string message = encode_launch_request(request);
  std::size_t sent = 0;
  while (sent < message.size()) {
    // MSG_NOSIGNAL turns a listener that has gone away into an EPIPE error instead of a SIGPIPE
    // that would end the process. A send may take only part of the message, hence the loop.
    const ssize_t n = ::send(fd.fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::fail(utils::os_error_text("cannot hand the launch over", errno));
    }
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd.fd, SHUT_WR);
  // The listener closes the connection once it has read the request; a listener that does
  // not within the time limit is still the running launcher, and this launch ends anyway.
  char byte = 0;
  // Ends at 0, when the listener closes, or at -1, when the time limit passes or the connection
  // fails. Each of these counts as delivered.
  while (::recv(fd.fd, &byte, 1, 0) > 0) {
  }
  return Handover::Delivered;
}

namespace {

// Whether a launcher listens on the socket (one that only listens must not take its place).
bool someone_listens(const std::filesystem::path& socket) {
  // Connects and closes again without sending a byte, which serve_peer on the other side takes as
  // a mere look and drops silently.
  auto address = socket_address(socket);
  if (!address) return false;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return fd.fd >= 0 && ::connect(fd.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0;
}

}  // namespace

// Shared by the listener, its accept loop and the coroutines serving peers. Those hold it by
// shared_ptr, so it stays valid for them after the listener object is gone.
struct SingleInstanceListener::Impl {
  // Weak: the application holds the listener through its plugin table.
  WeakAppHandle app;
  runtime::Runtime* runtime = nullptr;
  std::filesystem::path socket;
  SingleInstanceHandler handler;
  // Guards `closed` and the clean-up in close().
  std::mutex mutex;
  bool closed = false;
  runtime::AbortHandle accept_task;
  // The socket file this listener made, so that closing never removes another one's.
  dev_t device = 0;
  // An inode number is unique only within one file system, so it is compared together with the
  // device.
  ino_t inode = 0;

  Impl(const AppHandle& a, std::filesystem::path s, SingleInstanceHandler h)
      : app(a), runtime(&a.runtime()), socket(std::move(s)), handler(std::move(h)) {}
};

namespace {

// Answers the bytes up to end of stream, or nothing when the read fails or the request is too
// large. There is no length prefix: the sender marks the end by shutting down its writing side.
boost::asio::awaitable<std::optional<std::string>> read_request(boost::asio::local::stream_protocol::socket& peer) {
  std::string data;
  char buffer[4096];
  for (;;) {
    auto [ec, n] = co_await peer.async_read_some(boost::asio::buffer(buffer),
                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
    data.append(buffer, n);
    // Checked after each piece of at most 4096 bytes, so the data never grows far past the limit.
    // Exactly 1048576 bytes still pass; one more is refused.
    if (data.size() > kMaxRequestBytes) co_return std::nullopt;
    if (ec == boost::asio::error::eof) co_return data;
    if (ec) co_return std::nullopt;
  }
}

// Owns the peer socket, which closes when the coroutine ends. The sender waits for that close, so
// it comes only after the request has been queued or dropped.
boost::asio::awaitable<void> serve_peer(std::shared_ptr<SingleInstanceListener::Impl> impl,
                                        boost::asio::local::stream_protocol::socket peer) {
  auto uid = peer_uid(peer.native_handle());
  if (!uid || !peer_allowed(*uid, ::geteuid())) {
    OLVEX_LOG_WARN(kLogTarget, "Refused a launch hand-over from {}",
                   uid ? "user " + std::to_string(*uid) : uid.error());
    co_return;
  }
  auto read = co_await runtime::with_timeout(read_request(peer), kPeerTimeout, runtime::real_sleeper());
  // The outer value belongs to with_timeout, the inner one is read_request's own result; both must
  // be there.
  if (!read || !*read) {
    OLVEX_LOG_WARN(kLogTarget, "Dropped an incomplete launch hand-over");
    co_return;
  }
  // Closed without a byte: a launch that only looked whether a launcher listens (`olvex host`),
  // handing nothing over.
  if ((*read)->empty()) co_return;
  auto request = decode_launch_request(**read);
  if (!request) {
    OLVEX_LOG_WARN(kLogTarget, "Dropped a launch hand-over: {}", request.error());
    co_return;
  }
  auto alive = impl->app.lock();
  if (!alive) co_return;
  // The queued work holds the application weakly too: the queue is the application's own.
  alive->run_on_main([weak = impl->app, handler = impl->handler, launch = std::move(request).value()]() mutable {
    auto app = weak.lock();
    if (!app) return;
    // Must come before the handler call, which moves the arguments away.
    forward_deep_link(*app, launch.args);
    if (handler) handler(*app, std::move(launch.args), std::move(launch.cwd));
  });
}

// Takes over the listening descriptor. Until assign succeeds the acceptor does not own it, so the
// failure branch closes it by hand; afterwards the acceptor does.
boost::asio::awaitable<void> accept_loop(std::shared_ptr<SingleInstanceListener::Impl> impl, int fd) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  asio::local::stream_protocol::acceptor acceptor(executor);
  boost::system::error_code assigned;
  acceptor.assign(asio::local::stream_protocol(), fd, assigned);
  if (assigned) {
    ::close(fd);
    co_return;
  }
  for (;;) {
    auto [ec, peer] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // These concern a single attempt, such as a client that left before it was accepted, and the
      // loop goes on. Other errors end it, and the launcher runs on without hearing later
      // launches.
      if (ec == asio::error::connection_aborted || ec == asio::error::interrupted) continue;
      OLVEX_LOG_WARN(kLogTarget, "Stopped listening for other launches: {}", ec.message());
      co_return;
    }
    // A task of its own for each peer, so that one slow to send does not hold up the next for the
    // whole time limit.
    impl->runtime->spawn(serve_peer(impl, std::move(peer)));
  }
}

}  // namespace

// The caller must already know that nobody listens on the path and must hold the start lock,
// because an existing socket file is removed here without asking again.
utils::Result<std::shared_ptr<SingleInstanceListener>, std::string> SingleInstanceListener::listen(
    AppHandle app, std::filesystem::path socket, SingleInstanceHandler handler) {
  OLVEX_TRY(const sockaddr_un address, socket_address(socket));
  // A socket file nobody answers on is what an ended launcher leaves behind.
  struct stat existing{};
  // Only a socket is removed. A file of another kind stays, and bind then fails because the path
  // is taken.
  if (::lstat(socket.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(socket.c_str());

  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.fd < 0) return utils::fail(utils::os_error_text("cannot create a socket", errno));
  // Only the user may connect, whatever the folder allows.
  const mode_t old_mask = ::umask(077);
  // bind creates the socket file, with mode 0777 less the mask: 0700 here. The mask belongs to the
  // whole process, so it is put back straight after.
  const int bound = ::bind(fd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  const int bind_error = errno;
  ::umask(old_mask);
  if (bound != 0) return utils::fail(utils::os_error_text("cannot listen on " + socket.string(), bind_error));
  if (::listen(fd.fd, 16) != 0) {
    const int code = errno;
    ::unlink(socket.c_str());
    return utils::fail(utils::os_error_text("cannot listen on " + socket.string(), code));
  }

  auto impl = std::make_shared<Impl>(app, std::move(socket), std::move(handler));
  struct stat made{};
  // Remembers which file bind made. If this fails both numbers stay 0, and close() then leaves the
  // file alone.
  if (::lstat(impl->socket.c_str(), &made) == 0) {
    impl->device = made.st_dev;
    impl->inode = made.st_ino;
  }
  // From here the coroutine owns the descriptor. The abort handle can be stored only afterwards,
  // since the task needs impl to start.
  auto task = app.runtime().spawn(accept_loop(impl, fd.release()));
  impl->accept_task = task.abort_handle();
  return std::shared_ptr<SingleInstanceListener>(new SingleInstanceListener(std::move(impl)));
}

SingleInstanceListener::~SingleInstanceListener() { close(); }

// Runs at the Exit event and again from the destructor; the flag makes the second call do nothing.
void SingleInstanceListener::close() {
  if (!impl_) return;
  std::lock_guard lock(impl_->mutex);
  if (impl_->closed) return;
  impl_->closed = true;
  impl_->accept_task.abort();
  struct stat current{};
  // Another launcher may have put its own socket at this path since, and removing that one would
  // make it unreachable for later launches.
  if (::lstat(impl_->socket.c_str(), &current) == 0 && current.st_dev == impl_->device &&
      current.st_ino == impl_->inode) {
    ::unlink(impl_->socket.c_str());
  }
}

const std::filesystem::path& SingleInstanceListener::socket() const noexcept { return impl_->socket; }

Plugin single_instance_plugin(SingleInstanceHandler handler, SingleInstanceOptions options) {
  // A slot shared by the two callbacks below: start fills it, on_run_event reads it. It stays
  // empty when start returns without listening.
  auto listener = std::make_shared<std::shared_ptr<SingleInstanceListener>>();
  Plugin plugin;
  plugin.name = "single-instance";
  // Trouble with the socket or lock is logged and answered with ok, so it never keeps the launcher
  // from starting. Only a delivered hand-over fails the build.
  plugin.start = [handler = std::move(handler), options = std::move(options),
                  listener](AppHandle& app) -> utils::Result<void, BuildFailure> {
    std::filesystem::path socket = options.socket;
    if (socket.empty()) {
      auto found = single_instance_socket_path(platform::process_environment(), app.context().config.identifier);
      if (!found) {
        OLVEX_LOG_WARN(kLogTarget, "Running without the single-instance check: {}", found.error());
        return utils::ok;
      }
      socket = std::move(found).value();
    }
    // Launches that start at the same moment take turns: each finds either a listener or
    // nobody, never a socket half set up.
    const std::filesystem::path lock_file = socket.string() + ".lock";
    // The lock lasts until this Fd closes at the end of start, and so covers both the look for a
    // listener and the set-up of a new one. The file itself stays for the next launch.
    Fd lock(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.fd < 0 || ::flock(lock.fd, LOCK_EX) != 0) {
      OLVEX_LOG_WARN(kLogTarget, "Running without the single-instance check: {}",
                     utils::os_error_text("cannot lock " + lock_file.string(), errno));
      return utils::ok;
    }
    // Without hand_over the launch only looks: it passes nothing on, and continues without
    // listening if another launcher is there.
    if (options.hand_over) {
      auto handed = hand_over_launch(socket, options.launch);
      if (!handed) {
        OLVEX_LOG_WARN(kLogTarget, "Running without the single-instance check: {}", handed.error());
        return utils::ok;
      }
      if (*handed == Handover::Delivered) {
        return utils::fail(BuildFailure{"another launcher is running; this launch was handed to it", true});
      }
    } else if (someone_listens(socket)) {
      OLVEX_LOG_WARN(kLogTarget, "Running without the single-instance check: another launcher listens on {}",
                     socket.string());
      return utils::ok;
    }
    auto listening = SingleInstanceListener::listen(app, socket, handler);
    if (!listening) {
      OLVEX_LOG_WARN(kLogTarget, "Running without the single-instance check: {}", listening.error());
      return utils::ok;
    }
    *listener = std::move(listening).value();
    return utils::ok;
  };
  plugin.on_run_event = [listener](AppHandle&, RunEvent& event) {
    // Closing at Exit removes the socket file even if something still holds the plugin and its
    // listener.
    if (event.kind == RunEvent::Kind::Exit && *listener) (*listener)->close();
  };
  return plugin;
}

}  // namespace olvex::shell
