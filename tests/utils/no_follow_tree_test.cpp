// Listing and removing a folder tree without following links: what is listed, in which order,
// and what survives when links point out of the tree or a folder becomes a link in between.

#include "utils/no_follow_tree.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

bool exists_itself(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

class NoFollowTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write(outside() / "keep.txt", "keep");
    write(outside() / "sub" / "deep.txt", "keep");
  }
  fs::path outside() const { return dir_ / "outside"; }
  void expect_outside_intact() const {
    EXPECT_TRUE(fs::exists(outside() / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside() / "sub" / "deep.txt"));
  }

  test::TempDir dir_;
};

TEST_F(NoFollowTreeTest, ListsEachFolderAfterItsContentAndEntersNoLink) {
  const fs::path tree = dir_ / "tree";
  write(tree / "inner" / "a.txt", "a");
  fs::create_directory_symlink(outside(), tree / "inner" / "to-folder");
  fs::create_symlink(outside() / "keep.txt", tree / "to-file");

  std::vector<std::string> seen;
  auto listed = list_tree_no_follow(tree, [&](const TreeNode& node) {
    seen.push_back(node.name + (node.plain_directory ? "/" : "") + (node.link ? "@" : ""));
  });
  ASSERT_TRUE(listed) << listed.error().to_string();
  ASSERT_TRUE(*listed);
  // Entries of one folder come in the folder's own order; the shape around them is fixed.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen.back(), "tree/");
  const auto at = [&](const std::string& name) { return std::find(seen.begin(), seen.end(), name) - seen.begin(); };
  EXPECT_LT(at("a.txt"), at("inner/"));
  EXPECT_LT(at("to-folder@"), at("inner/"));
  EXPECT_LT(at("to-file@"), at("tree/"));
  EXPECT_TRUE((*listed)->root().plain_directory);

  std::size_t removed = 0;
  ASSERT_TRUE(remove_listed_tree(**listed, [&](const TreeNode&) { ++removed; }));
  EXPECT_EQ(removed, 5u);
  EXPECT_FALSE(exists_itself(tree));
  expect_outside_intact();
}

TEST_F(NoFollowTreeTest, AFinalLinkIsOneEntryWithOrWithoutTrailingSlashes) {
  for (const std::string suffix : {"", "/", "//"}) {
    SCOPED_TRACE("suffix '" + suffix + "'");
    const fs::path link = dir_ / "link";
    fs::create_directory_symlink(outside(), link);
    auto listed = list_tree_no_follow(link.string() + suffix);
    ASSERT_TRUE(listed) << listed.error().to_string();
    ASSERT_TRUE(*listed);
    EXPECT_TRUE((*listed)->root().link);
    EXPECT_FALSE((*listed)->root().plain_directory);
    EXPECT_TRUE((*listed)->root().children.empty());
    ASSERT_TRUE(remove_listed_tree(**listed));
    EXPECT_FALSE(exists_itself(link));
    expect_outside_intact();
  }
}

TEST_F(NoFollowTreeTest, MissingPathsListNothingAndPathsWithoutAnEntryFail) {
  for (const fs::path& missing : {dir_ / "absent", dir_ / "absent" / "below"}) {
    auto listed = list_tree_no_follow(missing);
    ASSERT_TRUE(listed) << missing;
    EXPECT_FALSE(*listed) << missing;
  }
  write(dir_ / "tree" / "x.txt", "x");
  for (const std::string& bad : {(dir_ / "tree" / ".").string(), (dir_ / "tree" / "..").string(), std::string("/")}) {
    auto listed = list_tree_no_follow(bad);
    ASSERT_FALSE(listed) << bad;
    EXPECT_EQ(listed.error().to_string(), "Invalid argument (os error 22)") << bad;
  }
  EXPECT_TRUE(fs::exists(dir_ / "tree" / "x.txt"));
}

TEST_F(NoFollowTreeTest, AFolderSwappedForALinkAfterListingIsRemovedAsTheLink) {
  const fs::path tree = dir_ / "tree";
  write(tree / "sub" / "deep.txt", "x");
  write(tree / "keep.txt", "x");
  auto listed = list_tree_no_follow(tree);
  ASSERT_TRUE(listed && *listed);

  // The listed folder "sub" becomes a link to a folder holding the same names.
  fs::rename(tree / "sub", dir_ / "moved");
  fs::create_directory_symlink(outside(), tree / "sub");
  std::size_t removed = 0;
  ASSERT_TRUE(remove_listed_tree(**listed, [&](const TreeNode&) { ++removed; }));
  EXPECT_EQ(removed, 4u) << "the entries listed below the swapped folder count as gone";
  EXPECT_FALSE(exists_itself(tree));
  expect_outside_intact();
  EXPECT_TRUE(fs::exists(dir_ / "moved" / "deep.txt"));
}

TEST_F(NoFollowTreeTest, EntriesGoneBeforeTheirTurnCountAsRemoved) {
  const fs::path tree = dir_ / "tree";
  write(tree / "a.txt", "a");
  write(tree / "sub" / "b.txt", "b");
  auto listed = list_tree_no_follow(tree);
  ASSERT_TRUE(listed && *listed);
  fs::remove(tree / "a.txt");
  fs::remove_all(tree / "sub");
  std::size_t removed = 0;
  ASSERT_TRUE(remove_listed_tree(**listed, [&](const TreeNode&) { ++removed; }));
  EXPECT_EQ(removed, 4u);
  EXPECT_FALSE(exists_itself(tree));
}

TEST_F(NoFollowTreeTest, AFailureStopsAndKeepsWhatWasRemoved) {
  const fs::path tree = dir_ / "tree";
  write(tree / "sub" / "b.txt", "b");
  auto listed = list_tree_no_follow(tree);
  ASSERT_TRUE(listed && *listed);
  write(tree / "sub" / "late.txt", "late");
  auto removed = remove_listed_tree(**listed);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().to_string(), "Directory not empty (os error 39)");
  EXPECT_FALSE(fs::exists(tree / "sub" / "b.txt"));
  EXPECT_TRUE(fs::exists(tree / "sub" / "late.txt"));
}

// Builds `depth` nested folders named `name` below `root` by handles, each holding a file, the
// deepest a link out of the tree too.
void nest(const fs::path& root, int depth, const std::string& name, const fs::path& outside) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << level;
    const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  EXPECT_EQ(::symlinkat(outside.c_str(), fd, "out"), 0);
  ::close(fd);
}

// The highest open descriptor of this process.
int highest_open_fd() {
  int highest = 2;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) highest = std::max(highest, std::stoi(entry.path().filename().string()));
  return highest;
}

TEST_F(NoFollowTreeTest, OneMountRemovalClearsAnyDepthWithFewHandlesAndEntersNoLink) {
  const fs::path tree = dir_ / "tree";
  write(tree / "a.txt", "a");
  fs::create_directory_symlink(outside(), tree / "to-folder");
  fs::create_symlink(outside() / "keep.txt", tree / "to-file");
  write(tree / "wide" / "x" / "y.txt", "y");
  write(tree / "wide" / "z.txt", "z");
  // 200 levels of 60-letter names: a path of 12,000 bytes to the bottom, far beyond what the
  // system takes as one path.
  nest(tree, 200, std::string(60, 'n'), outside());

  // In a child whose limit of open files leaves room for few more than the walk may hold: a
  // handle per level would run out long before the bottom.
  const int limit = highest_open_fd() + 1 + static_cast<int>(kHeldFolderHandles) + 8;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit few{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(2);
    ::_exit(remove_tree_on_its_mount(tree.string() + "/") ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(exists_itself(tree));
  expect_outside_intact();

  // Nothing there is no failure; a link given as the tree goes as a link.
  EXPECT_TRUE(remove_tree_on_its_mount(dir_ / "missing"));
  fs::create_directory_symlink(outside(), dir_ / "link");
  EXPECT_TRUE(remove_tree_on_its_mount(dir_ / "link"));
  EXPECT_FALSE(exists_itself(dir_ / "link"));
  expect_outside_intact();
  EXPECT_FALSE(remove_tree_on_its_mount(dir_ / ".."));
}

}  // namespace
}  // namespace olvex::utils
