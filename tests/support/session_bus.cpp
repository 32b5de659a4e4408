/*
 * Runs a dbus-daemon and fake services as child processes and reads back the calls they record.
 * Each child is started with its standard output on a pipe, and its first line tells that it is
 * ready: the daemon prints its address, a service prints "ready". The address must be there before
 * a service can start, since it goes into the service's environment. Services append to
 * calls.jsonl in the private folder, which is read afresh on each query.
 */
#include "support/session_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/child_run.hpp"
#include "utils/atomic_file.hpp"

extern char** environ;

namespace olvex::test {
namespace {

// How long the daemon or a service may take to say it is ready.
constexpr auto kStartLimit = std::chrono::seconds(20);

struct Started {
  pid_t pid = -1;
  int out = -1;  // the child's standard output, to read
};

// `quiet`: standard error to /dev/null (the daemon's complaints about limits it may not raise).
Started spawn_reading(const std::vector<std::string>& args, const std::string& bus_address, bool quiet) {
  // Both arrays are built before the fork: in a process with other threads, the allocator's lock
  // may be held at the fork and stay held in the child.
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("DBUS_SESSION_BUS_ADDRESS=")) continue;
    env_text.emplace_back(*entry);
  }
  if (!bus_address.empty()) env_text.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
  std::vector<char*> envp;
  // The pointers lead into env_text's strings, so env_text must not change from here until the
  // exec.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = args;
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  // The child's copy on descriptor 1 loses O_CLOEXEC through dup2; the pipe's own ends close at
  // exec, so the reader sees the end once the child's output is closed.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  const int null_fd = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  const pid_t pid = ::fork();
  // The child leads a process group of its own, which lets stop() reach its descendants through
  // the negative pid.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(pipe_fds[1], 1);
    if (null_fd >= 0) ::dup2(null_fd, 2);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  if (null_fd >= 0) ::close(null_fd);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return {};
  }
  // The caller now owns both: it must close `out` and pass `pid` to stop().
  return Started{pid, pipe_fds[0]};
}

// The child's first line, without its end; empty when none comes in time.
std::string first_line(int fd) {
  std::string line;
  // One deadline covers the whole line, so a child that trickles bytes cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return {};
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout goes round once more and ends at the check of the time left.
    if (ready <= 0) continue;
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // Output that ends before a newline counts as no line, and what was read of it is dropped.
    if (got <= 0) return {};
    if (c == '\n') return line;
    line += c;
  }
}

void stop(pid_t pid) {
  // Negating an unset pid of -1 would signal process 1, and 0 would signal the caller's own group.
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// A session bus that starts no service by itself: the standard session configuration would
// have it start the machine's own (a keyring, the settings service) on the first call for them,
// in the test's environment, so on the folders of the user running the tests.
std::string bus_config(const std::filesystem::path& dir) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + dir.string() + R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

PrivateSessionBus::PrivateSessionBus() {
  const std::filesystem::path config = dir_ / "bus.conf";
  if (!utils::write_file_atomically(config, bus_config(dir_.path()))) {
    error_ = "cannot write the bus's configuration";
    return;
  }
  // --nofork keeps the daemon under the pid spawned here, the one the destructor kills.
  Started daemon = spawn_reading({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, "", true);
  if (daemon.pid < 0) {
    error_ = "cannot start dbus-daemon";
    return;
  }
  daemon_ = daemon.pid;
  address_ = first_line(daemon.out);
  ::close(daemon.out);
  if (address_.empty()) error_ = "dbus-daemon printed no address";
}

PrivateSessionBus::~PrivateSessionBus() {
  // The folder outlives both steps, as members are destroyed after this body.
  for (pid_t pid : services_) stop(pid);
  stop(daemon_);
}

bool PrivateSessionBus::start_services(const std::vector<std::string>& flags) {
  if (!running()) return false;
  std::vector<std::string> args{sibling_program("fake_desktop_bus"), "--record", (dir_ / "calls.jsonl").string()};
  args.insert(args.end(), flags.begin(), flags.end());
  Started service = spawn_reading(args, address_, false);
  if (service.pid < 0) {
    error_ = "cannot start " + args.front();
    return false;
  }
  // Kept before the wait, so that a service that never gets ready is still stopped by the
  // destructor.
  services_.push_back(service.pid);
  // The pipe is closed after this line, so a service that prints more later would get SIGPIPE.
  const std::string said = first_line(service.out);
  ::close(service.out);
  if (said != "ready") {
    error_ = args.front() + " did not get ready";
    return false;
  }
  return true;
}

std::vector<json::Value> PrivateSessionBus::calls() const {
  std::vector<json::Value> out;
  auto text = utils::read_file(dir_ / "calls.jsonl");
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a line still being written
    // A complete line that does not parse is skipped, so it does not count towards wait_calls.
    if (auto value = json::parse(rest.substr(0, end))) out.push_back(std::move(*value));
    rest.remove_prefix(end + 1);
  }
  return out;
}

std::vector<json::Value> PrivateSessionBus::wait_calls(std::size_t count, std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto found = calls();
    // Past the limit the result may hold fewer than `count` calls; the caller has to check its
    // size.
    if (found.size() >= count || std::chrono::steady_clock::now() > deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace olvex::test
