#include "instance/helpers/modpack/modpack_archive.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "utils/atomic_file.hpp"
#include "utils/io_error.hpp"
#include "utils/regular_file.hpp"
#include "utils/zip/zip_writer.hpp"

namespace olvex::instance::helpers::modpack {

namespace fs = std::filesystem;
using utils::IoError;
namespace zip = utils::zip;

namespace {

constexpr std::size_t kCopyBuffer = 8192;

std::string create_entry_error(const std::string& error) { return "Failed to create archive entry: " + error; }
std::string open_error(const fs::path& source, const IoError& error) {
  return "Failed to open " + source.string() + ": " + error.to_string();
}
std::string copy_error(const fs::path& source, const std::string& error) {
  return "Failed to write " + source.string() + ": " + error;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A source opened for reading; a folder is refused here, as opening it would be elsewhere, and
// a FIFO or a device without being read.
utils::Result<int, IoError> open_source(const fs::path& source) { return utils::open_regular_file(source); }

// One read, retried when interrupted; 0 at the end.
utils::Result<std::size_t, IoError> read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return utils::fail(IoError::last_os_error());
  }
}

utils::Result<void, std::string> stream_file(zip::ZipWriter& writer, const FileEntry& entry) {
  if (auto started = writer.start_entry(entry.name); !started) return utils::fail(create_entry_error(started.error()));
  auto opened = open_source(entry.source);
  if (!opened) return utils::fail(open_error(entry.source, opened.error()));
  Fd fd(*opened);
  char buffer[kCopyBuffer];
  for (;;) {
    auto n = read_some(fd.get(), buffer, sizeof buffer);
    if (!n) return utils::fail(copy_error(entry.source, n.error().to_string()));
    if (*n == 0) break;
    if (auto written = writer.write(std::string_view(buffer, *n)); !written) {
      return utils::fail(copy_error(entry.source, written.error()));
    }
  }
  return utils::ok;
}

// What a helper thread made of one file.
struct Ahead {
  enum class State { Pending, Done, StreamInWriter, OpenFailed, ReadFailed };
  State state = State::Pending;
  zip::DeflatedEntry deflated;
  std::string error;
};

void deflate_ahead(const FileEntry& entry, Ahead& out) {
  auto opened = open_source(entry.source);
  if (!opened) {
    out.state = Ahead::State::OpenFailed;
    out.error = open_error(entry.source, opened.error());
    return;
  }
  Fd fd(*opened);
  zip::EntryDeflater deflater;
  char buffer[kCopyBuffer];
  for (;;) {
    auto n = read_some(fd.get(), buffer, sizeof buffer);
    if (!n) {
      out.state = Ahead::State::ReadFailed;
      out.error = copy_error(entry.source, n.error().to_string());
      return;
    }
    if (*n == 0) break;
    deflater.feed(std::string_view(buffer, *n), out.deflated.compressed);
  }
  deflater.finish(out.deflated.compressed);
  out.deflated.crc32 = deflater.crc32();
  out.deflated.size = deflater.size();
  out.state = Ahead::State::Done;
}

std::uint64_t size_on_disk(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

// Helper threads take the files in order, as far ahead of the writer as the byte budget and
// the window of entries allow.
class AheadPool {
 public:
  AheadPool(const std::vector<FileEntry>& files, unsigned threads, std::uint64_t budget)
      : files_(files), slots_(files.size()), window_(std::max<std::size_t>(64, 8 * threads)), budget_(budget) {
    sizes_.reserve(files.size());
    for (const FileEntry& file : files) sizes_.push_back(size_on_disk(file.source));
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
  }
  ~AheadPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // Waits for file `index` and hands over what was made of it.
  Ahead take(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slots_[index].state != Ahead::State::Pending; });
    Ahead out = std::move(slots_[index]);
    slots_[index] = Ahead{};
    if (out.state != Ahead::State::StreamInWriter) in_flight_ -= sizes_[index];
    consumed_ = index + 1;
    changed_.notify_all();
    return out;
  }

 private:
  bool can_claim() const {
    if (next_ >= files_.size() || next_ >= consumed_ + window_) return false;
    // The file the writer waits for is always taken, whatever its size.
    return next_ == consumed_ || sizes_[next_] > budget_ || in_flight_ + sizes_[next_] <= budget_;
  }

  void run() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || can_claim(); });
        if (stopping_) return;
        index = next_++;
        if (sizes_[index] > budget_) {
          slots_[index].state = Ahead::State::StreamInWriter;
          changed_.notify_all();
          continue;
        }
        in_flight_ += sizes_[index];
      }
      Ahead made;
      deflate_ahead(files_[index], made);
      {
        std::lock_guard lock(mutex_);
        slots_[index] = std::move(made);
      }
      changed_.notify_all();
    }
  }

  const std::vector<FileEntry>& files_;
  std::vector<std::uint64_t> sizes_;
  std::vector<Ahead> slots_;
  std::size_t window_;
  std::uint64_t budget_;
  std::size_t next_ = 0;
  std::size_t consumed_ = 0;
  std::uint64_t in_flight_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> workers_;
};

utils::Result<void, std::string> write_entries(zip::ZipWriter& writer, const ModpackArchivePlan& plan,
                                               unsigned threads, std::uint64_t ahead_budget) {
  for (const MemoryEntry& entry : plan.memory) {
    if (auto started = writer.start_entry(entry.name); !started) {
      return utils::fail(create_entry_error(started.error()));
    }
    if (auto written = writer.write(entry.bytes); !written) {
      return utils::fail("Failed to write archive entry: " + written.error());
    }
  }
  if (threads <= 1 || plan.files.size() < 2) {
    for (const FileEntry& entry : plan.files) OLVEX_CHECK(stream_file(writer, entry));
    return utils::ok;
  }
  AheadPool pool(plan.files, threads, ahead_budget);
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const FileEntry& entry = plan.files[i];
    Ahead made = pool.take(i);
    // The same failure, in the same order of checks, as the serial copy gives.
    if (made.state == Ahead::State::StreamInWriter) {
      OLVEX_CHECK(stream_file(writer, entry));
      continue;
    }
    if (auto name = writer.check_name(entry.name); !name) return utils::fail(create_entry_error(name.error()));
    if (made.state == Ahead::State::OpenFailed || made.state == Ahead::State::ReadFailed) {
      return utils::fail(std::move(made.error));
    }
    if (auto added = writer.add_deflated(entry.name, made.deflated); !added) {
      return utils::fail(copy_error(entry.source, added.error()));
    }
  }
  return utils::ok;
}

}  // namespace

fs::path partial_archive_path(const fs::path& save_path) {
  fs::path out = save_path;
  out += ".part";
  return out;
}

namespace {

// The partial file opened for writing and locked, emptied only once the lock is held: a second
// export to the same save path gets its own error instead of writing into this one's archive.
// The lock is held until the file has its final name.
utils::Result<int, std::string> open_partial_archive(const fs::path& part) {
  auto failed = [](const IoError& error) { return "Failed to create modpack archive: " + error.to_string(); };
  for (int attempt = 0;; ++attempt) {
    // Without blocking: a FIFO in the partial file's place would hold the open until a reader came.
    Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644));
    if (fd.get() < 0) return utils::fail(failed(IoError::last_os_error()));
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) != 0) return utils::fail(failed(IoError::last_os_error()));
    // Never truncated, written or removed when it is not a file of ours.
    if (S_ISDIR(opened.st_mode)) return utils::fail(failed(IoError::from_errno(EISDIR)));
    if (!S_ISREG(opened.st_mode)) return utils::fail(failed(IoError::from_errno(EINVAL)));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return utils::fail(failed(IoError::last_os_error()));
    // Another export may have renamed the file away between the open and the lock.
    const bool same = ::stat(part.c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
    if (!same) {
      if (attempt < 3) continue;
      return utils::fail(failed(IoError::from_errno(EBUSY)));
    }
    if (::ftruncate(fd.get(), 0) != 0) return utils::fail(failed(IoError::last_os_error()));
    return fd.release();
  }
}

}  // namespace

utils::Result<void, std::string> write_modpack_archive(const fs::path& save_path, const ModpackArchivePlan& plan,
                                                       std::int64_t unix_now, unsigned threads,
                                                       std::uint64_t ahead_budget) {
  // The rename at the end would put the archive in the place of a device, FIFO, socket or folder.
  if (auto target = utils::check_save_target(save_path); !target) {
    return utils::fail("Failed to create modpack archive: " + target.error().to_string());
  }
  const fs::path part = partial_archive_path(save_path);
  auto opened = open_partial_archive(part);
  if (!opened) return utils::fail(std::move(opened).error());
  Fd fd(*opened);
  auto written = [&]() -> utils::Result<void, std::string> {
    zip::BufferedFileSink sink(fd.get(), kCopyBuffer);
    zip::ZipWriter writer(sink, zip::dos_time_from_unix(unix_now));
    OLVEX_CHECK(write_entries(writer, plan, threads, ahead_budget));
    if (auto finished = writer.finish(); !finished) {
      return utils::fail("Failed to finalize modpack archive: " + finished.error());
    }
    // On disk before it takes the save path's place.
    if (::fsync(fd.get()) != 0) {
      return utils::fail("Failed to finalize modpack archive: " + IoError::last_os_error().to_string());
    }
    if (::rename(part.c_str(), save_path.c_str()) != 0) {
      return utils::fail("Failed to finalize modpack archive: " + IoError::last_os_error().to_string());
    }
    return utils::ok;
  }();
  // Still locked: nobody else writes into the partial file while it is removed.
  if (!written) ::unlink(part.c_str());
  if (::close(fd.release()) != 0 && written) {
    return utils::fail("Failed to finalize modpack archive: " + IoError::last_os_error().to_string());
  }
  return written;
}

}  // namespace olvex::instance::helpers::modpack
