/*
 * Puts text on the desktop's clipboard by feeding it to a helper program, and keeps a copy in the
 * process. write_text() stores the copy first, under the mutex, then picks a helper by the display
 * variables and what PATH holds. pipe_into() starts that helper, writes the text to its standard
 * input, closes the pipe and waits for its exit status, which decides the result. With no display
 * set, the stored copy alone counts as success.
 */
#include "shell/clipboard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/process_tree.hpp"

extern char** environ;

namespace olvex::shell {
namespace {

std::optional<std::string> find_in_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // Empty entries are passed over rather than read as the current directory: "/usr/bin::/bin"
    // tries two directories.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

bool has_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Starts the program with the text on its standard input and waits (at most a few seconds)
// for it to end; both helpers leave a process of their own behind to serve the selection.
utils::Result<void, std::string> pipe_into(const std::vector<std::string>& argv, const std::string& text) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the helper; the copy made on descriptor 0 does not
  // inherit the flag. If the helper held the write end, it would never see the end of its input.
  if (::pipe2(fds, O_CLOEXEC) != 0) return utils::fail(std::string("clipboard: cannot create a pipe"));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = 0;
  {
    // Noted as this process's own, so the reaping of adopted children leaves its status to us.
    platform::OwnChildStart own;
    // posix_spawn does not search PATH, so argv[0] has to be a path already. It returns the error
    // number itself, 0 meaning started.
    spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    if (spawned == 0) own.started(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (spawned != 0) {
    ::close(fds[1]);
    return utils::fail("clipboard: cannot start " + argv[0]);
  }
  // A helper that ends early must not end this process through SIGPIPE.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fds[1], text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A helper that has closed its input makes write fail with EPIPE, which ends the loop with
    // `written` short of the full size.
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  for (;;) {
    // 0 means the helper is still running. An interrupted call also goes on to the deadline check,
    // so interruptions cannot prolong the wait.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return utils::fail(std::string("clipboard: lost the helper"));
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The killed helper has been waited for by now, so no zombie is left.
      return utils::fail("clipboard: " + argv[0] + " did not finish");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The byte count matters too: a helper may exit with 0 without having read all the text.
  if (written != text.size() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return utils::fail("clipboard: " + argv[0] + " failed");
  }
  return utils::ok;
}

}  // namespace

utils::Result<void, std::string> SystemClipboard::write_text(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    // Stored before any helper runs, so last_text() returns this text even when the write then
    // fails.
    last_ = text;
  }
  if (has_env("WAYLAND_DISPLAY")) {
    // Without wl-copy a Wayland session falls through to xclip if DISPLAY is set as well. Once a
    // helper is found its result is final: a failing wl-copy is not followed by xclip.
    if (auto program = find_in_path("wl-copy")) return pipe_into({*program}, text);
  }
  if (has_env("DISPLAY")) {
    if (auto program = find_in_path("xclip")) return pipe_into({*program, "-selection", "clipboard"}, text);
  }
  if (has_env("WAYLAND_DISPLAY") || has_env("DISPLAY")) {
    return utils::fail(std::string("clipboard: neither wl-copy nor xclip is installed"));
  }
  return utils::ok;
}

std::optional<std::string> SystemClipboard::last_text() const {
  std::lock_guard lock(mutex_);
  return last_;
}

Clipboard& system_clipboard() {
  // Built on the first call and shared by all callers, so they see the same last text.
  static SystemClipboard clipboard;
  return clipboard;
}

}  // namespace olvex::shell
