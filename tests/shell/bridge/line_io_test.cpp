#include "shell/bridge/line_io.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

}  // namespace
}  // namespace olvex::shell::bridge
