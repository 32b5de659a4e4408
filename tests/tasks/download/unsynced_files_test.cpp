#include "tasks/download/unsynced_files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace olvex::tasks::download {
namespace {

std::size_t open_descriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

std::string content_of(std::size_t i) { return "file " + std::to_string(i) + std::string(i % 97, 'x'); }

// Files handed over for an early write are all closed in the end, however many come at once
// (fewer than a batch, a batch, more than are held waiting), and what the sync leaves on disk
// is every file whole under its final name.
TEST(UnsyncedFilesTest, FilesHandedOverForAnEarlyWriteAreClosedAndKeptWhole) {
  for (const std::size_t files : {std::size_t{1}, std::size_t{32}, std::size_t{300}}) {
    SCOPED_TRACE(std::to_string(files) + " files");
    test::TempDir dir;
    const std::size_t before = open_descriptors();
    for (std::size_t i = 0; i < files; ++i) {
      const auto part = dir / (std::to_string(i) + ".part");
      const auto final_name = dir / (std::to_string(i) + ".bin");
      const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      const std::string bytes = content_of(i);
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ASSERT_EQ(::rename(part.c_str(), final_name.c_str()), 0);
      note_unsynced_folder(dir.path());
      write_back_soon(fd);
    }
    ASSERT_TRUE(sync_unsynced_files());
    EXPECT_TRUE(test::eventually([&] { return open_descriptors() <= before; }))
        << open_descriptors() - before << " still open";
    for (std::size_t i = 0; i < files; ++i) {
      const auto final_name = dir / (std::to_string(i) + ".bin");
      ASSERT_TRUE(std::filesystem::exists(final_name)) << i;
      EXPECT_EQ(std::filesystem::file_size(final_name), content_of(i).size()) << i;
    }
  }
}

}  // namespace
}  // namespace olvex::tasks::download
