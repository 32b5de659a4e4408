#include "tasks/download/unsynced_files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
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
      note_unsynced_folder(dir.path().native());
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

// Hands copies of `fd` over for an early write until `done` holds, at a pace the writer thread
// keeps up with (it holds only so many files waiting), or until a bound of files.
template <class Done>
void hand_over_until(int fd, Done done) {
  for (int handed = 0; handed < 100000 && !done(); ++handed) {
    write_back_soon(::dup(fd));
    if (handed % 32 == 31) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// A file to hand over in `dir`, opened after a sync that left nothing to answer; -1 if not.
int file_after_a_sync(const test::TempDir& dir) {
  const auto file = dir / "handed-over.bin";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0 && !sync_unsynced_files()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::atomic<int> g_syncs_ahead{0};

// The first sync ahead fails, the ones after it succeed.
int first_sync_ahead_fails(int) {
  if (++g_syncs_ahead > 1) return 0;
  errno = EIO;
  return -1;
}

// A flush ahead tells a failure to its own file only: one that the early writes' flush ahead
// met must fail the next group's sync, or its files would be announced on disk after a failed
// write. It is answered once.
TEST(UnsyncedFilesTest, AFailureASyncAheadMetIsAnsweredByTheNextSync) {
  test::TempDir dir;
  const int fd = file_after_a_sync(dir);
  ASSERT_GE(fd, 0);
  const SyncAheadCall previous = replace_sync_ahead_call(&first_sync_ahead_fails);
  // Two syncs ahead: the first one's failure is surely kept by the time the second runs.
  hand_over_until(fd, [] { return g_syncs_ahead >= 2; });
  replace_sync_ahead_call(previous);
  ::close(fd);
  ASSERT_GE(g_syncs_ahead, 2);
  const auto synced = sync_unsynced_files();
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().raw_os_error(), EIO);
  EXPECT_TRUE(sync_unsynced_files());
}

std::atomic<bool> g_flush_release{false};
std::atomic<int> g_flushes_begun{0};

// A flush ahead that waits until the test lets it go, then fails.
int held_flush_fails(int) {
  ++g_flushes_begun;
  while (!g_flush_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  errno = EIO;
  return -1;
}

// A group's sync does not return before a flush ahead handed over before it has ended, and it
// answers that flush's failure.
TEST(UnsyncedFilesTest, ASyncAnswersTheFailureOfAFlushAheadStillUnderWay) {
  test::TempDir dir;
  const int fd = file_after_a_sync(dir);
  ASSERT_GE(fd, 0);
  g_flush_release = false;
  g_flushes_begun = 0;
  const SyncAheadCall previous = replace_sync_ahead_call(&held_flush_fails);
  // Whatever fails below, no later flush is held or failed: the call is put back first (the
  // flush under way already holds the held one), then that flush is let go.
  struct Restore {
    SyncAheadCall previous;
    ~Restore() {
      replace_sync_ahead_call(previous);
      g_flush_release = true;
    }
  } restore{previous};
  hand_over_until(fd, [] { return g_flushes_begun > 0; });
  ASSERT_EQ(g_flushes_begun, 1);
  note_unsynced_folder(dir.path().native());
  std::atomic<bool> returned{false};
  std::optional<utils::Result<void, utils::IoError>> synced;
  std::thread syncing([&] {
    synced = sync_unsynced_files();
    returned = true;
  });
  // Long enough for the sync to have returned, had it not waited.
  for (int waited = 0; waited < 1000 && !returned; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(returned) << "the sync returned while a flush ahead was under way";
  replace_sync_ahead_call(previous);
  g_flush_release = true;
  syncing.join();
  ::close(fd);
  ASSERT_TRUE(synced);
  ASSERT_FALSE(*synced);
  EXPECT_EQ(synced->error().raw_os_error(), EIO);
  EXPECT_TRUE(sync_unsynced_files());
}

}  // namespace
}  // namespace olvex::tasks::download
