// The leftovers of saves cut short: which names are taken for them and which files go.

#include "utils/interrupted_saves.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_ops.hpp"

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

TEST(InterruptedSaveNameTest, OnlyTheAtomicWritersOwnForm) {
  struct Case {
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {".olvex.conf.json.0123456789abcdef.tmp", true},
      {".a.ffffffffffffffff.tmp", true},
      {"..hidden.0000000000000000.tmp", true},  // of a target that is a hidden file itself
      {".0000000000000000.tmp", false},  // no name at all
      {"olvex.conf.json.0123456789abcdef.tmp", false},
      {".olvex.conf.json.0123456789ABCDEF.tmp", false},
      {".olvex.conf.json.0123456789abcde.tmp", false},
      {".olvex.conf.json.0123456789abcdef0.tmp", false},
      {".olvex.conf.json0123456789abcdef.tmp", false},
      {".olvex.conf.json.0123456789abcdef.tmp.bak", false},
      {".olvex.conf.json.tmp", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_interrupted_save_name(c.name), c.matches) << c.name;
}

// A real leftover: the writer stopped after creating its temporary file, as a kill would.
fs::path interrupted_save(const fs::path& target) {
  StepFaultFileOps ops(2, StepFaultFileOps::Mode::Stop);
  (void)write_file_atomically(target, "half", ops);
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    if (entry.path().filename().string().starts_with("." + target.filename().string())) return entry.path();
  }
  ADD_FAILURE() << "no temporary file left beside " << target;
  return {};
}

void set_modified(const fs::path& path, system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const timespec times[2] = {{secs.count(), 0}, {secs.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(InterruptedSavesTest, RemovesOnlyOldLeftoversOfTheFolderItself) {
  test::TempDir dir;
  const auto start = system_clock::now();
  const fs::path old_leftover = interrupted_save(dir / "olvex.conf.json");
  ASSERT_TRUE(is_interrupted_save_name(old_leftover.filename().string())) << old_leftover;
  set_modified(old_leftover, start - std::chrono::hours(1));
  const fs::path young = dir / ".window-state.json.00000000000000aa.tmp";
  std::ofstream(young) << "being written";
  set_modified(young, start + std::chrono::minutes(1));
  const fs::path below = dir / "sub" / ".x.00000000000000bb.tmp";
  fs::create_directories(below.parent_path());
  std::ofstream(below) << "x";
  set_modified(below, start - std::chrono::hours(1));
  const fs::path other = dir / ".olvex.conf.json.tmp";
  std::ofstream(other) << "not ours";
  set_modified(other, start - std::chrono::hours(1));
  const fs::path link = dir / ".l.00000000000000cc.tmp";
  fs::create_symlink(other, link);
  set_modified(link, start - std::chrono::hours(1));

  const auto removed = remove_interrupted_saves(dir.path(), start);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0], old_leftover);
  EXPECT_FALSE(fs::exists(old_leftover));
  for (const fs::path& kept : {young, below, other}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(remove_interrupted_saves(dir / "missing", start).empty());
}

}  // namespace
}  // namespace olvex::utils
