#include "instance/modpack_publish/pack/publish_pack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "instance/helpers/modpack/file_digest.hpp"
#include "tasks/download/zip_directory.hpp"
#include "utils/ascii_case.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_fault.hpp"
#include "utils/logging/logger.hpp"
#include "utils/path_guard.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/unique_fd.hpp"
#include "utils/write_back.hpp"
#include "utils/zip/crc32.hpp"
#include "utils/zip/raw_inflater.hpp"
#include "utils/zip/zip_writer.hpp"

namespace olvex::instance::modpack_publish::pack {

namespace fs = std::filesystem;
namespace mu = modpack_update;
namespace zip = utils::zip;
using tasks::download::read_le_u16;
using tasks::download::read_le_u32;
using tasks::download::read_le_u64;
using utils::IoError;
using utils::OlvexError;

namespace {

constexpr std::string_view kPackLogTarget = "app_lib::instance::modpack_publish::pack";
constexpr std::size_t kPackChunk = 262'144;
// The sink's buffer: small entries are patched in memory, never in the file.
constexpr std::size_t kPackSinkBuffer = 1 << 20;
constexpr int kPackDeflateLevel = 6;
constexpr std::string_view kObjectPrefix = "objects/";
constexpr std::size_t kObjectNameSize = 48;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kLongestTail = kEndRecordSize + 65'535;

constexpr std::array<std::string_view, 14> kStoredExtensions = {"jar", "zip", "png", "jpg", "jpeg", "gif", "ogg",
                                                                "mp3", "gz",  "xz",  "zst", "7z",  "rar", "webp"};

bool under_mods(std::string_view path) { return path.size() >= 5 && utils::ascii_iequals(path.substr(0, 5), "mods/"); }

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

OlvexError fault_text(IoError error, const fs::path& path, const std::optional<fs::path>& root = std::nullopt) {
  return OlvexError(utils::wrap_file_fault(std::move(error), path, root).to_string());
}

// The SHA-1 and size of the whole file at `file`, its faults naming `shown`.
utils::Result<record::RecordedPack, OlvexError> hash_pack_at(const fs::path& file, const fs::path& shown) {
  auto whole = helpers::modpack::sha1_file_hex(file);
  if (!whole) return utils::fail(fault_text(std::move(whole).error(), shown));
  return record::RecordedPack{whole->hex, whole->size};
}

OlvexError pack_refused() { return OlvexError(kPackCheckFailed); }

utils::Result<int, IoError> open_for_reading(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return utils::fail(IoError::last_os_error());
  return fd;
}

// Up to `buffer.size()` bytes; fewer only at the end of the file.
utils::Result<std::size_t, IoError> read_some(int fd, std::span<char> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::fail(IoError::last_os_error());
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Exactly `size` bytes at `offset`, or none when the file ends first.
utils::Result<std::optional<std::string>, IoError> read_exact_at(int fd, std::uint64_t offset, std::size_t size) {
  std::string out(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n == 0) return std::optional<std::string>();
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::fail(IoError::last_os_error());
    }
    got += static_cast<std::size_t>(n);
  }
  return std::optional<std::string>(std::move(out));
}

// The pack's SHA-1, taken beside its build on a thread of its own from the bytes already in the
// file that the writer no longer changes: the digest no longer reads the whole pack again once
// it is written, and runs beside the sources' reads and digests. None when the file could not be
// read, or a patch landed in bytes already taken: the caller then reads the pack through.
class TrailingDigest {
 public:
  // `path` opened again for reading; nothing is taken unless it is the file `written_fd` writes.
  TrailingDigest(const fs::path& path, int written_fd) {
    auto opened = open_for_reading(path);
    if (!opened) return;
    utils::UniqueFd fd(*opened);
    struct stat reading {};
    struct stat writing {};
    if (::fstat(fd.get(), &reading) != 0 || ::fstat(written_fd, &writing) != 0 || reading.st_dev != writing.st_dev ||
        reading.st_ino != writing.st_ino) {
      return;
    }
    fd_ = std::move(fd);
    try {
      buffer_.resize(kPackChunk);
      thread_ = std::thread([this] { run(); });
    } catch (const std::exception&) {
      // Without its thread or its buffer the pack is read through once it is written.
    }
  }
  TrailingDigest(const TrailingDigest&) = delete;
  TrailingDigest& operator=(const TrailingDigest&) = delete;
  ~TrailingDigest() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The bytes before `end` are in the file and final.
  void offer(std::uint64_t end) {
    {
      std::lock_guard lock(mutex_);
      if (end <= offered_) return;
      offered_ = end;
    }
    changed_.notify_all();
  }
  // A patch reached bytes that may have been taken.
  void spoil() {
    {
      std::lock_guard lock(mutex_);
      spoiled_ = true;
    }
    changed_.notify_all();
  }
  // The digest of the first `size` bytes, once taken; none when it could not be.
  std::optional<std::string> finish(std::uint64_t size) {
    if (!thread_.joinable()) return std::nullopt;
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (failed_ || spoiled_ || taken_ != size || offered_ != size) return std::nullopt;
    return digest_.finish_hex();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || spoiled_ || closing_ || offered_ > taken_; });
      if (stopping_ || spoiled_) return;
      if (offered_ == taken_) return;  // closing, and all taken
      const std::uint64_t from = taken_;
      const std::uint64_t to = offered_;
      lock.unlock();
      const bool read = take(from, to);
      lock.lock();
      if (!read) {
        failed_ = true;
        return;
      }
      taken_ = to;
    }
  }
  bool take(std::uint64_t from, std::uint64_t to) {
    while (from < to) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, buffer_.size()));
      const ssize_t n = ::pread(fd_.get(), buffer_.data(), want, static_cast<off_t>(from));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      digest_.update(std::string_view(buffer_.data(), static_cast<std::size_t>(n)));
      from += static_cast<std::uint64_t>(n);
    }
    return true;
  }

  utils::UniqueFd fd_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_.
  std::uint64_t offered_ = 0;
  std::uint64_t taken_ = 0;
  bool spoiled_ = false;
  bool closing_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  // The thread's alone until it is joined.
  std::vector<char> buffer_;
  utils::Sha1Stream digest_;
};

// The sink of the pack; keeps the file error behind a writer failure, so the failure can name
// the pack instead of showing the writer's bare text. When the build flushes the pack itself,
// it sends the pack's bytes on to the disk as they are written (utils/write_back.hpp), so the
// flush at the end of the build finds little left to write. It hands the digest what can no
// longer change: the writer patches an entry's local header once the entry's data is written,
// so at each patch and at the end everything written so far is final. A patch below that mark
// spoils the digest.
class PackSink final : public zip::ZipSink {
 public:
  PackSink(int fd, utils::FileOps& ops, TrailingDigest& digest, bool send_behind)
      : fd_(fd), inner_(fd, kPackSinkBuffer, ops), digest_(digest), send_behind_(send_behind) {}
  utils::Result<void, IoError> write(std::string_view bytes) override {
    total_ += bytes.size();
    return settle(inner_.write(bytes));
  }
  utils::Result<void, IoError> flush() override {
    final_ = total_;
    return settle(inner_.flush());
  }
  utils::Result<void, IoError> write_at(std::uint64_t offset, std::string_view bytes) override {
    if (offset < final_) digest_.spoil();
    final_ = total_;
    return settle(inner_.write_at(offset, bytes));
  }
  std::optional<IoError> take_error() { return std::exchange(error_, std::nullopt); }

 private:
  utils::Result<void, IoError> settle(utils::Result<void, IoError> result) {
    if (result) {
      const std::uint64_t in_file = inner_.in_file();
      if (send_behind_) result = utils::write_back_behind(&::sync_file_range, fd_, sent_, in_file - sent_);
      sent_ = in_file;
      digest_.offer(std::min(final_, in_file));
    }
    if (!result && !error_) error_ = result.error();
    return result;
  }
  int fd_;
  zip::BufferedFileSink inner_;
  TrailingDigest& digest_;
  bool send_behind_;
  std::uint64_t total_ = 0;  // bytes the writer gave
  std::uint64_t final_ = 0;  // of them, the ones it no longer changes
  std::uint64_t sent_ = 0;   // of the bytes in the file, the ones looked at for the disk
  std::optional<IoError> error_;
};

struct Writing {
  PackSink& sink;
  const fs::path& pack_path;
  // A writer failure: the pack's file fault when the sink failed, else the writer's text.
  OlvexError failed(std::string writer_text) {
    if (std::optional<IoError> error = sink.take_error()) return fault_text(std::move(*error), pack_path);
    return OlvexError(std::move(writer_text));
  }
};

utils::Result<void, OlvexError> write_object(zip::ZipWriter& writer, Writing& writing, const mu::RecordedObject& object,
                                             std::vector<char>& buffer) {
  const std::string name = std::string(kObjectPrefix) + object.sha1;
  if (auto started = writer.start_entry(name, object.stored ? zip::EntryMethod::Stored : zip::EntryMethod::Deflate);
      !started) {
    return utils::fail(writing.failed(std::move(started).error()));
  }
  auto opened = open_for_reading(object.path);
  if (!opened) return utils::fail(fault_text(std::move(opened).error(), object.path));
  const utils::UniqueFd source(*opened);
  utils::Sha1Stream digest;
  for (;;) {
    auto got = read_some(source.get(), buffer);
    if (!got) return utils::fail(fault_text(std::move(got).error(), object.path));
    if (*got == 0) break;
    const std::string_view piece(buffer.data(), *got);
    digest.update(piece);
    if (auto written = writer.write(piece); !written) return utils::fail(writing.failed(std::move(written).error()));
    if (*got < buffer.size()) break;
  }
  if (digest.finish_hex() != object.sha1) {
    return utils::fail(OlvexError(std::string(kChangedWhilePublishing) + object.path.string()));
  }
  return utils::ok;
}

struct DirectoryPlace {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t records_start = 0;  // where the end records begin
};

// Finds the central directory through the end records. Refusals: a disk other than the first,
// an archive comment. The reader's texts for records that cannot be found or read.
utils::Result<DirectoryPlace, OlvexError> find_directory(int fd, const fs::path& pack_path, std::uint64_t file_size) {
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kLongestTail);
  const std::uint64_t tail_start = file_size - tail_size;
  auto tail = read_exact_at(fd, tail_start, static_cast<std::size_t>(tail_size));
  if (!tail) return utils::fail(fault_text(std::move(tail).error(), pack_path));
  if (!*tail) return utils::fail(OlvexError(std::string("no end of central directory record")));
  const std::string& bytes = **tail;
  const std::optional<std::size_t> found = tasks::download::find_end_record(bytes);
  if (!found) return utils::fail(OlvexError(std::string("no end of central directory record")));
  const std::size_t p = *found;
  if (read_le_u16(bytes, p + 4) != 0 || read_le_u16(bytes, p + 6) != 0) return utils::fail(pack_refused());
  // The pack never has a comment.
  if (read_le_u16(bytes, p + 20) != 0) return utils::fail(pack_refused());
  DirectoryPlace place{read_le_u16(bytes, p + 10), read_le_u32(bytes, p + 12), read_le_u32(bytes, p + 16),
                       tail_start + p};
  if (place.count != 0xFFFF && place.size != kMax32 && place.offset != kMax32) return place;

  if (p < kZip64LocatorSize || read_le_u32(bytes, p - kZip64LocatorSize) != kZip64LocatorSignature) {
    return utils::fail(OlvexError(std::string("zip64 locator is missing")));
  }
  const std::size_t locator = p - kZip64LocatorSize;
  if (read_le_u32(bytes, locator + 4) != 0 || read_le_u32(bytes, locator + 16) != 1) return utils::fail(pack_refused());
  const std::uint64_t z = read_le_u64(bytes, locator + 8);
  if (z > tail_start + locator || tail_start + locator - z < kZip64EndSize) {
    return utils::fail(OlvexError(std::string("zip64 end of central directory is out of range")));
  }
  auto record = read_exact_at(fd, z, kZip64EndSize);
  if (!record) return utils::fail(fault_text(std::move(record).error(), pack_path));
  if (!*record || read_le_u32(**record, 0) != kZip64EndSignature) {
    return utils::fail(OlvexError(std::string("zip64 end of central directory is missing")));
  }
  const std::string& end = **record;
  if (read_le_u32(end, 16) != 0 || read_le_u32(end, 20) != 0 || read_le_u64(end, 24) != read_le_u64(end, 32)) {
    return utils::fail(pack_refused());
  }
  // The zip64 end record must sit right after the directory, its locator right after it.
  if (z + kZip64EndSize != tail_start + locator) return utils::fail(pack_refused());
  return DirectoryPlace{read_le_u64(end, 32), read_le_u64(end, 40), read_le_u64(end, 48), z};
}

// The entry's content read from `data_start` and checked against its name and CRC-32.
utils::Result<void, OlvexError> check_entry_content(int fd, const tasks::download::ZipEntry& entry,
                                                    std::uint64_t data_start, std::vector<char>& in,
                                                    std::vector<char>& out) {
  utils::Sha1Stream digest;
  std::uint32_t crc = 0;
  std::uint64_t produced = 0;
  std::uint64_t left = entry.compressed_size;
  std::uint64_t at = data_start;
  std::optional<zip::RawInflater> inflater;
  if (entry.method == 8) {
    inflater.emplace();
    if (!inflater->ready()) return utils::fail(pack_refused());
  } else if (entry.size != entry.compressed_size) {
    return utils::fail(pack_refused());
  }
  bool ended = entry.method != 8;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
    const ssize_t n = ::pread(fd, in.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return utils::fail(pack_refused());
    const std::string_view piece(in.data(), static_cast<std::size_t>(n));
    at += piece.size();
    left -= piece.size();
    if (!inflater) {
      digest.update(piece);
      crc = zip::crc32_update(crc, piece.data(), piece.size());
      produced += piece.size();
      continue;
    }
    if (ended) return utils::fail(pack_refused());
    z_stream& z = inflater->stream();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    while (z.avail_in > 0 && !ended) {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      const int status = ::inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return utils::fail(pack_refused());
      const std::size_t made = out.size() - z.avail_out;
      digest.update(std::string_view(out.data(), made));
      crc = zip::crc32_update(crc, out.data(), made);
      produced += made;
      if (status == Z_STREAM_END) ended = true;
      if (status == Z_BUF_ERROR && made == 0) break;
    }
    // Data after the end of the deflate stream inside the entry.
    if (ended && (z.avail_in != 0 || left != 0)) return utils::fail(pack_refused());
  }
  if (inflater && !ended) {
    // An empty input still owes the stream's end; drain what zlib holds.
    z_stream& z = inflater->stream();
    for (int status = Z_OK; status == Z_OK;) {
      z.next_in = nullptr;
      z.avail_in = 0;
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      status = ::inflate(&z, Z_NO_FLUSH);
      const std::size_t made = out.size() - z.avail_out;
      digest.update(std::string_view(out.data(), made));
      crc = zip::crc32_update(crc, out.data(), made);
      produced += made;
      if (status == Z_STREAM_END) ended = true;
      if (made == 0) break;
    }
    if (!ended) return utils::fail(pack_refused());
  }
  if (produced != entry.size || crc != entry.crc32) return utils::fail(pack_refused());
  if (digest.finish_hex() != std::string_view(entry.name).substr(kObjectPrefix.size())) {
    return utils::fail(pack_refused());
  }
  return utils::ok;
}

}  // namespace

utils::Result<HashedPublishFile, OlvexError> hash_publish_file(const fs::path& version_dir,
                                                               const mu::PublishFile& file) {
  if (auto safe = utils::sanitize_file_name(file.path); !safe) return utils::fail(OlvexError(std::move(safe).error()));
  const bool mods = under_mods(file.path);
  if (file.disabled && !mods) return utils::fail(OlvexError(std::string(kDisabledOutsideMods) + file.path));
  const fs::path plain = version_dir / file.path;
  const fs::path disabled = version_dir / (file.path + ".disabled");
  if (mods && entry_exists(file.disabled ? plain : disabled)) {
    return utils::fail(OlvexError(file.path + std::string(kBothVariants)));
  }
  const fs::path source = file.disabled ? disabled : plain;
  auto digest = helpers::modpack::sha1_file_hex(source);
  if (!digest) return utils::fail(fault_text(std::move(digest).error(), source, version_dir));
  return HashedPublishFile{file.path, std::move(digest->hex), digest->size, file.disabled, file.once};
}

bool is_stored_extension(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last == "..") return false;
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = last.substr(dot + 1);
  return std::any_of(kStoredExtensions.begin(), kStoredExtensions.end(),
                     [&](std::string_view stored) { return utils::ascii_iequals(extension, stored); });
}

namespace {

// The pack written at `file`, every fault naming `shown` (the job's pack path, which the user
// sees, also while the pack is written elsewhere); flushed at the disk's pace when `flush`.
utils::Result<record::RecordedPack, OlvexError> build_pack_at(std::vector<mu::RecordedObject> objects,
                                                              const fs::path& file, const fs::path& shown,
                                                              utils::FileOps& ops, bool flush) {
  std::sort(objects.begin(), objects.end(),
            [](const mu::RecordedObject& a, const mu::RecordedObject& b) { return a.sha1 < b.sha1; });
  if (auto removed = ops.remove(file); !removed && removed.error().kind() != utils::IoErrorKind::NotFound) {
    return utils::fail(fault_text(std::move(removed).error(), shown));
  }
  auto created = ops.create_new(file, 0644);
  if (!created) return utils::fail(fault_text(std::move(created).error(), shown));
  const int fd = *created;
  std::optional<std::string> digest;
  std::uint64_t size = 0;
  auto written = [&]() -> utils::Result<void, OlvexError> {
    TrailingDigest trailing(file, fd);
    PackSink sink(fd, ops, trailing, flush);
    Writing writing{sink, shown};
    zip::ZipWriter writer(sink, zip::DosTime{}, {zip::LocalHeaders::Zip64Sized, kPackDeflateLevel});
    std::vector<char> buffer(kPackChunk);
    for (const mu::RecordedObject& object : objects) OLVEX_CHECK(write_object(writer, writing, object, buffer));
    if (auto finished = writer.finish(); !finished) return utils::fail(writing.failed(std::move(finished).error()));
    // The digest takes the last bytes while the flush waits for the disk.
    if (flush) {
      if (auto synced = ops.sync(fd); !synced) return utils::fail(fault_text(std::move(synced).error(), shown));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return utils::fail(fault_text(IoError::last_os_error(), shown));
    size = static_cast<std::uint64_t>(st.st_size);
    digest = trailing.finish(size);
    return utils::ok;
  }();
  auto closed = ops.close(fd);
  OLVEX_CHECK(std::move(written));
  if (!closed) return utils::fail(fault_text(std::move(closed).error(), shown));
  if (digest) return record::RecordedPack{std::move(*digest), size};
  // Right, but the whole pack read a second time: said, so that a digest that never answers
  // beside the writing shows in the log rather than only in the time a publish takes.
  OLVEX_LOG_WARN(kPackLogTarget,
                 "Publish pack {} ({} bytes): its SHA-1 was not taken while it was written; reading it again",
                 shown.string(), size);
  return hash_pack_at(file, shown);
}

}  // namespace

utils::Result<record::RecordedPack, OlvexError> build_publish_pack(std::vector<mu::RecordedObject> objects,
                                                                   const fs::path& pack_path, utils::FileOps& ops) {
  return build_pack_at(std::move(objects), pack_path, pack_path, ops, true);
}

utils::Result<record::RecordedPack, OlvexError> write_publish_pack(std::vector<mu::RecordedObject> objects,
                                                                   const fs::path& written, const fs::path& pack_path,
                                                                   utils::FileOps& ops) {
  if (auto made = utils::create_dir_all(written.parent_path(), ops); !made) {
    return utils::fail(fault_text(std::move(made).error(), pack_path));
  }
  return build_pack_at(std::move(objects), written, pack_path, ops, false);
}

utils::Result<bool, OlvexError> settle_publish_pack(const fs::path& written, const fs::path& pack_path,
                                                    utils::FileOps& ops, LinkCall link) {
  auto opened = open_for_reading(written);
  if (!opened) return utils::fail(fault_text(std::move(opened).error(), pack_path));
  auto synced = ops.sync(*opened);
  auto closed = ops.close(*opened);
  if (!synced) return utils::fail(fault_text(std::move(synced).error(), pack_path));
  if (!closed) return utils::fail(fault_text(std::move(closed).error(), pack_path));
  // A second name for the same bytes: the upload reads the first while this runs.
  if (link(written.c_str(), pack_path.c_str()) != 0) {
    // A file system without hard links: the pack is renamed once nothing reads it any more.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) return false;
    return utils::fail(fault_text(IoError::last_os_error(), pack_path));
  }
  if (auto named = ops.sync_directory(pack_path.parent_path()); !named) {
    (void)ops.remove(pack_path);
    return utils::fail(fault_text(std::move(named).error(), pack_path.parent_path()));
  }
  return true;
}

utils::Result<void, OlvexError> name_publish_pack(const fs::path& written, const fs::path& pack_path,
                                                  utils::FileOps& ops) {
  if (auto renamed = ops.rename(written, pack_path); !renamed) {
    return utils::fail(fault_text(std::move(renamed).error(), pack_path));
  }
  if (auto named = ops.sync_directory(pack_path.parent_path()); !named) {
    (void)ops.rename(pack_path, written);
    return utils::fail(fault_text(std::move(named).error(), pack_path.parent_path()));
  }
  return utils::ok;
}

utils::Result<record::RecordedPack, OlvexError> hash_publish_pack(const fs::path& pack_path) {
  return hash_pack_at(pack_path, pack_path);
}

utils::Result<record::RecordedPack, OlvexError> verify_publish_pack(const fs::path& pack_path,
                                                                    const std::optional<std::string>& expected_sha1) {
  OLVEX_TRY(const record::RecordedPack measured, hash_publish_pack(pack_path));
  if (expected_sha1 && *expected_sha1 != measured.sha1) return utils::fail(pack_refused());

  auto opened = open_for_reading(pack_path);
  if (!opened) return utils::fail(fault_text(std::move(opened).error(), pack_path));
  const utils::UniqueFd fd(*opened);
  OLVEX_TRY(const DirectoryPlace place, find_directory(fd.get(), pack_path, measured.size));
  if (place.offset > place.records_start || place.records_start - place.offset != place.size ||
      place.size > tasks::download::kMaxDirectoryBytes || place.count > tasks::download::kMaxDirectoryEntries) {
    return utils::fail(pack_refused());
  }
  if (place.count == 0) return measured;
  auto directory = read_exact_at(fd.get(), place.offset, static_cast<std::size_t>(place.size));
  if (!directory) return utils::fail(fault_text(std::move(directory).error(), pack_path));
  if (!*directory) return utils::fail(pack_refused());
  auto entries = tasks::download::parse_central_directory_entries(**directory, place.count);
  if (!entries) {
    // A name twice or a disk other than the first breaks the pack's layout, not the reading.
    if (entries.error() == tasks::download::kMultiDiskRefusal ||
        entries.error().starts_with(tasks::download::kDuplicateEntryLead)) {
      return utils::fail(pack_refused());
    }
    return utils::fail(OlvexError(std::move(entries).error()));
  }

  std::vector<char> in(kPackChunk);
  std::vector<char> out(kPackChunk);
  std::string_view previous;
  std::uint64_t running = 0;
  for (const tasks::download::ZipEntry& entry : *entries) {
    if (entry.name.size() != kObjectNameSize || !entry.name.starts_with(kObjectPrefix)) return utils::fail(pack_refused());
    if (!previous.empty() && entry.name <= previous) return utils::fail(pack_refused());
    previous = entry.name;
    if ((entry.method != 0 && entry.method != 8) || (entry.flags & 0x0009) != 0 || entry.header_offset != running) {
      return utils::fail(pack_refused());
    }
    const std::uint64_t expected_start = entry.header_offset + (entry.header_offset >= kMax32 ? 106 : 98);
    auto header = read_exact_at(fd.get(), entry.header_offset, 30);
    if (!header) return utils::fail(fault_text(std::move(header).error(), pack_path));
    if (!*header || read_le_u32(**header, 0) != kLocalHeaderSignature) return utils::fail(pack_refused());
    const std::uint64_t data_start =
        entry.header_offset + 30 + read_le_u16(**header, 26) + static_cast<std::uint64_t>(read_le_u16(**header, 28));
    if (data_start != expected_start) return utils::fail(pack_refused());
    if (data_start > place.offset || entry.compressed_size > place.offset - data_start) {
      return utils::fail(pack_refused());
    }
    OLVEX_CHECK(check_entry_content(fd.get(), entry, data_start, in, out));
    running = data_start + entry.compressed_size;
  }
  if (running != place.offset) return utils::fail(pack_refused());
  return measured;
}

utils::Result<record::RecordedPack, OlvexError> rebuild_publish_pack(std::vector<mu::RecordedObject> objects,
                                                                     const fs::path& written,
                                                                     const fs::path& pack_path,
                                                                     const record::RecordedPack& recorded,
                                                                     utils::FileOps& ops) {
  // A pack of another size would keep the pack path from the new one's name.
  if (auto removed = ops.remove(pack_path); !removed && removed.error().kind() != utils::IoErrorKind::NotFound) {
    return utils::fail(fault_text(std::move(removed).error(), pack_path));
  }
  // Not verified entry by entry: the build checked every object against its name as it was
  // read, and a digest equal to the recorded one is the registered pack byte for byte.
  OLVEX_TRY(record::RecordedPack rebuilt, write_publish_pack(std::move(objects), written, pack_path, ops));
  if (rebuilt != recorded) {
    (void)ops.remove(written);
    return utils::fail(OlvexError(kInstanceChanged));
  }
  return rebuilt;
}

}  // namespace olvex::instance::modpack_publish::pack
