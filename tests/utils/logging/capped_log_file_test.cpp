#include "utils/logging/capped_log_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "utils/logging/scratch_dir.hpp"

namespace olvex::utils::logging {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(CappedLogFile, CapBoundaryAtFortyThousandBytes) {
  struct Case {
    std::size_t piece;
    bool restarted;
  };
  // With 39,990 bytes in the file: 10 more bytes land exactly on the cap and stay; 11 or 20
  // would pass it, so the file is emptied first.
  const Case cases[] = {{10, false}, {11, true}, {20, true}, {1, false}};
  for (const auto& c : cases) {
    ScratchDir dir;
    const auto path = dir.path() / "launcher_log_1.log";
    const std::string earlier(39'990, 'e');
    write_file(path, earlier);
    auto file = CappedLogFile::open(path, kMaxLogFileBytes);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ((*file)->size(), 39'990u);

    const std::string piece = std::string(c.piece - 1, 'p') + "\n";
    (*file)->append(piece);
    const std::string content = read_file(path);
    EXPECT_EQ(content, c.restarted ? piece : earlier + piece) << c.piece;
    EXPECT_EQ((*file)->size(), content.size());
  }
}

TEST(CappedLogFile, OversizedPieceGoesWholeIntoAnEmptyFile) {
  ScratchDir dir;
  const auto path = dir.path() / "a.log";
  auto file = CappedLogFile::open(path, 100);
  ASSERT_TRUE(file);
  (*file)->append("first\n");
  const std::string big(250, 'b');
  (*file)->append(big);  // passes the cap: restart, then written whole
  EXPECT_EQ(read_file(path), big);
  (*file)->append("next\n");  // the file is not empty and already over: restart again
  EXPECT_EQ(read_file(path), "next\n");
}

TEST(CappedLogFile, RestartKeepsOnlyTheNewestLines) {
  ScratchDir dir;
  const auto path = dir.path() / "a.log";
  auto file = CappedLogFile::open(path, 30);
  ASSERT_TRUE(file);
  for (int i = 0; i < 7; ++i) (*file)->append("line " + std::to_string(i) + "\n");  // 7 bytes
  // 4 lines fit in 30 bytes (28); the fifth restarts the file.
  EXPECT_EQ(read_file(path), "line 4\nline 5\nline 6\n");
  // Nothing else was created beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(CappedLogFile, OpenFailsForAMissingFolder) {
  ScratchDir dir;
  auto file = CappedLogFile::open(dir.path() / "missing" / "a.log", 100);
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("(os error 2)"), std::string::npos) << file.error();
}

}  // namespace
}  // namespace olvex::utils::logging
