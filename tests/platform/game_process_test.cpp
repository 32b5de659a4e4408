// The game's process: started from an argument vector in its folder with CLASSPATH added,
// standard input on /dev/null, its own process group and nice value; the group is ended only
// while the process is unreaped.

#include "platform/game_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace olvex::platform {
namespace {

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Running, not a zombie waiting for its new parent to reap it.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(GameProcess, RunsWithItsFolderEnvironmentInputGroupAndNiceValue) {
  test::TempDir dir;
  const int own_nice = ::getpriority(PRIO_PROCESS, 0);
  GameProcessSpec spec;
  // Looked up in PATH like a wrapper's first word.
  spec.argv = {"sh", "-c",
               "pwd; echo \"cp=$CLASSPATH\"; read line && echo \"read=$line\" || echo eof; "
               "cut -d' ' -f5 /proc/$$/stat; cut -d' ' -f19 /proc/$$/stat; echo err >&2; exit 3"};
  spec.working_dir = dir.path();
  spec.added_env = {{"CLASSPATH", "/a.jar:/b.jar"}};
  spec.nice = own_nice + 5;
  auto started = GameProcess::start(spec);
  ASSERT_TRUE(started) << started.error();
  auto process = *started;
  const std::string out = read_all(process->take_stdout());
  const std::string err = read_all(process->take_stderr());
  ASSERT_TRUE(process->wait_exited());
  EXPECT_FALSE(process->reaped());
  auto exit = process->reap();
  ASSERT_TRUE(exit) << exit.error();
  EXPECT_EQ(exit->code, 3);
  EXPECT_FALSE(exit->signalled);
  const std::string expected = std::filesystem::canonical(dir.path()).string() + "\ncp=/a.jar:/b.jar\neof\n" +
                               std::to_string(process->pid()) + "\n" + std::to_string(own_nice + 5) + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(err, "err\n");
  // Once reaped there is nothing to end.
  auto late = process->kill_group();
  ASSERT_TRUE(late);
  EXPECT_FALSE(*late);
}

TEST(GameProcess, TheGroupKillEndsWhatTheGameStartedAndAMissingProgramSaysSo) {
  test::TempDir dir;
  GameProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", "sleep 600 & echo $!; wait"};
  spec.working_dir = dir.path();
  auto started = GameProcess::start(spec);
  ASSERT_TRUE(started) << started.error();
  auto process = *started;
  const int out = process->take_stdout();
  std::string first;
  char ch = 0;
  while (::read(out, &ch, 1) == 1 && ch != '\n') first.push_back(ch);
  const pid_t child = static_cast<pid_t>(std::stol(first));
  ASSERT_TRUE(alive(child));
  auto killed = process->kill_group();
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_TRUE(*killed);
  ASSERT_TRUE(process->wait_exited());
  auto exit = process->reap();
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->signalled);
  EXPECT_EQ(exit->code, 128 + SIGKILL);
  // The child was re-parented and reaped by init (or a subreaper); it must be gone.
  EXPECT_TRUE(test::eventually([&] { return !alive(child); }, std::chrono::seconds(5)));
  ::close(out);

  GameProcessSpec missing;
  missing.argv = {"olvex-no-such-wrapper", "java"};
  auto refused = GameProcess::start(missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "olvex-no-such-wrapper: No such file or directory");
  missing.argv = {"/bin/true"};
  missing.working_dir = dir.path() / "gone";
  auto no_dir = GameProcess::start(missing);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error(), "/bin/true: No such file or directory");
}

}  // namespace
}  // namespace olvex::platform

namespace olvex::platform {
namespace {

// The tunnel core's form: both streams on one file emptied at the start, the end asked without
// waiting and without reaping, a bounded wait, and the exit told as text.
TEST(GameProcess, OneOutputFileTheEndPeekedAndTheExitAsText) {
  test::TempDir dir;
  const auto log = dir.path() / "core.log";
  std::ofstream(log) << "left from the last run\n";
  GameProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", "echo one; echo two >&2; echo three; read line; exit 1"};
  spec.output_file = log;
  auto started = GameProcess::start(spec);
  ASSERT_TRUE(started) << started.error();
  auto process = *started;
  EXPECT_EQ(process->take_stdout(), -1);
  // Standard input is /dev/null, so the read ends at once and the shell exits.
  ASSERT_TRUE(process->wait_exited_for(std::chrono::seconds(10)).value());
  auto peeked = process->peek_exit();
  ASSERT_TRUE(peeked && *peeked);
  EXPECT_EQ(**peeked, (ProcessExit{1, false}));
  EXPECT_FALSE(process->reaped());
  // Unreaped: its group is still its own to signal.
  EXPECT_TRUE(process->kill_group().value());
  EXPECT_EQ(process->reap().value(), (ProcessExit{1, false}));
  std::ifstream in(log);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo\nthree\n");

  spec.argv = {"sleep", "30"};
  auto sleeper = GameProcess::start(spec).value();
  EXPECT_EQ(sleeper->peek_exit().value(), std::nullopt);
  EXPECT_FALSE(sleeper->wait_exited_for(std::chrono::milliseconds(50)).value());
  ASSERT_TRUE(sleeper->kill_group().value());
  ASSERT_TRUE(sleeper->wait_exited_for(std::chrono::seconds(10)).value());
  const ProcessExit killed = sleeper->reap().value();
  EXPECT_EQ(exit_text(killed), "signal: 9 (SIGKILL)");

  const std::pair<ProcessExit, const char*> texts[] = {
      {{0, false}, "exit code: 0"}, {{1, false}, "exit code: 1"}, {{255, false}, "exit code: 255"},
      {{128 + SIGTERM, true}, "signal: 15 (SIGTERM)"}, {{128 + SIGSEGV, true}, "signal: 11 (SIGSEGV)"}};
  for (const auto& [exit, text] : texts) EXPECT_EQ(exit_text(exit), text);

  spec.output_file = dir.path() / "missing" / "core.log";
  auto refused = GameProcess::start(spec);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "No such file or directory (os error 2)");
}

// A child that dies with the launcher outlives the thread that asked for it, and not the
// launcher: a stand-in launcher (a forked child of the test) starts it from a thread that ends
// at once, and is then killed with SIGKILL.
TEST(GameProcess, AChildThatDiesWithTheLauncherOutlivesTheAskingThreadOnly) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t launcher = ::fork();
  ASSERT_GE(launcher, 0);
  if (launcher == 0) {
    ::close(pipe_fds[0]);
    pid_t pid = -1;
    std::thread([&] {
      GameProcessSpec spec;
      spec.argv = {"sleep", "60"};
      spec.dies_with_launcher = true;
      auto started = GameProcess::start(spec);
      if (started) {
        pid = (*started)->pid();
        // Kept unreaped and never closed: the stand-in is killed before it could.
        new std::shared_ptr<GameProcess>(*started);
      }
    }).join();
    (void)!::write(pipe_fds[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  pid_t core = -1;
  ASSERT_EQ(::read(pipe_fds[0], &core, sizeof core), static_cast<ssize_t>(sizeof core));
  ::close(pipe_fds[0]);
  ASSERT_GT(core, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(alive(core)) << "the child ended with the thread that asked for it";
  ::kill(launcher, SIGKILL);
  int status = 0;
  ::waitpid(launcher, &status, 0);
  EXPECT_TRUE(test::eventually([&] { return !alive(core); }, std::chrono::seconds(1)));
  ::kill(core, SIGKILL);
}

}  // namespace
}  // namespace olvex::platform
