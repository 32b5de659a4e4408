#pragma once
// Black-box driving of the launcher: `olvex host` (and one-shot `olvex invoke`) run as child
// processes in a temporary home whose XDG folders are all set, so nothing of the machine's
// own user is read or written.
//
//   olvex::test::HostDriver host;                       // starts `olvex host --no-background`
//   auto answer = host.call("extract_filename", json::Value::object({{"pathStr", "a/b.txt"}, {"withExt", true}}));
//   EXPECT_TRUE(answer.ok);                             // answer.value == "b.txt"
//   auto event = host.wait_event("tray-popup-open");     // the whole event line, parsed
//   host.close_input();                                 // end of input: the launcher exits
//   EXPECT_EQ(host.wait_exit(), 0);
//
// Routing variables (OLVEX_CONNECT_TO, OLVEX_CA_FILE) and anything else go in Options::env.
// The launcher is found through $OLVEX_EXECUTABLE, else beside the test program's build tree
// (<build>/src/main/olvex). Every wait has a time limit; a child still running at the end is
// killed with its process group.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_home.hpp"
#include "utils/json/value.hpp"

namespace olvex::test {

inline constexpr std::chrono::seconds kHostWait{30};

std::filesystem::path launcher_executable();

// A finished child: its exit code (128 + signal when a signal ended it) and its output.
struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the launcher with the arguments (the program path is added), its standard input empty,
// and waits for it to end.
ProcessResult run_launcher(const std::vector<std::string>& args, const TempHome& home,
                           const std::map<std::string, std::string>& env = {},
                           std::chrono::seconds limit = kHostWait);

class HostDriver {
 public:
  struct Options {
    bool background_tasks = false;
    std::map<std::string, std::string> env;
    std::vector<std::string> extra_args;
    // Arguments to run instead of `host ...` ({} for the desktop launcher itself).
    std::optional<std::vector<std::string>> command_line;
    // A launcher to run instead of launcher_executable() (a copy the test may change).
    std::optional<std::filesystem::path> executable;
  };
  struct Answer {
    bool ok = false;
    json::Value value;
    json::Value id;
  };

  HostDriver();
  explicit HostDriver(Options options);
  ~HostDriver();
  HostDriver(const HostDriver&) = delete;
  HostDriver& operator=(const HostDriver&) = delete;

  const TempHome& home() const { return home_; }
  // The launcher's process id (-1 when it could not be started), to read its /proc entries.
  int pid() const { return pid_; }

  // Sends one request with a fresh numeric id and answers the id.
  std::uint64_t send(const std::string& cmd, const json::Value& args = json::Value::object());
  void send_line(const std::string& line);
  // The answer whose id is `id`; nothing when none came in time. Events seen meanwhile are kept.
  std::optional<Answer> answer(const json::Value& id, std::chrono::milliseconds limit = kHostWait);
  // send() and answer(); fails the running test when no answer comes.
  Answer call(const std::string& cmd, const json::Value& args = json::Value::object(),
              std::chrono::milliseconds limit = kHostWait);

  // The first event line of that name not returned before, parsed; nothing when none came.
  std::optional<json::Value> wait_event(const std::string& name, std::chrono::milliseconds limit = kHostWait);
  // Every line the launcher wrote so far, in order.
  std::vector<std::string> lines() const;
  // When each of lines() was read, in the same order.
  std::vector<std::chrono::steady_clock::time_point> line_times() const;
  std::string err_text() const;

  // Every line written so far appears in lines(); waits for one that starts with `prefix`.
  std::optional<std::string> wait_line(const std::string& prefix, std::chrono::milliseconds limit = kHostWait);

  void close_input();
  void send_signal(int signal);
  // The exit code once the launcher has ended; nothing when it is still running after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = kHostWait);
  bool running() const;

 private:
  void start(Options options);
  void read_out();
  void read_err();

  TempHome home_;
  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::uint64_t next_id_ = 1;
  std::thread out_reader_;
  std::thread err_reader_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::steady_clock::time_point> line_times_;
  std::deque<json::Value> answers_;
  // Answer lines as they came, parsed by the next wait for an answer (outside the lock).
  std::deque<std::string> answer_texts_;
  // A wait is parsing answer texts it took out of answer_texts_.
  bool parsing_answers_ = false;
  // An event line as it came, with its name: most are never waited for (a task group writes
  // thousands), so a line is parsed only when a wait takes it, and the reader keeps up with a
  // launcher that writes megabytes of them.
  struct EventLine {
    std::string name;
    std::string text;
  };
  std::vector<EventLine> events_;
  std::vector<bool> event_taken_;
  // Per event name, the index before which every event is taken or of another name: a wait
  // looks only at what came since, so thousands of waits through a group's events stay linear.
  std::map<std::string, std::size_t, std::less<>> event_scanned_;
  std::string err_;
  bool out_closed_ = false;
  std::optional<int> exit_code_;
};

}  // namespace olvex::test
