// Reading a start-up file without ever blocking, and setting one aside under a free name.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"
#include "utils/kept_aside_file.hpp"

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;

// Binary mode hands back the bytes exactly as stored, so the content comparisons below see no
// translation.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(KeptAsideFile, OnlyRegularFilesAreRead) {
  test::TempDir dir("olvex-kept");
  std::ofstream(dir / "plain") << "text";
  fs::create_directory(dir / "folder");
  // Nothing opens the write end of this fifo, so a plain blocking open for reading would hang the
  // test here rather than fail it.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "plain", dir / "link");
  EXPECT_EQ(read_regular_text_file(dir / "plain").value(), "text");
  EXPECT_EQ(read_regular_text_file(dir / "link").value(), "text") << "a link to a file is followed";
  for (const char* name : {"folder", "fifo"}) {
    auto read = read_regular_text_file(dir / name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().kind(), IoErrorKind::InvalidInput) << name;
  }
  EXPECT_EQ(read_regular_text_file(dir / "missing").error().kind(), IoErrorKind::NotFound);
  // 0xE9 opens a three-byte UTF-8 sequence and the file ends right after it, so the read must
  // report InvalidData instead of returning altered text.
  std::ofstream(dir / "latin1", std::ios::binary) << "caf\xE9";
  EXPECT_EQ(read_regular_text_file(dir / "latin1").error().kind(), IoErrorKind::InvalidData);
}

TEST(KeptAsideFile, BackupsTakeTheFirstFreeNameAndACopyWhenTheRenameFails) {
  test::TempDir dir("olvex-kept");
  const fs::path file = dir / "a.json";
  // The plain .corrupt-9 name is taken beforehand, so the backup has to move on to .corrupt-9-1
  // and leave the older content alone.
  std::ofstream(file.string() + ".corrupt-9") << "older";
  std::ofstream(file) << "bad";
  auto kept = keep_aside(file, 9);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, fs::path(file.string() + ".corrupt-9-1"));
  EXPECT_EQ(read_all(file.string() + ".corrupt-9"), "older");
  EXPECT_EQ(read_all(*kept), "bad");

  std::ofstream(file) << "worse";
  // EXDEV is what a rename reports across file systems. With .corrupt-9 and .corrupt-9-1 both
  // taken by now, the copy lands in .corrupt-9-2.
  StepFaultFileOps refuse_rename(1, StepFaultFileOps::Mode::Fail, EXDEV);
  auto copied = keep_aside(file, 9, refuse_rename);
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, fs::path(file.string() + ".corrupt-9-2"));
  EXPECT_EQ(read_all(*copied), "worse");

  StepFaultFileOps stopped(1, StepFaultFileOps::Mode::Stop);
  EXPECT_FALSE(keep_aside(file, 9, stopped));
  // The suffix -3 is the next free one, so a partial backup would show up under this name.
  EXPECT_FALSE(fs::exists(file.string() + ".corrupt-9-3")) << "nothing half-made";
}

}  // namespace
}  // namespace olvex::utils
