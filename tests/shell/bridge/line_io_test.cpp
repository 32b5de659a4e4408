#include "shell/bridge/line_io.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace olvex::shell::bridge {
namespace {

// What the reader made of the input: lines, and "<too long>" where it refused one.
struct Read {
  std::vector<std::string> items;
  FdLineReader::End end = FdLineReader::End::Failed;
};

// Writes the pieces into a pipe one write at a time (so lines and the cap straddle reads) and
// reads them back with the cap.
Read read_through_pipe(const std::vector<std::string>& pieces, std::size_t cap) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (const std::string& piece : pieces) {
      std::size_t done = 0;
      while (done < piece.size()) {
        const ssize_t n = ::write(fds[1], piece.data() + done, piece.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
    ::close(fds[1]);
  });
  Read out;
  FdLineReader reader(fds[0], cap);
  out.end = reader.run([&](std::string_view line) { out.items.emplace_back(line); },
                       [&] { out.items.emplace_back("<too long>"); });
  writer.join();
  ::close(fds[0]);
  return out;
}

TEST(FdLineReaderTest, SplitsLinesAndRefusesTheOnesPastTheCap) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"plain", {"a\nbb\n"}, {"a", "bb"}},
      {"last line without a line feed", {"a\nlast"}, {"a", "last"}},
      {"empty lines kept", {"\n\nx\n"}, {"", "", "x"}},
      {"a line across writes", {"abc", "def", "gh\n", "i\n"}, {"abcdefgh", "i"}},
      {"exactly the cap", {"12345678\n"}, {"12345678"}},
      {"one past the cap, the rest of the input still read", {"123456789\nok\n"}, {"<too long>", "ok"}},
      {"a long line across writes, refused once", {"12345", "6789", "abcdef", "\nnext\n"}, {"<too long>", "next"}},
      {"a long line at the end without a line feed", {"ok\n", "123456789012"}, {"ok", "<too long>"}},
      {"the cap passed by the piece that ends the line", {"1234567", "89\nz\n"}, {"<too long>", "z"}},
      {"two long lines in a row", {"123456789\n", "abcdefghij\nq\n"}, {"<too long>", "<too long>", "q"}},
  };
  for (const Case& c : cases) {
    const Read read = read_through_pipe(c.pieces, 8);
    EXPECT_EQ(read.end, FdLineReader::End::EndOfInput) << c.name;
    EXPECT_EQ(read.items, c.items) << c.name;
  }
}

TEST(FdLineReaderTest, ALineOfManyWritesComesBackWhole) {
  // How the cost grows with the line's length is measured in bench/host_line_reader_bench.cpp;
  // here only that a line of 32 MiB in 64 KiB writes is read once, whole and unchanged.
  std::vector<std::string> pieces;
  std::string expected;
  for (int i = 0; i < 512; ++i) {
    pieces.emplace_back(64 * 1024, static_cast<char>('a' + i % 26));
    expected += pieces.back();
  }
  pieces.emplace_back("\nafter\n");
  const Read read = read_through_pipe(pieces, kMaxLineBytes);
  EXPECT_EQ(read.end, FdLineReader::End::EndOfInput);
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_TRUE(read.items[0] == expected) << "a line of " << read.items[0].size() << " bytes";
  EXPECT_EQ(read.items[1], "after");
}

// Everything written to a pipe until its write end closes, read by a thread of its own.
class PipeDrain {
 public:
  PipeDrain() {
    EXPECT_EQ(::pipe(fds_), 0);
    reader_ = std::thread([this] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  ~PipeDrain() { ::close(fds_[0]); }
  int fd() const { return fds_[1]; }
  // Closes the write end and answers every byte that came through.
  std::string finish() {
    ::close(fds_[1]);
    reader_.join();
    return text_;
  }

 private:
  int fds_[2] = {-1, -1};
  std::thread reader_;
  std::string text_;
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  EXPECT_EQ(start, text.size()) << "a last line without its line feed";
  return lines;
}

std::size_t filler_length(int i) { return i % 500 == 499 ? 6000 : static_cast<std::size_t>((i * 37) % 700); }

TEST(QueuedLineWriterTest, LinesOfManyThreadsArriveWholeAndInTheirOrderInFewWrites) {
  PipeDrain pipe;
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  std::size_t writes = 0;
  {
    // A bound far below what the threads send, so that senders also wait for room.
    QueuedLineWriter writer(pipe.fd(), 4096);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, t] {
        for (int i = 0; i < kLines; ++i) {
          // Lines of several lengths, some longer than the pipe writes atomically, now and then
          // one past the bound (written by its sender in place).
          const std::string filler(filler_length(i), static_cast<char>('a' + t));
          writer.write_line(std::to_string(t) + " " + std::to_string(i) + " " + filler);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    writer.close();
    writes = writer.writes();
    EXPECT_LE(writer.peak_queued_bytes(), 4096u + 800u);
  }
  const std::vector<std::string> lines = split_lines(pipe.finish());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &i), 2) << line.substr(0, 40);
    ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 40);
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++) << "thread " << t << " out of order";
    const std::string filler(filler_length(i), static_cast<char>('a' + t));
    EXPECT_EQ(line, std::to_string(t) + " " + std::to_string(i) + " " + filler) << "a line cut or mixed";
  }
  // One write a line would be 16,000.
  EXPECT_LT(writes, static_cast<std::size_t>(kThreads * kLines) / 2);
}

TEST(QueuedLineWriterTest, ALineLongerThanTheBoundAndLinesAfterCloseKeepTheirPlace) {
  PipeDrain pipe;
  const std::string long_line(100000, 'L');
  {
    QueuedLineWriter writer(pipe.fd(), 1024);
    EXPECT_TRUE(writer.write_line("first"));
    EXPECT_TRUE(writer.write_line(long_line));
    EXPECT_TRUE(writer.write_line("third"));
    writer.flush();
    EXPECT_TRUE(writer.write_line("fourth"));
    writer.close();
    // Written by the caller once the writer's thread has gone.
    EXPECT_TRUE(writer.write_line("after close"));
  }
  const std::vector<std::string> expected = {"first", long_line, "third", "fourth", "after close"};
  EXPECT_EQ(split_lines(pipe.finish()), expected);
}

TEST(QueuedLineWriterTest, ALineAfterQuietGoesAtOnceAndTheLinesRightAfterAWriteGoTogether) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The read of a line that was gathered instead of written would wait out the gathering.
  std::string received;
  const std::string wide(QueuedLineWriter::kMaxQueuedBytes / 2, 'w');
  auto read_line = [&] {
    std::string line;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  };
  {
    QueuedLineWriter writer(fds[1], QueuedLineWriter::kMaxQueuedBytes, std::chrono::hours(1));
    EXPECT_TRUE(writer.write_line("alone"));
    EXPECT_EQ(read_line(), "alone");
    // Within the gathering time of that write: these wait for each other, until a flush
    // takes them.
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(writer.write_line("line " + std::to_string(i)));
    writer.flush();
    EXPECT_EQ(writer.writes(), 2u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(read_line(), "line " + std::to_string(i));
    // A sender that finds no room does not wait for the gathering either, nor does close().
    std::thread drain([&] {
      for (int i = 0; i < 3; ++i) received += read_line() + "\n";
      received += read_line();
    });
    EXPECT_TRUE(writer.write_line(wide));
    EXPECT_TRUE(writer.write_line(wide));
    EXPECT_TRUE(writer.write_line(wide));
    EXPECT_TRUE(writer.write_line("last"));
    writer.close();
    drain.join();
  }
  EXPECT_EQ(received, wide + "\n" + wide + "\n" + wide + "\nlast");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(QueuedLineWriterTest, AClosedDescriptorFailsTheLinesAfterIt) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  QueuedLineWriter writer(fds[1]);
  // The first line is queued before its write fails (SIGPIPE is ignored by the launcher).
  const auto old = ::signal(SIGPIPE, SIG_IGN);
  writer.write_line("lost");
  writer.flush();
  EXPECT_FALSE(writer.write_line("refused"));
  writer.close();
  ::signal(SIGPIPE, old);
  ::close(fds[1]);
}

double process_cpu_seconds() {
  timespec now {};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Processor seconds (the whole process: writer and reader) to read one line of `bytes` bytes
// fed in 64 KiB writes; the best of three runs. Processor time, not wall time: on a busy
// machine the hand-offs between writer and reader wait for the scheduler, which says nothing
// about the reader.
double seconds_for_line(std::size_t bytes) {
  const std::string piece(64 * 1024, 'x');
  std::vector<std::string> pieces(bytes / piece.size(), piece);
  pieces.emplace_back("\n");
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const double start = process_cpu_seconds();
    const Read read = read_through_pipe(pieces, kMaxLineBytes);
    best = std::min(best, process_cpu_seconds() - start);
    EXPECT_EQ(read.items.size(), 1u);
  }
  return best;
}

TEST(FdLineReaderTest, ALongLineCostsInProportionToItsLength) {
  // Not a speed test (bench/host_line_reader_bench.cpp measures that): a reader that looks at
  // what it holds again on every read takes about 64 times longer for 8 times the bytes (for
  // 32 MiB, several processor seconds); one that reads linearly about 8 times, plus what the
  // fresh memory for the longer line costs (up to most of a second while other test programs
  // fill the machine's memory bandwidth).
  const double small = seconds_for_line(std::size_t{4} << 20);
  const double large = seconds_for_line(std::size_t{32} << 20);
  EXPECT_LT(large, std::max(small * 24, 2.0)) << "4 MiB: " << small << " s, 32 MiB: " << large << " s";
}

}  // namespace
}  // namespace olvex::shell::bridge
