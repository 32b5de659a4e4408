// The staged files made durable before the commit's journal: one sync of their file system
// instead of a flush per file, files and folders that were never staged skipped, and a sync
// that fails naming the file whose own flush fails (or, when every file flushes, the folder).

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "instance/modpack_update/apply/../test_files.hpp"
#include "instance/modpack_update/apply/commit_staging.hpp"
#include "support/forwarding_file_ops.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_system_sync.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;

// Passes every step to the system; counts the flushes, and fails the file system's sync and
// the flush of the files named unflushable.
class FlushFaults final : public olvex::test::ForwardingFileOps, public utils::FileSystemSync {
 public:
  bool fail_file_system = false;
  std::set<fs::path> unflushable;
  int file_syncs = 0;
  int file_system_syncs = 0;

  utils::Result<void, utils::IoError> sync(int fd) override {
    ++file_syncs;
    std::error_code ec;
    if (unflushable.contains(fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec))) {
      return utils::fail(utils::IoError::from_errno(EIO));
    }
    return inner().sync(fd);
  }
  utils::Result<void, utils::IoError> sync_file_system(int fd) override {
    ++file_system_syncs;
    if (fail_file_system) return utils::fail(utils::IoError::from_errno(EIO));
    return utils::sync_file_system(inner(), fd);
  }

 private:
  static utils::FileOps& inner() { return utils::system_file_ops(); }
};

TEST(FlushStagedFilesTest, OneSyncPerFileSystemAndAFailureNamesWhatCannotBeFlushed) {
  test::TempDir dir{"olvex-flush-staged"};
  const fs::path root = fs::canonical(dir.path());
  const std::vector<fs::path> files{root / "staging/mods/a.jar",     root / "staging/mods/b.jar",
                                    root / "staging/mods/never.jar", root / "staging/gone/never.cfg",
                                    root / "staging/config/c.cfg",   root / "components/x.json"};
  for (const auto& file : files) {
    if (file.filename().string().starts_with("never")) continue;
    modpack_update::testing::write(file, file.filename().string());
  }

  struct Case {
    const char* name;
    bool fail_file_system;
    std::set<fs::path> unflushable;
    // Empty: the flush succeeds. Otherwise what the fault names, relative to the root.
    std::string names;
  };
  const Case cases[] = {
      {"all flushed by one sync", false, {}, ""},
      {"the sync fails on one file's bytes", true, {root / "staging/mods/b.jar"}, "b.jar"},
      {"the sync fails, every file flushes", true, {}, "components"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlushFaults ops;
    ops.fail_file_system = c.fail_file_system;
    ops.unflushable = c.unflushable;
    auto flushed = flush_staged_files(std::vector<std::string>(files.begin(), files.end()), root, ops);
    // Everything lies on one file system; the missing file and folder are skipped.
    EXPECT_EQ(ops.file_system_syncs, 1);
    if (c.names.empty()) {
      EXPECT_TRUE(flushed) << flushed.error().to_string();
      EXPECT_EQ(ops.file_syncs, 0);
      continue;
    }
    ASSERT_FALSE(flushed);
    const std::string text = flushed.error().to_string();
    EXPECT_TRUE(text.starts_with("FILE_IO_FAILED:")) << text;
    EXPECT_NE(text.find(c.names), std::string::npos) << text;
    EXPECT_EQ(text.find(root.string()), std::string::npos) << "not relative to the root: " << text;
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
