// The modpack view of an instance's files: which files are listed, which are unticked by
// default and the entries suggested for them, over real folders with links, a link loop and
// folders that cannot be read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/misc/modpack_file_listing.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"
#include "utils/full_lowercase.hpp"

namespace olvex::instance::helpers::misc {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Entries = std::vector<ModpackFileEntry>;

void put(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

TEST(ModpackFileListingTest, ListsWhatAPackTakesAndSuggestsTheDefaultEntries) {
  test::TempDir dir("olvex-listing");
  const fs::path root = dir.path();
  for (const char* file : {"Pack.jar", "Pack.json", "mods/Pack.jar", "Pack-notes.txt", ".Pack", "Pack.tar.gz",
                           "saves/World1/level.dat", "saves/World1/region/r.0.0.mca", "saves/World2/level.dat",
                           "Saves/old.dat", "options.txt", "config/options.txt", "mods/VoxelMods/settings.cfg",
                           "mods/example.jar", "logs/latest.log", "crash-reports/c.txt", "olvexcfg.json",
                           ".olvex-update/ignores.json", "config/a.toml", "journeymap/data/m.dat",
                           "config/\xff.toml", "saves/W\xfe/level.dat",
                           // Temporary files of saves cut short, and a near miss of their form.
                           ".olvexcfg.json.0123456789abcdef.tmp", "saves/World1/.level.dat.00000000000000ff.tmp",
                           "config/.a.toml.tmp"}) {
    put(root / file);
  }
  fs::create_symlink(root / "options.txt", root / "link.txt");
  fs::create_directory_symlink(root / "saves", root / "saves-link");
  fs::create_directory_symlink(root, root / "config" / "loop");

  auto listed = list_instance_files(root, "Pack");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->all, (Strings{".Pack", "Pack-notes.txt", "Pack.tar.gz", "Saves/old.dat", "config/.a.toml.tmp",
                                  "config/a.toml",
                                  "config/options.txt", "mods/VoxelMods/settings.cfg", "mods/example.jar",
                                  "options.txt", "saves/World1/level.dat", "saves/World1/region/r.0.0.mca",
                                  "saves/World2/level.dat"}));
  EXPECT_EQ(listed->unchecked, (Strings{"mods/VoxelMods/settings.cfg", "options.txt", "saves/World1/level.dat",
                                        "saves/World1/region/r.0.0.mca", "saves/World2/level.dat"}));
  EXPECT_EQ(listed->suggested,
            (Entries{{"mods/VoxelMods", "dir"}, {"options.txt", "file"}, {"saves", "dir"}}));
}

TEST(ModpackFileListingTest, AnInstanceOfOnlyItsOwnFilesListsNothing) {
  test::TempDir dir("olvex-listing");
  put(dir / "1.20.1-Pack.json");
  put(dir / "1.20.1-Pack.jar");
  auto listed = list_instance_files(dir.path(), "1.20.1-Pack");
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, ModpackFileListing{});
}

TEST(ModpackFileListingTest, TheAnswerIsCompactWithItsThreeListsInOrder) {
  test::TempDir dir("olvex-listing");
  put(dir / "servers.dat");
  put(dir / "fonts/a.ttf");
  put(dir / "mods/a.jar");
  auto listed = list_instance_files(dir.path(), "Pack");
  ASSERT_TRUE(listed);
  auto text = codec::encode_compact(*listed);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"all":["fonts/a.ttf","mods/a.jar","servers.dat"],"unchecked":["fonts/a.ttf","servers.dat"],)"
            R"("suggested":[{"path":"fonts","kind":"dir"},{"path":"servers.dat","kind":"file"}]})");
}

TEST(ModpackFileListingTest, SubRootsKeepTheirPrefixAndAMissingOneIsNoError) {
  test::TempDir dir("olvex-listing");
  for (const char* file : {"mods/a.jar", "mods/sub/b.jar", "mods/.connector/c.jar", "resourcepacks/p.zip",
                           "config/x.toml", "options.txt"}) {
    put(dir / file);
  }
  auto listed = list_instance_files(dir.path(), "Pack", kContentSubRoots);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->all, (Strings{"mods/a.jar", "mods/sub/b.jar", "resourcepacks/p.zip"}));
  EXPECT_TRUE(listed->unchecked.empty());
}

TEST(ModpackFileListingTest, AMissingInstanceFolderIsTheOnlyFailure) {
  test::TempDir dir("olvex-listing");
  auto listed = list_instance_files(dir / "gone", "Pack");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), InstanceError::FileNotFoundError);
}

// A chain of folders whose full path is longer than the system accepts, made and removed
// relative to open folders: every user, root included, fails to open its deep end.
class DeepChain {
 public:
  DeepChain(const fs::path& base, int depth) : base_(base), name_(200, 'd') {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
      ::mkdirat(fd, name_.c_str(), 0700);
      const int next = ::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
      ++depth_;
    }
    if (fd >= 0) {
      const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0600);
      if (file >= 0) ::close(file);
      ::close(fd);
    }
  }
  ~DeepChain() { remove_below(::open(base_.c_str(), O_RDONLY | O_DIRECTORY), depth_); }

 private:
  void remove_below(int fd, int levels) {
    if (fd < 0) return;
    if (levels > 0) {
      remove_below(::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY), levels - 1);
      ::unlinkat(fd, name_.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, "deep.txt", 0);
    }
    ::close(fd);
  }

  fs::path base_;
  std::string name_;
  int depth_ = 0;
};

TEST(ModpackFileListingTest, FoldersThatCannotBeReadAreLeftOutAndTheWalkGoesOn) {
  test::TempDir dir("olvex-listing");
  // Siblings on both sides of the failing folders, whatever order the folder yields them in.
  Strings expected;
  for (char c = 'a'; c <= 'j'; ++c) {
    expected.push_back(std::string(1, c) + "/file.txt");
    put(dir / expected.back());
  }
  fs::create_directories(dir / "deep");
  const DeepChain chain(dir / "deep", 25);
  const bool root = ::geteuid() == 0;
  if (!root) {
    put(dir / "locked/inner.txt");
    fs::permissions(dir / "locked", fs::perms::none);
  }
  auto listed = list_instance_files(dir.path(), "Pack");
  if (!root) fs::permissions(dir / "locked", fs::perms::owner_all);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->all, expected);
}

// Each listed path is looked at where it is now, in the listing's order: runs of the paths
// share an open folder, so the folder changing inside a run, at a run's edge and back again
// (the order need not be sorted), a path whose folder is gone, a link, a folder and a file gone
// since the walk must each still answer what a look at the full path answers.
TEST(ModpackFileListingTest, ListedFilesAreEachLookedAtWhereTheyAreNow) {
  test::TempDir dir("olvex-listing");
  auto paths = std::make_shared<std::vector<std::string>>();
  for (int i = 0; i < 300; ++i) paths->push_back("mods/file-" + std::to_string(1000 + i) + ".jar");
  paths->insert(paths->begin() + 255, "config/deep/a.toml");
  paths->insert(paths->begin() + 256, "options.txt");
  for (int i = 0; i < 20; ++i) paths->push_back("config/deep/file-" + std::to_string(i) + ".toml");
  for (const std::string& path : *paths) put(dir / path, std::string(path.size(), 'x'));
  paths->insert(paths->begin() + 10, "mods/linked.jar");
  fs::create_symlink(dir / "options.txt", dir / "mods/linked.jar");
  paths->insert(paths->begin() + 300, "config/deep");
  paths->insert(paths->begin() + 301, "config/gone/x.toml");
  paths->insert(paths->begin() + 302, "mods/file-1100.jar");
  paths->push_back("config/deep/removed.toml");
  paths->push_back("mods/file-1000.jar");

  runtime::Runtime::Options options;
  options.workers = 2;
  auto rt = runtime::Runtime::create(options).value();
  auto looked = rt->block_on(look_at_listed_files(dir.path(), paths));
  ASSERT_TRUE(looked && *looked);
  const std::vector<std::optional<WalkedMeta>>& metas = **looked;
  ASSERT_EQ(metas.size(), paths->size());
  std::size_t none = 0;
  for (std::size_t i = 0; i < paths->size(); ++i) {
    SCOPED_TRACE((*paths)[i]);
    struct stat st {};
    const fs::path full = dir / (*paths)[i];
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      EXPECT_FALSE(metas[i]);
      ++none;
      continue;
    }
    ASSERT_TRUE(metas[i]);
    EXPECT_EQ(metas[i]->size, (*paths)[i].size());
    EXPECT_EQ(metas[i]->modified, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
  }
  EXPECT_EQ(none, 4u);
}

// The walk on the pool splits the instance by its top folders: whatever order its jobs end in,
// it answers the one-job listing, with each path's lower-case form. Folders whose names order
// differently with and without their "/" ("a-b" before "a/", "a.txt" between), a name holding a
// "\\" that lands among another folder's paths, upper-case and non-ASCII names, links, an
// excluded folder, the instance's own files and a folder too deep to open.
TEST(ModpackFileListingTest, TheWalkOnThePoolAnswersTheOneJobListingWhateverOrderItsJobsEndIn) {
  test::TempDir dir("olvex-listing");
  const fs::path root = dir.path();
  Strings files = {"a.txt", "a-b/x.txt", "a/x.txt", "a/a-b.txt", "b\\c.txt", "b/a.txt", "b/d.txt", "Mods/X.JAR",
                   "mods/x.jar.disabled", "config/\xc3\x84rger.toml", "config/sub/\xce\xa3.cfg", "options.txt",
                   "saves/W/level.dat", "logs/latest.log", "Pack.json", "mods/Pack.jar", "z"};
  for (const char* folder : {"mods", "config", "resourcepacks", "kubejs/scripts"}) {
    for (int i = 0; i < 40; ++i) files.push_back(std::string(folder) + "/f-" + std::to_string(i) + ".jar");
  }
  for (const std::string& file : files) put(root / file);
  fs::create_symlink(root / "options.txt", root / "mods/link.jar");
  fs::create_directory_symlink(root / "config", root / "config-link");
  fs::create_directories(root / "deep");
  const DeepChain chain(root / "deep", 25);

  auto single = list_instance_files(root, "Pack");
  ASSERT_TRUE(single);
  Strings folded;
  for (const std::string& path : single->all) folded.push_back(utils::full_lowercase(path));
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    runtime::Runtime::Options options;
    options.workers = workers;
    auto rt = runtime::Runtime::create(options).value();
    for (int round = 0; round < 5; ++round) {
      auto walked = rt->block_on(list_instance_files_on_pool(root, "Pack"));
      ASSERT_TRUE(walked && *walked && **walked);
      EXPECT_EQ((***walked).listing, *single);
      EXPECT_EQ((***walked).folded, folded);
    }
  }
  // The backslash's file sorts among "b"'s own, and the top folders' order is not their names'.
  const auto at = [&](const std::string& path) {
    return std::find(single->all.begin(), single->all.end(), path) - single->all.begin();
  };
  EXPECT_LT(at("b/a.txt"), at("b/c.txt"));
  EXPECT_LT(at("b/c.txt"), at("b/d.txt"));
  EXPECT_LT(at("a-b/x.txt"), at("a.txt"));
  EXPECT_LT(at("a.txt"), at("a/a-b.txt"));

  auto rt = runtime::Runtime::create().value();
  auto missing = rt->block_on(list_instance_files_on_pool(root / "gone", "Pack"));
  ASSERT_TRUE(missing && *missing);
  ASSERT_FALSE(**missing);
  EXPECT_EQ((*missing)->error(), InstanceError::FileNotFoundError);
}

// The walk on the pool where the top leaves its jobs little or nothing: no folder to walk, only
// empty or excluded ones, a single file, a file beside a single folder.
TEST(ModpackFileListingTest, TheWalkOnThePoolOfAFewTopEntriesAnswersTheOneJobListing) {
  struct Case {
    const char* label;
    Strings files;
    Strings folders;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"one file", {"options.txt"}, {}},
      {"empty folders", {}, {"mods", "config/sub"}},
      {"excluded and own files only", {"logs/latest.log", "Pack.json", "Pack.jar"}, {"crash-reports"}},
      {"a file beside a folder", {"options.txt", "saves/W/level.dat"}, {}},
  };
  auto rt = runtime::Runtime::create().value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir("olvex-listing");
    for (const std::string& file : c.files) put(dir / file);
    for (const std::string& folder : c.folders) fs::create_directories(dir / folder);
    auto single = list_instance_files(dir.path(), "Pack");
    ASSERT_TRUE(single);
    auto walked = rt->block_on(list_instance_files_on_pool(dir.path(), "Pack"));
    ASSERT_TRUE(walked && *walked && **walked);
    EXPECT_EQ((***walked).listing, *single);
    EXPECT_EQ((***walked).folded.size(), single->all.size());
  }
}

TEST(ModpackFileListingTest, TheStemIsTheNameBeforeItsLastDot) {
  struct Case {
    const char* name;
    const char* stem;
  };
  for (const Case& c : std::vector<Case>{{"Pack.jar", "Pack"},
                                         {"Pack.tar.gz", "Pack.tar"},
                                         {"Pack", "Pack"},
                                         {".Pack", ".Pack"},
                                         {".Pack.jar", ".Pack"},
                                         {"Pack.", "Pack"},
                                         {"", ""}}) {
    EXPECT_EQ(file_stem(c.name), c.stem) << c.name;
  }
}

}  // namespace
}  // namespace olvex::instance::helpers::misc
