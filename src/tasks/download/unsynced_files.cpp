#include "tasks/download/unsynced_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "utils/text_hash.hpp"

namespace olvex::tasks::download {
namespace {

// Files handed over wait for the writer thread until this many have come, and no more than
// kMostWaiting are held open at once.
constexpr std::size_t kWriteBackBatch = 32;
constexpr std::size_t kMostWaiting = 256;
// After this many files the writer thread also flushes the last of them. A group's sync at its
// end otherwise waits for the journal of every creation and rename of the group at once (about
// 80 ms of 4,000 small files); a file's flush commits the journal of everything before it, so
// the end finds at most this many files' worth left. Fewer files between the flushes made the
// transfers themselves slower than they gained.
//
// A flush of one file rather than a sync of the file system: a sync also writes every folder
// and inode table block changed so far in place, and a download that meanwhile creates or links
// a file in one of those folders waits for that block's write. In the asset store's layout
// (256 small folders, each block changed by every file linked into it) that cost a group of
// 4,000 files about a tenth of its time; a file's flush writes the journal, or where the file
// system keeps none the file and its own folder, and leaves the rest to the group's sync.
constexpr std::size_t kSyncAheadFiles = 512;

std::atomic<SyncAheadCall> g_sync_ahead_call{&::fsync};

using FolderSet = std::unordered_set<std::string, utils::TextHash, std::equal_to<>>;

struct Ledger {
  std::mutex mutex;
  // Folders with files renamed into place since the last sync.
  FolderSet pending;
  // Held for a whole sync, so a caller that arrives meanwhile waits for it to end.
  std::mutex syncing;
  // The file handed over for a flush ahead, under `mutex`, and the thread that flushes it.
  // The flush waits for the disk's cache flush (tens of milliseconds on a slow disk): on a
  // thread of its own the early writes go on meanwhile, and a sync runs beside it, waiting for
  // it only at its end, to take its outcome. One file at a time: one handed over while a
  // flush is under way is not flushed ahead.
  int to_flush = -1;
  std::uint64_t flushes_handed = 0;
  std::uint64_t flushes_done = 0;
  std::condition_variable flush_ready;
  std::condition_variable flush_done;
  bool flusher_started = false;
  bool flusher_failed = false;
  // Open files waiting for their early write, under `mutex`; the writer thread takes them in
  // batches and closes them.
  std::vector<int> to_write;
  std::condition_variable batch_ready;
  bool writer_started = false;
  // No thread could be started for it: files are closed at once from then on.
  bool writer_failed = false;
  // The first failure a flush ahead met that no sync has answered yet, under `mutex`, the
  // number of that flush, and the last flush that failed with its number (flushes count from
  // 1): a flush tells a failure to its own file only, so every sync that began after a failing
  // flush was handed over answers it.
  std::optional<utils::IoError> ahead_failure;
  std::uint64_t ahead_failure_flush = 0;
  std::optional<utils::IoError> last_failure;
  std::uint64_t last_failed_flush = 0;
};

void close_all(const std::vector<int>& fds) noexcept {
  for (const int fd : fds) ::close(fd);
}

// Starts `body` on a detached thread of its own the first time it is asked for, unless that
// failed once; whether the thread runs. Called under the ledger's mutex.
template <class Body>
bool started_once(bool& started, bool& failed, Body body) {
  if (!started && !failed) {
    try {
      std::thread(std::move(body)).detach();
      started = true;
    } catch (...) {
      failed = true;
    }
  }
  return started;
}

[[noreturn]] void flush_ahead(Ledger& l) {
  std::unique_lock lock(l.mutex);
  for (;;) {
    l.flush_ready.wait(lock, [&] { return l.to_flush >= 0; });
    const int fd = std::exchange(l.to_flush, -1);
    lock.unlock();
    std::optional<utils::IoError> failed;
    if (g_sync_ahead_call.load(std::memory_order_relaxed)(fd) != 0) failed = utils::IoError::last_os_error();
    ::close(fd);
    lock.lock();
    if (failed) {
      if (!l.ahead_failure) {
        l.ahead_failure = failed;
        l.ahead_failure_flush = l.flushes_done + 1;
      }
      l.last_failure = std::move(failed);
      l.last_failed_flush = l.flushes_done + 1;
    }
    ++l.flushes_done;
    l.flush_done.notify_all();
  }
}

// Hands `fd` to the flushing thread, which closes it; false (and `fd` still the caller's) when
// a flush is under way or there is no such thread.
bool hand_over_for_flush(Ledger& l, int fd) {
  {
    std::lock_guard lock(l.mutex);
    if (!started_once(l.flusher_started, l.flusher_failed, [&l] { flush_ahead(l); })) return false;
    if (l.flushes_done != l.flushes_handed) return false;
    l.to_flush = fd;
    ++l.flushes_handed;
  }
  l.flush_ready.notify_one();
  return true;
}

[[noreturn]] void write_back_batches(Ledger& l) {
  std::vector<int> batch;
  std::size_t since_sync = 0;
  for (;;) {
    {
      std::unique_lock lock(l.mutex);
      l.batch_ready.wait(lock, [&] { return l.to_write.size() >= kWriteBackBatch; });
      batch.swap(l.to_write);
    }
    for (const int fd : batch) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    since_sync += batch.size();
    // A flush of one file leaves a file system's failure to be told to its sync too, so the
    // two need not wait for each other; its own failure goes to the sync that takes it.
    if (since_sync >= kSyncAheadFiles && hand_over_for_flush(l, batch.back())) {
      since_sync = 0;
      batch.pop_back();
    }
    close_all(batch);
    batch.clear();
  }
}

Ledger& ledger() {
  static Ledger* instance = new Ledger();
  return *instance;
}

}  // namespace

void note_unsynced_folder(std::string_view folder) {
  const std::string_view name = folder.empty() ? std::string_view(".") : folder;
  Ledger& l = ledger();
  std::lock_guard lock(l.mutex);
  // Most files of a group share a few folders: the name is copied only the first time.
  if (l.pending.find(name) == l.pending.end()) l.pending.emplace(name);
}

SyncAheadCall replace_sync_ahead_call(SyncAheadCall call) noexcept {
  return g_sync_ahead_call.exchange(call, std::memory_order_relaxed);
}

void write_back_soon(int fd) noexcept {
  if (fd < 0) return;
  Ledger& l = ledger();
  bool wake = false;
  {
    std::lock_guard lock(l.mutex);
    // No thread: the sync at the end writes the files, as it does for every file.
    if (started_once(l.writer_started, l.writer_failed, [&l] { write_back_batches(l); }) &&
        l.to_write.size() < kMostWaiting) {
      l.to_write.push_back(fd);
      fd = -1;
      wake = l.to_write.size() == kWriteBackBatch;
    }
  }
  if (fd >= 0) ::close(fd);
  if (wake) l.batch_ready.notify_one();
}

utils::Result<void, utils::IoError> sync_unsynced_files() {
  Ledger& l = ledger();
  std::lock_guard sync_lock(l.syncing);
  FolderSet pending;
  // Files still waiting for their early write: the sync writes them anyway.
  std::vector<int> waiting;
  std::optional<utils::IoError> first;
  // The flushes ahead handed over before this sync began; a later one's file may be the next
  // group's, and its failure is that group's sync's to answer.
  std::uint64_t handed_before = 0;
  {
    std::lock_guard lock(l.mutex);
    pending.swap(l.pending);
    if (l.to_write.size() < kWriteBackBatch) waiting.swap(l.to_write);
    handed_before = l.flushes_handed;
  }
  close_all(waiting);
  std::set<dev_t> synced;
  bool synced_all = false;
  for (const std::string& folder : pending) {
    int fd = -1;
    do {
      fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // The folder went away meanwhile (its files with it, or moved elsewhere on the same
      // file system): sync everything, once.
      if (!synced_all) ::sync();
      synced_all = true;
      continue;
    }
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (!known || synced.insert(info.st_dev).second) {
      if (::syncfs(fd) != 0 && !first) first = utils::IoError::last_os_error();
    }
    ::close(fd);
  }
  {
    // The flushes ahead handed over before this sync began have ended and left their outcome,
    // which comes first.
    std::unique_lock lock(l.mutex);
    l.flush_done.wait(lock, [&] { return l.flushes_done >= handed_before; });
    if (l.ahead_failure && l.ahead_failure_flush <= handed_before) {
      first = l.ahead_failure;
      // A flush handed over since this sync began failed too: the next sync answers its
      // failure.
      if (l.last_failed_flush > handed_before) {
        l.ahead_failure = l.last_failure;
        l.ahead_failure_flush = l.last_failed_flush;
      } else {
        l.ahead_failure.reset();
      }
    }
  }
  if (first) return utils::fail(std::move(*first));
  return utils::ok;
}

}  // namespace olvex::tasks::download
