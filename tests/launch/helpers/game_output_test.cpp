// The output readers of a game: lines cut at LF (CR LF and a last line without LF included),
// each written to the game log and sent to the game-log window only, the first readiness marker
// of either stream taken once, and the pipe drained to its end even when the log cannot be
// written.

#include "launch/helpers/process_monitor/game_output.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "shell/shell_test_app.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch {
namespace {

// Feeds known bytes to the line splitter, the marker search and the pipe readers, and checks what
// comes out at the other end. The reader tests run game_output_reader on its own thread over a
// real pipe; closing the write end is what lets the reader finish, so it must come before the
// join. Log file, ready flag, ready time and readiness signal are held in one ReaderShared, which
// both readers must use for the first marker to count across streams.
std::vector<std::string> split_all(const std::vector<std::string>& chunks) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) splitter.feed(chunk, [&](std::string_view line) { lines.emplace_back(line); });
  // finish hands over a last line that had no LF, and nothing when the input ended with one.
  if (auto last = splitter.finish()) lines.push_back(*last);
  return lines;
}

TEST(LineSplitter, LinesLoseTheirEndsAcrossChunks) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(split_all({"a\nb\r\nc"}), (Lines{"a", "b", "c"}));
  // A CR at the end of a chunk cannot be judged until the next chunk shows whether an LF follows.
  EXPECT_EQ(split_all({"ab", "c\r", "\nd\n"}), (Lines{"abc", "d"}));
  // Blank lines are lines too, while no input at all gives none.
  EXPECT_EQ(split_all({"\n\r\n"}), (Lines{"", ""}));
  // Only one CR before the LF goes; a CR elsewhere stays.
  EXPECT_EQ(split_all({"x\r\r\n", "a\rb\n"}), (Lines{"x\r", "a\rb"}));
  EXPECT_EQ(split_all({}), Lines{});
  // A line three times the size of the read buffer must come out whole, not cut at the buffer's
  // edge.
  const std::string long_line(3 * kOutputBufferSize, 'x');
  EXPECT_EQ(split_all({long_line.substr(0, 100), long_line.substr(100), "\n"}), (Lines{long_line}));
}

TEST(ReadinessMarkers, AnyCaseOfAnyMarker) {
  EXPECT_TRUE(holds_readiness_marker("[23:17:10] [Render thread/INFO]: Environment"));
  EXPECT_TRUE(holds_readiness_marker("LWJGL Version: 3.2.2"));
  EXPECT_TRUE(holds_readiness_marker("[main/INFO]: SpongePowered MIXIN Subsystem Version=0.8.2"));
  EXPECT_TRUE(holds_readiness_marker("GL info: NVIDIA"));
  EXPECT_TRUE(holds_readiness_marker("lwjgl openal ok"));
  EXPECT_FALSE(holds_readiness_marker("[main/INFO]: Loading for game Minecraft 1.17.1"));
  // The two spaces break the marker, so the text between words must match exactly even though case
  // does not matter.
  EXPECT_FALSE(holds_readiness_marker("render  thread"));
}

class GameOutputTest : public ::testing::Test {
 protected:
  struct Pipe {
    int read = -1;
    int write = -1;
  };
  static Pipe make_pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return {fds[0], fds[1]};
  }
  // A write to a pipe may take only part of the bytes, so the rest is sent until nothing remains.
  static void put(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Each call makes a new flag, time and signal, so two readers that belong together need the same
  // returned object.
  ReaderShared shared(std::shared_ptr<GameLogFile> log, bool display) {
    // The signal is made for two senders, one per stream; a test that runs a single reader has to
    // drop the other one itself.
    return ReaderShared{handle_, "game_log_7", display, std::move(log), std::make_shared<std::atomic<bool>>(false),
                        std::make_shared<ReadyTime>(), std::make_shared<ReadinessSignal>(2), &runtime::real_clock()};
  }

  std::vector<std::string> output_events() const {
    std::vector<std::string> lines;
    for (const auto& event : shell_.recorder->events()) {
      if (event.event != kGameOutputEvent) continue;
      // Every output event must be addressed to the one log window and not broadcast.
      EXPECT_EQ(event.target, std::optional<std::string>("game_log_7"));
      lines.push_back(event.payload.as_string());
    }
    return lines;
  }

  shell::test::TestShell shell_;
  // Members are initialised in the order declared, so the app is built from the shell first and
  // the handle is taken from the app after it.
  shell::App app_ = shell_.build();
  shell::AppHandle handle_ = app_.handle();
};

TEST_F(GameOutputTest, BothStreamsReachTheLogAndTheWindowAndTheFirstMarkerCounts) {
  const auto path = shell_.home.path() / "game_log_7.log";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ReaderShared both = shared(std::make_shared<GameLogFile>(fd), true);
  Pipe out = make_pipe(), err = make_pipe();
  std::thread out_reader([&] { game_output_reader(out.read, both); });
  put(out.write, "[main/INFO]: loading\r\n");
  put(out.write, "bad \xff byte\n");
  // This is written before its reader exists; the pipe holds the short line until the thread
  // starts.
  put(err.write, "[Render thread/INFO]: LWJGL Version 3\n");
  std::thread err_reader([&] { game_output_reader(err.read, both); });
  ASSERT_TRUE(test::eventually([&] { return both.ready_flag->load(); }));
  // The time is saved before the later marker is written, so the comparison further down can show
  // that the second marker did not replace it.
  const std::optional<runtime::TimePoint> first = both.ready_time->get();
  ASSERT_TRUE(first);
  put(out.write, "[Render thread/INFO]: later marker\nlast without LF");
  ::close(out.write);
  ::close(err.write);
  out_reader.join();
  err_reader.join();

  auto outcome = shell_.runtime->block_on(both.readiness->wait());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, ReadinessSignal::Outcome::Ready);
  EXPECT_EQ(both.ready_time->get(), first) << "the first marker's time stays";
  // The lone byte 0xFF is not valid UTF-8 and reaches the window as the replacement character, EF
  // BF BD.
  const std::vector<std::string> expected_out{"[main/INFO]: loading", "bad \xEF\xBF\xBD byte",
                                              "[Render thread/INFO]: later marker", "last without LF"};
  std::vector<std::string> events = output_events();
  // Four lines from the output stream and one from the error stream.
  EXPECT_EQ(events.size(), 5u);
  auto log = utils::read_file(path);
  ASSERT_TRUE(log);
  // The two streams interleave freely, so lines are searched for rather than compared in order.
  // The last one gains an LF in the log although the game sent none.
  for (const std::string& line : {std::string("[main/INFO]: loading\n"), std::string("last without LF\n"),
                                  std::string("[Render thread/INFO]: LWJGL Version 3\n")}) {
    EXPECT_NE(log->find(line), std::string::npos) << line;
  }
  EXPECT_EQ(log->find('\r'), std::string::npos);
  EXPECT_NE(std::find(events.begin(), events.end(), expected_out[1]), events.end());
  EXPECT_EQ(events.back(), "last without LF");
}

TEST_F(GameOutputTest, WithoutTheLogShownNoEventAndAFailingLogStillDrainsThePipe) {
  // On Linux each write to /dev/full fails for lack of space, which stands in for a full disk.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  auto log = std::make_shared<GameLogFile>(full);
  ReaderShared hidden = shared(log, false);
  Pipe out = make_pipe();
  std::thread reader([&] { game_output_reader(out.read, hidden); });
  // Far more than a pipe holds: the writer only gets through because the reader keeps reading.
  const std::string line(1000, 'y');
  // About 4 MB in total, while a Linux pipe holds 64 KiB by default; a reader that gave up on the
  // failing log would leave this loop blocked forever.
  for (int i = 0; i < 4000; ++i) put(out.write, line + "\n");
  ::close(out.write);
  reader.join();
  EXPECT_GT(log->failed_writes(), 0u);
  EXPECT_TRUE(output_events().empty());
  // The reader has let go of its share at the end of the pipe. Dropping the second leaves no
  // sender, and since no line held a marker, the wait ends as disconnected.
  hidden.readiness->drop_sender();
  auto outcome = shell_.runtime->block_on(hidden.readiness->wait());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, ReadinessSignal::Outcome::Disconnected);
}

}  // namespace
}  // namespace olvex::launch
