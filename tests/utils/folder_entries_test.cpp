// Reading an open folder's entries: every entry but "." and ".." with the kind its record
// tells, a stop when asked, the caller's handle left usable, and a handle that is no folder
// refused.

#include "utils/folder_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/temp_dir.hpp"

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;

TEST(FolderEntriesTest, EachEntryComesOnceWithItsKindUntilTheCallerStops) {
  test::TempDir dir;
  std::ofstream(dir / "a.txt") << "a";
  std::ofstream(dir / "b.part") << "b";
  fs::create_directory(dir / "sub");
  fs::create_symlink("a.txt", dir / "link");
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  std::map<std::string, unsigned char> seen;
  ASSERT_TRUE(for_each_folder_entry(fd, [&](std::string_view name, unsigned char type) {
    EXPECT_EQ(name.data()[name.size()], '\0');
    EXPECT_TRUE(seen.emplace(std::string(name), type).second) << name;
    return true;
  }));
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& [name, kind] : std::map<std::string, unsigned char>{
           {"a.txt", DT_REG}, {"b.part", DT_REG}, {"sub", DT_DIR}, {"link", DT_LNK}}) {
    ASSERT_TRUE(seen.contains(name)) << name;
    // A file system that tells no kind leaves it unknown, never a wrong one.
    if (seen[name] != DT_UNKNOWN) {
      EXPECT_EQ(seen[name], kind) << name;
    }
  }

  int calls = 0;
  ASSERT_TRUE(for_each_folder_entry(fd, [&](std::string_view, unsigned char) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);

  // The caller's handle still reads the folder, and a second listing starts from its first entry.
  struct stat info {};
  EXPECT_EQ(::fstatat(fd, "a.txt", &info, 0), 0);
  int again = 0;
  ASSERT_TRUE(for_each_folder_entry(fd, [&](std::string_view, unsigned char) { return ++again > 0; }));
  EXPECT_EQ(again, 4);
  ::close(fd);
}

TEST(FolderEntriesTest, AHandleThatIsNoFolderFailsWithTheSystemsReason) {
  test::TempDir dir;
  std::ofstream(dir / "file") << "x";
  const int fd = ::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  bool called = false;
  const auto listed = for_each_folder_entry(fd, [&](std::string_view, unsigned char) { return called = true; });
  ::close(fd);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().raw_os_error(), ENOTDIR);
  EXPECT_FALSE(called);
  EXPECT_FALSE(for_each_folder_entry(-1, [](std::string_view, unsigned char) { return true; }));
}

}  // namespace
}  // namespace olvex::utils
