#include "tasks/download/body_writer.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/blocking_pool.hpp"
#include "runtime/semaphore.hpp"
#include "tasks/folder_handles.hpp"
#include "tasks/download/part_validator.hpp"
#include "tasks/download/unsynced_files.hpp"
#include "tasks/net/body_buffers.hpp"
#include "utils/atomic_file.hpp"
#include "utils/hex.hpp"
#include "utils/write_back.hpp"

namespace olvex::tasks::download {
namespace {

namespace asio = boost::asio;

// Pieces are gathered up to this much before they go to the blocking pool as one write.
constexpr std::size_t kBatchBytes = 1024 * 1024;
// A fresh body no larger than this that arrived whole is written, hashed and renamed by the
// task itself: for a file of a few pages the trip to the blocking pool and back (two thread
// wake-ups) costs more than the page-cache writes it would move off the task's thread.
constexpr std::size_t kInlineBytes = 64 * 1024;

// The open partial file and, when asked for, the running SHA-1 of its bytes. A batch
// is written by one blocking job and hashed by another at the same time; the next batch waits
// for both, so the writes and the digest updates each stay in order.
class PartFile {
 public:
  explicit PartFile(int fd) : fd_(fd) {}
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (digest_ != nullptr) EVP_MD_CTX_free(digest_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  int fd() const noexcept { return fd_; }
  // Gives up the open file to the caller, who closes it.
  int release() noexcept { return std::exchange(fd_, -1); }

  // Starts the digest with the first `length` bytes of the file. A read that fails leaves the
  // file without a digest; the caller then reads the whole file afterwards.
  void start_digest(std::uint64_t length) {
    digest_ = EVP_MD_CTX_new();
    digesting_ = digest_ != nullptr && EVP_DigestInit_ex(digest_, EVP_sha1(), nullptr) == 1;
    std::string buffer(std::min<std::uint64_t>(length, kBatchBytes), '\0');
    for (std::uint64_t done = 0; digesting_ && done < length;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, buffer.size()));
      const ssize_t n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        digesting_ = false;
        break;
      }
      update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      done += static_cast<std::uint64_t>(n);
    }
  }
  void update(std::string_view bytes) {
    if (digesting_) digesting_ = EVP_DigestUpdate(digest_, bytes.data(), bytes.size()) == 1;
  }
  bool digesting() const noexcept { return digesting_; }
  // The digest missed bytes of the file: the caller reads the file instead.
  void drop_digest() noexcept { digesting_ = false; }
  std::optional<std::string> finish_digest() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!digesting_ || EVP_DigestFinal_ex(digest_, md, &length) != 1) return std::nullopt;
    digesting_ = false;
    return utils::hex_lower(std::span(md, length));
  }

 private:
  int fd_;
  EVP_MD_CTX* digest_ = nullptr;
  bool digesting_ = false;
};
using SharedPartFile = std::shared_ptr<PartFile>;

int open_by_path(const std::string& path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// By its name in its open folder when the folder is there, else by its path, which then
// answers as it would have anyway. A partial file that may be made is noted on the folder first.
int open_retrying(const std::string& path, int flags) {
  const utils::FolderAndName split(path);
  const std::string_view folder = split.folder();
  if (folder.empty()) return open_by_path(path, flags);
  const auto dir = folder_handle(folder);
  if (!dir) return open_by_path(path, flags);
  if ((flags & O_CREAT) != 0) dir->note_partial_file();
  int fd = -1;
  do {
    fd = ::openat(dir->fd(), split.name(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == ENOENT || errno == ESTALE)) {
    forget_folder_handle(folder, dir.get());
    // The folder that stands at the path now is told of the partial file too.
    if ((flags & O_CREAT) != 0) {
      if (const auto again = folder_handle(folder)) again->note_partial_file();
    }
    fd = open_by_path(path, flags);
  }
  return fd;
}

utils::Result<SharedPartFile, utils::IoError> open_part(const std::string& path, std::uint64_t start,
                                                        bool digest) {
  // Read access too, for the digest of the bytes already there.
  const int flags = start > 0 ? ((digest ? O_RDWR : O_WRONLY) | O_CLOEXEC) : (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  int fd = open_retrying(path, flags);
  // The folders are made only when they are missing: most files of a group share theirs, and
  // asking for an existing folder again takes its lock for nothing.
  if (fd < 0 && errno == ENOENT && start == 0) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return utils::fail(utils::IoError::from_errno(ENOENT));
    OLVEX_CHECK(utils::create_dir_all(folder));
    fd = open_retrying(path, flags);
  }
  if (fd < 0) return utils::fail(utils::IoError::last_os_error());
  auto file = std::make_shared<PartFile>(fd);
  if (start > 0) {
    if (::ftruncate(fd, static_cast<off_t>(start)) != 0) return utils::fail(utils::IoError::last_os_error());
    if (digest) file->start_digest(start);
    return file;
  }
  if (digest) file->start_digest(0);
  return file;
}

// The pieces of one batch in order, at `offset`, gathered into as few system calls as the
// kernel allows; the body is never copied into one buffer first.
utils::Result<void, utils::IoError> write_at(PartFile& file, std::uint64_t offset,
                                             const std::vector<std::string>& pieces) {
  std::vector<iovec> vectors;
  vectors.reserve(pieces.size());
  for (const std::string& piece : pieces) {
    if (!piece.empty()) vectors.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
  }
  std::size_t first = 0;
  while (first < vectors.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
    const ssize_t n = ::pwritev(file.fd(), vectors.data() + first, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::fail(utils::IoError::last_os_error());
    }
    if (n == 0) {
      return utils::fail(utils::IoError::custom(utils::IoErrorKind::WriteZero, std::string(utils::kWriteZeroMessage)));
    }
    offset += static_cast<std::uint64_t>(n);
    auto left = static_cast<std::size_t>(n);
    while (left > 0 && left >= vectors[first].iov_len) left -= vectors[first++].iov_len;
    if (left > 0) {
      vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
      vectors[first].iov_len -= left;
    }
  }
  return utils::ok;
}

struct Batch {
  Batch() = default;
  std::vector<std::string> pieces;
  std::size_t bytes = 0;
  bool ended = false;
  std::optional<utils::IoError> error;
};

asio::awaitable<Batch> read_batch(ChunkStream& reader, std::optional<runtime::SpeedLimiter>& limiter) {
  Batch batch;
  while (batch.bytes < kBatchBytes) {
    std::optional<ChunkItem> item = co_await reader.next();
    if (!item) {
      batch.ended = true;
      break;
    }
    if (!item->has_value()) {
      batch.error = std::move(*item).error();
      break;
    }
    const std::size_t size = item->value().size();
    batch.bytes += size;
    batch.pieces.push_back(std::move(item->value()));
    if (limiter && size > 0) co_await limiter->consume(size);
  }
  co_return batch;
}

// A body of several batches is a large file: its bytes are sent on to the disk while the next
// ones are still coming (utils/write_back.hpp), so the sync its group makes before it is
// Completed finds the file written instead of writing all of it then. Only the write lane waits; the reads and the
// digest go on meanwhile, up to kBatchesInFlight batches ahead.
std::atomic<WriteBackCall> g_write_back_call{&::sync_file_range};

utils::Result<void, utils::IoError> write_back(int fd, std::uint64_t from, std::uint64_t to, unsigned flags) {
  return utils::write_back(g_write_back_call.load(std::memory_order_relaxed), fd, from, to, flags);
}

utils::Result<void, utils::IoError> write_back_behind(const PartFile& file, std::uint64_t offset, std::uint64_t bytes) {
  return utils::write_back_behind(g_write_back_call.load(std::memory_order_relaxed), file.fd(), offset, bytes);
}

// Batches read but not yet both written and hashed; the reader waits for a slot beyond that.
// The digest is the slowest of the three steps on a processor without SHA instructions
// (about 400 MB/s against a loopback receive of twice that): a few batches of slack let it
// run without a pause while a write waits for the disk or the network hands over a short one.
constexpr std::size_t kBatchesInFlight = 6;

// One batch on its way: once the last lane has let go of it, its pieces go back to the
// transfers as windows to fill again, and then its slot is given back.
struct LaneBatch {
  LaneBatch(std::uint64_t offset, std::vector<std::string> pieces, runtime::SemaphorePermit slot) noexcept
      : offset(offset), pieces(std::move(pieces)), slot(std::move(slot)) {}
  ~LaneBatch() {
    for (std::string& piece : pieces) net::response_body_buffers().give_back(std::move(piece));
  }
  LaneBatch(const LaneBatch&) = delete;
  LaneBatch& operator=(const LaneBatch&) = delete;

  std::uint64_t offset = 0;
  std::vector<std::string> pieces;
  runtime::SemaphorePermit slot;
};
using SharedLaneBatch = std::shared_ptr<const LaneBatch>;

// A queue of batches that one blocking job takes in order until it is closed.
class Lane {
 public:
  void push(SharedLaneBatch batch) {
    {
      std::lock_guard lock(mutex_);
      if (gone_) return;
      queue_.push_back(std::move(batch));
    }
    ready_.notify_one();
  }
  // No more batches; the job ends once it has taken the ones queued.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }
  // The job will not run (the pool refused it): what is queued is let go, and later pushes too,
  // so that nobody waits for this lane's slots.
  void abandon() {
    std::deque<SharedLaneBatch> dropped;
    std::lock_guard lock(mutex_);
    gone_ = true;
    dropped.swap(queue_);
  }
  // The next batch, none once closed and empty. Blocking.
  SharedLaneBatch take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return nullptr;
    SharedLaneBatch batch = std::move(queue_.front());
    queue_.pop_front();
    return batch;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<SharedLaneBatch> queue_;
  bool closed_ = false;
  bool gone_ = false;
};

// The writes and the digest of a large body, each a blocking job of its own taking the batches
// in order, so that neither waits for the other or for the next read: the digest, the slowest,
// then runs from the first batch to the last without a hand-off between batches.
struct BodyLanes {
  Lane write;
  Lane hash;
  // The first failed write; the reader stops at the next batch, the lane skips what is left.
  std::atomic<bool> write_failed{false};
  // Whether every batch went through the digest.
  std::atomic<bool> hashed_all{false};
};

// Closes both lanes however the reader leaves, so that no job waits for a batch that never comes.
struct LanesCloser {
  BodyLanes& lanes;
  ~LanesCloser() {
    lanes.write.close();
    lanes.hash.close();
  }
};

asio::awaitable<std::optional<utils::IoError>> run_write_lane(SharedPartFile file, std::shared_ptr<BodyLanes> lanes) {
  auto job = [file, lanes]() -> utils::Result<void, utils::IoError> {
    std::optional<utils::IoError> error;
    std::uint64_t end = 0;
    std::uint64_t start = UINT64_MAX;
    while (SharedLaneBatch batch = lanes->write.take()) {
      if (error) continue;
      std::uint64_t bytes = 0;
      for (const std::string& piece : batch->pieces) bytes += piece.size();
      auto written = write_at(*file, batch->offset, batch->pieces);
      if (written) written = write_back_behind(*file, batch->offset, bytes);
      if (!written) {
        error = std::move(written).error();
        lanes->write_failed.store(true, std::memory_order_release);
        continue;
      }
      start = std::min(start, batch->offset);
      end = batch->offset + bytes;
    }
    // The rest of the body goes to the disk now, and the lane waits for all of it: a failed
    // write to disk is then this file's failure, and the group's sync finds nothing of it left.
    if (!error && end > 0) {
      if (auto flushed = write_back(file->fd(), start / utils::kWriteBackWindow * utils::kWriteBackWindow, end,
                                    utils::write_back_wait_flags());
          !flushed) {
        error = std::move(flushed).error();
      }
    }
    if (error) return utils::fail(std::move(*error));
    return utils::ok;
  };
  auto done = co_await runtime::spawn_blocking(std::move(job));
  if (!done) {
    lanes->write.abandon();
    lanes->write_failed.store(true, std::memory_order_release);
    co_return runtime::lost_job_error<utils::IoError>(done.error());
  }
  if (!done.value()) co_return std::move(done).value().error();
  co_return std::nullopt;
}

asio::awaitable<void> run_hash_lane(SharedPartFile file, std::shared_ptr<BodyLanes> lanes) {
  auto job = [file, lanes] {
    while (SharedLaneBatch batch = lanes->hash.take()) {
      for (const std::string& piece : batch->pieces) file->update(piece);
    }
    lanes->hashed_all.store(true, std::memory_order_release);
  };
  auto done = co_await runtime::spawn_blocking(std::move(job));
  // A job that never ran leaves the digest short: nobody may take it for the file's.
  if (!done) lanes->hash.abandon();
}

// Reads the batches after the first and hands each to the lanes, holding no more than
// kBatchesInFlight of them. Answers what ended the body early: a failed read; a failed write is
// the write lane's to tell.
asio::awaitable<std::optional<utils::IoError>> feed_lanes(std::shared_ptr<BodyLanes> lanes, bool digesting,
                                                          std::uint64_t start, Batch batch, ChunkStream& reader,
                                                          std::optional<runtime::SpeedLimiter>& limiter) {
  LanesCloser closer{*lanes};
  auto slots = runtime::Semaphore::create(kBatchesInFlight).value();
  std::uint64_t offset = start;
  for (;;) {
    auto slot = co_await slots->acquire();
    if (!slot || lanes->write_failed.load(std::memory_order_acquire)) co_return std::nullopt;
    const std::uint64_t size = batch.bytes;
    const bool last = batch.ended || batch.error;
    if (size > 0) {
      auto shared = std::make_shared<const LaneBatch>(offset, std::move(batch.pieces), std::move(*slot));
      lanes->write.push(shared);
      if (digesting) lanes->hash.push(std::move(shared));
    }
    if (last) co_return std::move(batch.error);
    offset += size;
    batch = co_await read_batch(reader, limiter);
  }
}

struct FileEnd {
  std::optional<std::uint64_t> length;
  std::optional<std::string> sha1;
};

asio::awaitable<FileEnd> finish_file(SharedPartFile file) {
  auto job = [file = std::move(file)] {
    FileEnd end;
    struct stat info {};
    if (::fstat(file->fd(), &info) == 0) end.length = static_cast<std::uint64_t>(info.st_size);
    end.sha1 = file->finish_digest();
    return end;
  };
  auto done = co_await runtime::spawn_blocking(std::move(job));
  if (!done) co_return FileEnd{};
  co_return std::move(done).value();
}

// The checked file takes its final name; its bytes reach the disk when its group ends.
// The partial file lies beside its destination: the rename names both in their open folder.
utils::Result<void, utils::IoError> rename_into_place(const std::string& part, const std::string& destination) {
  const utils::FolderAndName to(destination);
  const std::string_view folder = to.folder();
  bool renamed = false;
  if (!folder.empty()) {
    const utils::FolderAndName from(part);
    if (from.folder() == folder) {
      if (const auto dir = folder_handle(folder)) {
        renamed = ::renameat(dir->fd(), from.name(), dir->fd(), to.name()) == 0;
        // A folder removed under its handle: the paths decide below.
        if (!renamed && (errno == ENOENT || errno == ESTALE)) forget_folder_handle(folder, dir.get());
      }
    }
  }
  if (!renamed && ::rename(part.c_str(), destination.c_str()) != 0) return utils::fail(utils::IoError::last_os_error());
  note_unsynced_folder(folder);
  return utils::ok;
}

// Whether a whole body passes the checks that let it take its final name.
bool passes(const BodyOutcome& outcome, const BodyPromotion& promotion) {
  if (outcome.error) return false;
  if (promotion.declared_total != -1 && outcome.length != static_cast<std::uint64_t>(promotion.declared_total)) {
    return false;
  }
  if (promotion.expected_sha1 && outcome.sha1 != promotion.expected_sha1) return false;
  return !promotion.still_wanted || promotion.still_wanted();
}

// The pieces written into the open file from byte `start` of a file cut there, with its length
// and, when the file keeps one, its digest.
BodyOutcome write_pieces(PartFile& file, std::uint64_t start, const std::vector<std::string>& pieces) {
  BodyOutcome outcome;
  if (auto written = write_at(file, start, pieces); !written) {
    outcome.error = std::move(written).error();
    struct stat info {};
    outcome.length = ::fstat(file.fd(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : start;
    return outcome;
  }
  for (const std::string& piece : pieces) file.update(piece);
  // Written whole: its length is known without asking.
  std::uint64_t length = start;
  for (const std::string& piece : pieces) length += piece.size();
  outcome.length = length;
  outcome.sha1 = file.finish_digest();
  return outcome;
}

// What follows a whole body that took its final name or did not: the file goes on to the disk
// and the old validator goes, or the new validator stays beside the partial file.
void settle_whole(PartFile& file, BodyOutcome& outcome, const std::optional<BodyPromotion>& promotion,
                  const std::optional<KeptValidator>& validator) {
  if (outcome.promoted) {
    write_back_soon(file.release());
    if (promotion->drop_validator) remove_part_validator(promotion->destination);
  }
  if (!outcome.promoted && validator && outcome.length > 0) keep_part_validator(validator->destination, validator->value);
}

// A fresh whole body is written into a file without a name and linked under its final name once
// it passes: the folder changes once per file, where creating the partial file and renaming it
// changed it twice (eight downloads at once into one folder spent much of their time waiting for
// its lock). The visible outcomes are the named path's: a body that does not pass is linked as
// the partial file, replacing an older one, and an existing destination is replaced by a rename.

int open_unnamed_in(int folder, const char* path, int flags, mode_t mode) { return ::openat(folder, path, flags, mode); }

std::atomic<UnnamedFileCalls::Open> g_unnamed_open{&open_unnamed_in};
std::atomic<UnnamedFileCalls::Link> g_unnamed_link{&::linkat};
// Learnt once per run: the file system refused unnamed files or links to them, so every whole
// body takes the named path; or the kernel refused a link by the open file (AT_EMPTY_PATH needs
// a privilege before Linux 6.10, and is then refused with ENOENT), so links go through /proc.
std::atomic<bool> g_no_unnamed_files{false};
std::atomic<bool> g_link_through_proc{false};

bool refuses_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }
bool refuses_links(int error) { return error == EPERM || error == EOPNOTSUPP || error == EXDEV; }

// Links the unnamed file `fd` as `name` in the open folder; errno tells why it could not.
bool link_unnamed(int fd, int folder, const char* name) {
  const UnnamedFileCalls::Link link = g_unnamed_link.load(std::memory_order_relaxed);
  if (!g_link_through_proc.load(std::memory_order_relaxed)) {
    if (link(fd, "", folder, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
  }
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (link(AT_FDCWD, proc, folder, name, AT_SYMLINK_FOLLOW) != 0) return false;
  g_link_through_proc.store(true, std::memory_order_relaxed);
  return true;
}

// Links the unnamed file as the partial file, replacing one an earlier attempt left.
bool link_as_partial(int fd, const FolderHandle& folder, const char* name) {
  folder.note_partial_file();
  if (link_unnamed(fd, folder.fd(), name)) return true;
  if (errno != EEXIST) return false;
  if (::unlinkat(folder.fd(), name, 0) != 0 && errno != ENOENT) return false;
  return link_unnamed(fd, folder.fd(), name);
}

// The whole body on an unnamed file; none when nothing was made of it (the file system has no
// unnamed files, a link was refused), and the named path then writes it as it always did.
std::optional<BodyOutcome> write_whole_unnamed(const std::string& path, bool digest,
                                               const std::vector<std::string>& pieces,
                                               const std::optional<BodyPromotion>& promotion,
                                               const std::optional<KeptValidator>& validator) {
  if (g_no_unnamed_files.load(std::memory_order_relaxed)) return std::nullopt;
  const utils::FolderAndName part(path);
  const std::string_view folder = part.folder();
  if (folder.empty()) return std::nullopt;
  // Beside its destination, as the partial file lies, or else by the named path.
  std::optional<utils::FolderAndName> destination;
  if (promotion) destination.emplace(promotion->destination.native());
  if (destination && destination->folder() != folder) return std::nullopt;
  const UnnamedFileCalls::Open open = g_unnamed_open.load(std::memory_order_relaxed);
  std::shared_ptr<const FolderHandle> dir;
  int fd = -1;
  // A second time when the held folder was removed under its handle: an unnamed file is then
  // refused with EPERM, where a named one gets ENOENT.
  for (int tries = 0; fd < 0 && tries < 2; ++tries) {
    dir = folder_handle(folder);
    if (!dir) {
      // A missing folder is made as the named path makes it; a failure is the named path's to tell.
      if (!utils::create_dir_all(std::filesystem::path(folder))) return std::nullopt;
      dir = folder_handle(folder);
      if (!dir) return std::nullopt;
    }
    do {
      fd = open(dir->fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) break;
    if (refuses_unnamed_files(errno) || (tries == 1 && errno == EPERM)) {
      g_no_unnamed_files.store(true, std::memory_order_relaxed);
    }
    if (errno != ENOENT && errno != ESTALE && errno != EPERM) return std::nullopt;
    forget_folder_handle(folder, dir.get());
  }
  if (fd < 0) return std::nullopt;
  dir->list_partial_files();
  PartFile file(fd);
  if (digest) file.start_digest(0);
  BodyOutcome outcome = write_pieces(file, 0, pieces);
  const char* part_name = part.name();
  bool partial = false;
  if (promotion && passes(outcome, *promotion)) {
    if (link_unnamed(fd, dir->fd(), destination->name())) {
      outcome.promoted = true;
      note_unsynced_folder(folder);
      // A partial file an earlier attempt left goes, as the named path's rename takes it along.
      // Removing it outright costs less than asking first (either waits for the folder's lock),
      // and nothing at all where the folder holds none.
      if (dir->may_hold_partial_files()) ::unlinkat(dir->fd(), part_name, 0);
    } else {
      // Most often the destination is there already: a rename replaces it in one step, as the
      // named path's does.
      if (!link_as_partial(fd, *dir, part_name)) {
        if (refuses_links(errno)) g_no_unnamed_files.store(true, std::memory_order_relaxed);
        return std::nullopt;
      }
      partial = true;
      auto moved = rename_into_place(path, promotion->destination.native());
      outcome.promoted = static_cast<bool>(moved);
      if (!moved) outcome.promote_error = std::move(moved).error();
    }
  }
  if (!outcome.promoted && !partial && !link_as_partial(fd, *dir, part_name)) {
    if (refuses_links(errno)) g_no_unnamed_files.store(true, std::memory_order_relaxed);
    return std::nullopt;
  }
  settle_whole(file, outcome, promotion, validator);
  return outcome;
}

// A whole body in one go, on the blocking pool: open, write, digest and length, and, when it
// passes, the move to its final name.
BodyOutcome write_whole(const std::string& path, std::uint64_t start, bool digest,
                        const std::vector<std::string>& pieces, const std::optional<BodyPromotion>& promotion,
                        const std::optional<KeptValidator>& validator) {
  if (start == 0) {
    if (auto outcome = write_whole_unnamed(path, digest, pieces, promotion, validator)) return std::move(*outcome);
  }
  auto opened = open_part(path, start, digest);
  if (!opened) return BodyOutcome{std::move(opened).error(), start, std::nullopt, false, std::nullopt};
  PartFile& file = **opened;
  BodyOutcome outcome = write_pieces(file, start, pieces);
  if (promotion && passes(outcome, *promotion)) {
    auto moved = rename_into_place(path, promotion->destination.native());
    outcome.promoted = static_cast<bool>(moved);
    if (!moved) outcome.promote_error = std::move(moved).error();
  }
  settle_whole(file, outcome, promotion, validator);
  return outcome;
}

// Copies the reader into the file: the reads, the writes and the digest each go on at their own
// pace, a failed write ends the copy. The write's failure comes first, then the read's.
asio::awaitable<std::optional<utils::IoError>> copy_body(SharedPartFile file, std::uint64_t start, Batch batch,
                                                         ChunkStream& reader,
                                                         std::optional<runtime::SpeedLimiter>& limiter) {
  const auto executor = co_await asio::this_coro::executor;
  auto lanes = std::make_shared<BodyLanes>();
  const bool digesting = file->digesting();
  if (!digesting) lanes->hash.close();
  auto feed_op = asio::co_spawn(executor, feed_lanes(lanes, digesting, start, std::move(batch), reader, limiter),
                                asio::deferred);
  auto write_op = asio::co_spawn(executor, run_write_lane(file, lanes), asio::deferred);
  auto hash_op = asio::co_spawn(executor, run_hash_lane(file, lanes), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(feed_op), std::move(write_op), std::move(hash_op));
  auto [order, feed_error, read_failure, write_error, write_failure, hash_error] =
      co_await group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  // An exception here is the task being aborted: let it unwind the frame.
  if (feed_error) std::rethrow_exception(feed_error);
  if (write_error) std::rethrow_exception(write_error);
  if (hash_error) std::rethrow_exception(hash_error);
  if (digesting && !lanes->hashed_all.load(std::memory_order_acquire)) file->drop_digest();
  if (write_failure) co_return write_failure;
  co_return read_failure;
}

}  // namespace

WriteBackCall replace_write_back_call(WriteBackCall call) noexcept {
  return g_write_back_call.exchange(call, std::memory_order_relaxed);
}

UnnamedFileCalls replace_unnamed_file_calls(UnnamedFileCalls calls) noexcept {
  UnnamedFileCalls before{g_unnamed_open.exchange(calls.open, std::memory_order_relaxed),
                          g_unnamed_link.exchange(calls.link, std::memory_order_relaxed)};
  g_no_unnamed_files.store(false, std::memory_order_relaxed);
  g_link_through_proc.store(false, std::memory_order_relaxed);
  return before;
}

utils::Result<void, utils::IoError> promote_partial(const utils::PathText& part, const utils::PathText& destination) {
  OLVEX_CHECK(rename_into_place(part.native(), destination.native()));
  remove_part_validator(destination);
  return utils::ok;
}

std::filesystem::path partial_path(const std::filesystem::path& destination) {
  return partial_path(utils::PathText(destination)).path();
}

utils::PathText partial_path(const utils::PathText& destination) { return destination.native() + ".part"; }

asio::awaitable<BodyOutcome> write_download_body(utils::PathText path, std::uint64_t start, ChunkStream& reader,
                                                 std::optional<runtime::SpeedLimiter> limiter, bool digest,
                                                 std::optional<BodyPromotion> promotion,
                                                 std::optional<KeptValidator> validator) {
  // The first batch is read before the file is touched: a body that fits in it (most files
  // of a game) is then written in one go, open to length, instead of four blocking jobs; a
  // small one on the task's own thread.
  Batch first = co_await read_batch(reader, limiter);
  if (first.ended || first.error) {
    // A body that failed is never promoted, whatever its bytes look like.
    if (first.error) promotion.reset();
    BodyOutcome outcome;
    if (start == 0 && first.bytes <= kInlineBytes) {
      outcome = write_whole(path.native(), start, digest, first.pieces, promotion, validator);
    } else {
      auto job = [path, start, digest, pieces = std::move(first.pieces), promotion = std::move(promotion),
                  validator = std::move(validator)] {
        return write_whole(path.native(), start, digest, pieces, promotion, validator);
      };
      auto done = co_await runtime::spawn_blocking(std::move(job));
      if (!done) {
        co_return BodyOutcome{runtime::lost_job_error<utils::IoError>(done.error()), start, std::nullopt, false,
                              std::nullopt};
      }
      outcome = std::move(done).value();
    }
    if (!outcome.error && first.error) {
      outcome.error = std::move(first.error);
      outcome.sha1.reset();
    }
    co_return outcome;
  }

  auto open_job = [path, start, digest, validator = std::move(validator)] {
    auto opened = open_part(path.native(), start, digest);
    if (opened && validator) keep_part_validator(validator->destination, validator->value);
    return opened;
  };
  auto opened = co_await runtime::run_blocking(std::move(open_job));
  if (!opened) co_return BodyOutcome{std::move(opened).error(), start, std::nullopt, false, std::nullopt};
  SharedPartFile file = std::move(opened).value();

  BodyOutcome outcome;
  outcome.error = co_await copy_body(file, start, std::move(first), reader, limiter);
  FileEnd end = co_await finish_file(std::move(file));
  outcome.length = end.length.value_or(start);
  if (!outcome.error) outcome.sha1 = std::move(end.sha1);
  co_return outcome;
}

}  // namespace olvex::tasks::download
