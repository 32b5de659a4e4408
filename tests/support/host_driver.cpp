#include "support/host_driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

extern char** environ;

namespace olvex::test {
namespace {

namespace fs = std::filesystem;

struct Child {
  int pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Starts the launcher in its own process group with the home's folders (and `extra`) in its
// environment; its standard input is a pipe when `pipe_input`, /dev/null otherwise.
Child spawn(const std::vector<std::string>& args, const TempHome& home,
            const std::map<std::string, std::string>& extra, bool pipe_input, fs::path program = launcher_executable()) {
  if (!fs::exists(program)) {
    ADD_FAILURE() << "no launcher at " << program << " (build the olvex target or set OLVEX_EXECUTABLE)";
    return {};
  }

  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : home.environment()) env[name] = value;
  for (const auto& [name, value] : extra) env[name] = value;

  // Everything the child needs is prepared before fork: between fork and exec a child of a
  // threaded process may only make plain system calls.
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = home.root().string();

  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  if ((pipe_input && ::pipe2(in_pipe, O_CLOEXEC) != 0) || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const int null_fd = pipe_input ? -1 : ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(pipe_input ? in_pipe[0] : null_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  Child child;
  child.pid = pid;
  if (pipe_input) {
    ::close(in_pipe[0]);
    child.in = in_pipe[1];
  }
  if (null_fd >= 0) ::close(null_fd);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  child.out = out_pipe[0];
  child.err = err_pipe[0];
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close_fd(child.in);
    close_fd(child.out);
    close_fd(child.err);
    child.pid = -1;
  }
  return child;
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The exit code once the child has ended within `limit`.
std::optional<int> wait_for(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return decode_status(status);
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void kill_group(int pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string drain(int fd) {
  std::string out;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      out.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return out;
    }
  }
}

// An answer line of the launcher: an object with "ok" or "err" (and the call's "id").
bool is_answer(const json::Value& line) {
  return line.is_object() && (line.find("ok") != nullptr || line.find("err") != nullptr);
}

}  // namespace

fs::path launcher_executable() {
  if (const char* given = std::getenv("OLVEX_EXECUTABLE"); given != nullptr && *given != '\0') return given;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // <build>/tests/test_x -> <build>/src/main/olvex
  return self.parent_path().parent_path() / "src" / "main" / "olvex";
}

ProcessResult run_launcher(const std::vector<std::string>& args, const TempHome& home,
                           const std::map<std::string, std::string>& env, std::chrono::seconds limit) {
  Child child = spawn(args, home, env, false);
  ProcessResult result;
  if (child.pid < 0) return result;
  std::string out, err;
  std::thread out_reader([&] { out = drain(child.out); });
  std::thread err_reader([&] { err = drain(child.err); });
  auto code = wait_for(child.pid, limit);
  if (!code) {
    ADD_FAILURE() << "the launcher did not end in time";
    kill_group(child.pid);
  }
  // The readers end when the last writer of each pipe (the launcher and anything it started
  // in its group) has gone.
  out_reader.join();
  err_reader.join();
  result.out = std::move(out);
  result.err = std::move(err);
  result.exit_code = code.value_or(-1);
  close_fd(child.out);
  close_fd(child.err);
  return result;
}

HostDriver::HostDriver() : HostDriver(Options{}) {}

HostDriver::HostDriver(Options options) { start(std::move(options)); }

void HostDriver::start(Options options) {
  // A launcher that died early must fail the test that writes to it, not kill the test program.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args;
  if (options.command_line) {
    args = *options.command_line;
  } else {
    args = {"host", options.background_tasks ? "--with-background" : "--no-background"};
  }
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  Child child = options.executable ? spawn(args, home_, options.env, true, *options.executable)
                                   : spawn(args, home_, options.env, true);
  pid_ = child.pid;
  in_fd_ = child.in;
  out_fd_ = child.out;
  err_fd_ = child.err;
  if (pid_ < 0) return;
  out_reader_ = std::thread([this] { read_out(); });
  err_reader_ = std::thread([this] { read_err(); });
}

HostDriver::~HostDriver() {
  close_input();
  if (pid_ >= 0) {
    if (!wait_exit(std::chrono::seconds(10))) {
      ADD_FAILURE() << "the launcher did not end after its input closed";
      kill_group(pid_);
      std::lock_guard lock(mutex_);
      exit_code_ = -1;
    }
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  close_fd(out_fd_);
  close_fd(err_fd_);
}

void HostDriver::read_out() {
  std::string pending;
  // A pipe's default capacity: one read takes whatever the launcher has written.
  constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
  std::vector<char> chunk(kChunkBytes);
  // How far `pending` has been searched for a line feed: a line of megabytes (a task group's
  // answer) comes in many reads, and searching it from its start at each of them took time
  // quadratic in its length, while the launcher's later lines waited in the pipe.
  std::size_t searched = 0;
  for (;;) {
    const ssize_t got = ::read(out_fd_, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(chunk.data(), static_cast<std::size_t>(got));
    std::size_t start = 0;
    std::size_t lf;
    bool any = false;
    while ((lf = pending.find('\n', std::max(start, searched))) != std::string::npos) {
      std::string line = pending.substr(start, lf - start);
      start = lf + 1;
      const auto read_at = std::chrono::steady_clock::now();
      // The launcher writes an event as {"event":"<name>",...}, and an event's name has no
      // character a JSON string escapes; an answer as {"id":...}, parsed by the next wait for an
      // answer so that the reader goes on meanwhile. Anything else is parsed whole.
      constexpr std::string_view kEventHead = R"({"event":")";
      constexpr std::string_view kAnswerHead = R"({"id":)";
      std::optional<std::string> event_name;
      std::optional<json::Value> parsed;
      const bool answer_line = std::string_view(line).starts_with(kAnswerHead);
      if (std::string_view(line).starts_with(kEventHead)) {
        const std::size_t end = line.find('"', kEventHead.size());
        if (end != std::string::npos) event_name = line.substr(kEventHead.size(), end - kEventHead.size());
      }
      if (!event_name && !answer_line) {
        if (auto whole = json::parse(line); whole && whole->is_object()) parsed = std::move(*whole);
      }
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      line_times_.push_back(read_at);
      if (event_name) {
        events_.push_back(EventLine{std::move(*event_name), std::move(line)});
        event_taken_.push_back(false);
      } else if (answer_line) {
        answer_texts_.push_back(std::move(line));
      } else if (parsed) {
        if (const json::Value* name = parsed->find("event"); name != nullptr && name->is_string()) {
          events_.push_back(EventLine{name->as_string(), std::move(line)});
          event_taken_.push_back(false);
        } else if (is_answer(*parsed)) {
          answers_.push_back(std::move(*parsed));
        }
      }
      any = true;
    }
    pending.erase(0, start);
    searched = pending.size();
    if (any) changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  out_closed_ = true;
  changed_.notify_all();
}

void HostDriver::read_err() {
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(err_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::lock_guard lock(mutex_);
    err_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::uint64_t HostDriver::send(const std::string& cmd, const json::Value& args) {
  const std::uint64_t id = next_id_++;
  send_line(json::to_compact_string(json::Value::object({{"id", id}, {"cmd", cmd}, {"args", args}})));
  return id;
}

void HostDriver::send_line(const std::string& line) {
  if (in_fd_ < 0) {
    ADD_FAILURE() << "the launcher's input is closed";
    return;
  }
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(in_fd_, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      ADD_FAILURE() << "cannot write to the launcher: " << std::strerror(errno);
      return;
    }
    done += static_cast<std::size_t>(wrote);
  }
}

std::optional<HostDriver::Answer> HostDriver::answer(const json::Value& id, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  const auto take = [&]() -> std::optional<Answer> {
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      const json::Value* answer_id = it->find("id");
      if (answer_id == nullptr || !(*answer_id == id)) continue;
      Answer a;
      a.id = id;
      if (const json::Value* ok = it->find("ok")) {
        a.ok = true;
        a.value = *ok;
      } else {
        a.value = *it->find("err");
      }
      answers_.erase(it);
      return a;
    }
    return std::nullopt;
  };
  bool timed_out = false;
  for (;;) {
    if (auto found = take()) return found;
    if (!answer_texts_.empty() && !parsing_answers_) {
      // Parsed outside the lock, so that the reader goes on meanwhile; by one wait at a time,
      // so that the answers keep their order.
      parsing_answers_ = true;
      std::deque<std::string> texts;
      texts.swap(answer_texts_);
      lock.unlock();
      std::vector<json::Value> parsed;
      for (const std::string& text : texts) {
        auto whole = json::parse(text);
        if (whole && is_answer(*whole)) parsed.push_back(std::move(*whole));
      }
      lock.lock();
      for (json::Value& one : parsed) answers_.push_back(std::move(one));
      parsing_answers_ = false;
      // Another wait may be for one of these.
      changed_.notify_all();
      continue;
    }
    if (parsing_answers_) {
      // What another wait is parsing may hold this answer: its end is told.
      changed_.wait(lock);
      continue;
    }
    if (out_closed_ || timed_out) return std::nullopt;
    timed_out = changed_.wait_until(lock, deadline) == std::cv_status::timeout;
  }
}

HostDriver::Answer HostDriver::call(const std::string& cmd, const json::Value& args, std::chrono::milliseconds limit) {
  const std::uint64_t id = send(cmd, args);
  auto got = answer(json::Value(id), limit);
  if (!got) {
    ADD_FAILURE() << "no answer to " << cmd << "; the launcher said: " << err_text();
    return Answer{};
  }
  return *got;
}

std::optional<json::Value> HostDriver::wait_event(const std::string& name, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<json::Value> found;
  std::size_t& from = event_scanned_[name];
  changed_.wait_for(lock, limit, [&] {
    for (std::size_t i = from; i < events_.size(); ++i) {
      if (event_taken_[i] || events_[i].name != name) {
        if (i == from) ++from;
        continue;
      }
      auto parsed = json::parse(events_[i].text);
      if (!parsed || !parsed->is_object()) {
        // Not an event after all: no wait takes it.
        event_taken_[i] = true;
        if (i == from) ++from;
        continue;
      }
      event_taken_[i] = true;
      if (i == from) ++from;
      found = std::move(*parsed);
      return true;
    }
    return out_closed_;
  });
  return found;
}

std::vector<std::string> HostDriver::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::chrono::steady_clock::time_point> HostDriver::line_times() const {
  std::lock_guard lock(mutex_);
  return line_times_;
}

std::string HostDriver::err_text() const {
  std::lock_guard lock(mutex_);
  return err_;
}

std::optional<std::string> HostDriver::wait_line(const std::string& prefix, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  std::size_t from = 0;
  changed_.wait_for(lock, limit, [&] {
    for (; from < lines_.size(); ++from) {
      if (lines_[from].starts_with(prefix)) {
        found = lines_[from];
        return true;
      }
    }
    return out_closed_;
  });
  return found;
}

void HostDriver::close_input() { close_fd(in_fd_); }

void HostDriver::send_signal(int signal) {
  if (running()) ::kill(pid_, signal);
}

std::optional<int> HostDriver::wait_exit(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return exit_code_;
  }
  if (pid_ < 0) return std::nullopt;
  auto code = wait_for(pid_, limit);
  std::lock_guard lock(mutex_);
  if (code) exit_code_ = code;
  return exit_code_;
}

bool HostDriver::running() const {
  std::lock_guard lock(mutex_);
  return pid_ >= 0 && !exit_code_;
}

}  // namespace olvex::test
