// The local file state index: answers from memory while files are unchanged, hashes again
// when they change, and keeps scans correct after a holder failed under its lock.

#include "instance/modpack_update/workspace/file_index.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/temp_dir.hpp"
#include "instance/modpack_update/test_files.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

namespace fs = std::filesystem;

// SHA-1 of "abc" and of "abd".
const std::string kAbc = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kAbd = "cb4cc28df0fdbe0ecf9d9662e294b118092a5735";

// Every IN_OPEN of a file in the watched folders, while alive.
class OpenWatch {
 public:
  OpenWatch(std::initializer_list<fs::path> folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const fs::path& folder : folders) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
  }
  ~OpenWatch() { ::close(fd_); }
  std::size_t opens() const {
    alignas(inotify_event) char buffer[8192];
    std::size_t count = 0;
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR) == 0) ++count;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count;
  }

 private:
  int fd_;
};

TEST(FileIndexTest, SecondScanOfAnUnchangedFolderOpensNoFile) {
  test::TempDir dir("olvex-index");
  FileIndex index;
  write(dir / "config/a.txt", "abc");
  write(dir / "mods/m.jar.disabled", "abd");
  const std::map<std::string, FileKey> expected = {
      {"config/a.txt", {kAbc, 3}}, {"mods/m.jar", {kAbd, 3}}, {"mods/none.jar", {kAbc, 3}}};
  const std::map<std::string, LocalFileState> states = {{"config/a.txt", LocalFileState::plain({kAbc, 3})},
                                                         {"mods/m.jar", LocalFileState::disabled({kAbd, 3})},
                                                         {"mods/none.jar", LocalFileState::absent()}};
  {
    OpenWatch watch{dir / "config", dir / "mods"};
    auto first = scan_local_file_states(index, dir.path(), expected);
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    EXPECT_EQ(*first, states);
    EXPECT_EQ(watch.opens(), 2u);
  }
  OpenWatch watch{dir / "config", dir / "mods"};
  auto second = scan_local_file_states(index, dir.path(), expected);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, states);
  EXPECT_EQ(watch.opens(), 0u);

  // After forgetting the instance every file is hashed again.
  forget_file_index(index, dir.path());
  ASSERT_TRUE(scan_local_file_states(index, dir.path(), expected).has_value());
  EXPECT_EQ(watch.opens(), 2u);
  // The same folder spelled with doubled or trailing separators is the same key.
  const fs::path spelled = dir.path().parent_path().string() + "//" + dir.path().filename().string() + "/";
  ASSERT_TRUE(scan_local_file_states(index, spelled, expected).has_value());
  EXPECT_EQ(watch.opens(), 0u);
}

TEST(FileIndexTest, ChangesAreSeen) {
  test::TempDir dir("olvex-index");
  FileIndex index;
  write(dir / "a.txt", "abc");
  const std::map<std::string, FileKey> expected = {{"a.txt", {kAbc, 3}}};
  ASSERT_EQ(*scan_local_file_states(index, dir.path(), expected),
            (std::map<std::string, LocalFileState>{{"a.txt", LocalFileState::plain({kAbc, 3})}}));

  // Same size, new modification time: hashed again.
  write(dir / "a.txt", "abd");
  fs::last_write_time(dir / "a.txt", fs::last_write_time(dir / "a.txt") + std::chrono::seconds(5));
  EXPECT_EQ(scan_local_file_states(index, dir.path(), expected)->at("a.txt"), LocalFileState::plain({kAbd, 3}));

  // Renamed to its disabled twin: the recorded file is gone.
  fs::rename(dir / "a.txt", dir / "a.txt.disabled");
  EXPECT_EQ(scan_local_file_states(index, dir.path(), expected)->at("a.txt"), LocalFileState::disabled({kAbd, 3}));

  auto recorded = [&](const std::string& relative) {
    auto guard = index.lock();
    const auto folder = (*guard)->find(dir.path());
    return folder != (*guard)->end() && folder->second.count(relative) == 1;
  };
  // A twin appearing beside the recorded file is not seen while the recorded one is unchanged.
  write(dir / "a.txt", "abc");
  EXPECT_EQ(scan_local_file_states(index, dir.path(), expected)->at("a.txt"), LocalFileState::disabled({kAbd, 3}));

  // Both names: always hashed, never recorded.
  forget_file_index(index, dir.path());
  EXPECT_EQ(scan_local_file_states(index, dir.path(), expected)->at("a.txt"),
            LocalFileState::both({kAbc, 3}, {kAbd, 3}));
  EXPECT_FALSE(recorded("a.txt"));
  fs::remove(dir / "a.txt.disabled");

  // A size other than the expected one is not read and not recorded.
  write(dir / "a.txt", "abcdef");
  EXPECT_EQ(scan_local_file_states(index, dir.path(), expected)->at("a.txt"), LocalFileState::plain({"", 6}));
  EXPECT_FALSE(recorded("a.txt"));

  // Paths differing in letter case are separate entries.
  write(dir / "A.txt", "abd");
  const auto cased = scan_local_file_states(index, dir.path(), {{"A.txt", {kAbd, 3}}, {"a.txt", {kAbc, 3}}});
  EXPECT_EQ(cased->at("A.txt"), LocalFileState::plain({kAbd, 3}));
  EXPECT_EQ(cased->at("a.txt"), LocalFileState::plain({"", 6}));
}

TEST(FileIndexTest, NonRegularFilesFailTheScan) {
  test::TempDir dir("olvex-index");
  FileIndex index;
  fs::create_directories(dir / "config/dir.txt");
  fs::create_symlink(dir / "elsewhere", dir / "link.txt");
  for (const std::string path : {"config/dir.txt", "link.txt"}) {
    const auto scan = scan_local_file_states(index, dir.path(), {{path, {kAbc, 3}}});
    ASSERT_FALSE(scan.has_value());
    EXPECT_EQ(scan.error().kind(), utils::IoErrorKind::InvalidInput);
    EXPECT_EQ(scan.error().to_string(), path + " is not a regular file");
  }
  // A twin that is not a regular file counts as missing.
  fs::create_directories(dir / "b.txt.disabled");
  EXPECT_EQ(scan_local_file_states(index, dir.path(), {{"b.txt", {kAbc, 3}}})->at("b.txt"), LocalFileState::absent());
}

TEST(FileIndexTest, PathsThatLeaveTheInstanceAreAbsentAndUnread) {
  test::TempDir dir("olvex-index");
  FileIndex index;
  write(dir / "inside/a.txt", "abc");
  write(dir / "outside.txt", "abc");
  const fs::path instance = dir / "inside";
  const std::map<std::string, FileKey> expected = {{"../outside.txt", {kAbc, 3}},
                                                   {(dir / "outside.txt").string(), {kAbc, 3}},
                                                   {"a.txt\\..\\..\\outside.txt", {kAbc, 3}},
                                                   {std::string("a.txt\0x", 7), {kAbc, 3}}};
  OpenWatch watch{dir.path(), instance};
  const auto scan = scan_local_file_states(index, instance, expected);
  ASSERT_TRUE(scan.has_value());
  for (const auto& [path, state] : *scan) EXPECT_EQ(state, LocalFileState::absent()) << path;
  EXPECT_EQ(watch.opens(), 0u);
  store_file_index(index, instance, {{"../outside.txt", LocalFileState::plain({kAbc, 3})}});
  EXPECT_EQ((*index.lock())->count(instance), 0u);
}

TEST(FileIndexTest, StoreRecordsWhatThePlanHashed) {
  test::TempDir dir("olvex-index");
  FileIndex index;
  write(dir / "a.txt", "abc");
  write(dir / "b.txt", "abc");
  // The stored answer is trusted while the file is unchanged, even against its bytes.
  store_file_index(index, dir.path(),
                   {{"a.txt", LocalFileState::plain({kAbd, 3})},
                    {"b.txt", LocalFileState::plain({"", 3})},
                    {"gone.txt", LocalFileState::plain({kAbc, 3})},
                    {"absent.txt", LocalFileState::absent()}});
  const auto& recorded = (*index.lock())->at(dir.path());
  EXPECT_EQ(recorded.size(), 1u);
  const auto scan = scan_local_file_states(index, dir.path(), {{"a.txt", {kAbc, 3}}, {"b.txt", {kAbc, 3}}});
  EXPECT_EQ(scan->at("a.txt"), LocalFileState::plain({kAbd, 3}));
  EXPECT_EQ(scan->at("b.txt"), LocalFileState::plain({kAbc, 3}));
}

// The plan hashed while the file was not there yet, and it came before the plan was stored:
// an index entry "absent" with the new file's metadata would answer absent for a file that
// stands there, for as long as it is left unchanged.
TEST(FileIndexTest, AFileThatAppearedAfterItsHashIsNotRememberedAbsent) {
  test::TempDir dir("olvex-index");
  FileIndex index;
  write(dir / "late.txt", "abc");
  store_file_index(index, dir.path(), {{"late.txt", LocalFileState::absent()}});
  const auto scan = scan_local_file_states(index, dir.path(), {{"late.txt", {kAbc, 3}}});
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->at("late.txt"), LocalFileState::plain({kAbc, 3}));
}

TEST(FileIndexTest, AFailedHolderLeavesTheIndexBypassedAndScansCorrect) {
  test::TempDir dir("olvex-index");
  FileIndex index;
  write(dir / "a.txt", "abc");
  const std::map<std::string, FileKey> expected = {{"a.txt", {kAbc, 3}}};
  ASSERT_TRUE(scan_local_file_states(index, dir.path(), expected).has_value());
  try {
    auto guard = index.lock();
    (*guard)->clear();
    throw std::runtime_error("failed while holding the index");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(index.is_poisoned());
  OpenWatch watch{dir.path()};
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(scan_local_file_states(index, dir.path(), expected)->at("a.txt"), LocalFileState::plain({kAbc, 3}));
    EXPECT_EQ(watch.opens(), 1u) << "every scan hashes";
  }
  store_file_index(index, dir.path(), {{"a.txt", LocalFileState::plain({kAbc, 3})}});
  forget_file_index(index, dir.path());
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
