/*
 * Piece files become targets by one of two routes chosen from the entry's compression: a rename
 * for stored data, inflation for deflated data. Both routes feed the content through one running
 * check, and its verdict comes only after the last byte. A merged read is first cut into one piece
 * file beside each target, then each piece takes the same path as a single read. Read descriptors
 * close themselves, while written ones are closed through the file operations so that a failed
 * close counts as a failed write. Each step returns its error at once, and the function that owns
 * a half-made file removes it.
 */
#include "instance/modpack_update/packs/pack_extraction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <memory>
#include <optional>

#include "instance/models/instance_error.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_fault.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/zip/crc32.hpp"
#include "utils/zip/raw_inflater.hpp"

namespace olvex::instance::modpack_update::packs {

using utils::OlvexError;

namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

OlvexError verify_failed() { return OlvexError(InstanceError::ModpackUpdateVerifyFailed); }

// Attaches the path to a system error, so callers pass the file the failing call worked on. The
// plain error text is the fallback when wrapping yields no file fault.
OlvexError fault(const utils::IoError& error, const std::filesystem::path& path) {
  const utils::IoError wrapped = utils::wrap_file_fault(error, path);
  if (const utils::FileFault* f = wrapped.file_fault()) return OlvexError(utils::file_fault_text(*f));
  return OlvexError(wrapped.to_string());
}

// Owns a descriptor opened for reading and closes it on every return path; a negative value means
// it owns none. Copying is deleted because two owners would close the same number twice, the
// second time perhaps hitting a file opened since.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

utils::Result<int, utils::IoError> open_read(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return utils::fail(utils::IoError::last_os_error());
  return fd;
}

// The descriptor is returned bare, not in an Fd, because its callers must see the result of
// closing it. Mode 0666 is narrowed by the process's umask.
utils::Result<int, utils::IoError> open_truncated(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return utils::fail(utils::IoError::last_os_error());
  return fd;
}

// Up to `size` bytes; fewer only at the end of the file.
utils::Result<std::size_t, utils::IoError> read_some(int fd, char* out, std::size_t size) {
  // A read interrupted by a signal is started again. Zero is a success here and means the end of
  // the file, which callers test for themselves.
  for (;;) {
    const ssize_t got = ::read(fd, out, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return utils::fail(utils::IoError::last_os_error());
  }
}

// Counts the content against its size and keeps its CRC-32 and SHA-1.
class ContentCheck {
 public:
  explicit ContentCheck(const EntryLocation& entry) : entry_(entry) {}
  // False when the piece would take the content past its size.
  bool take(std::string_view piece) {
    // counted_ never exceeds the size, so the subtraction cannot wrap. With a size of 100 and 90
    // counted, a piece of 10 passes and one of 11 is refused before it reaches the count or the
    // hashes.
    if (piece.size() > entry_.size - counted_) return false;
    counted_ += piece.size();
    crc_ = utils::zip::crc32_update(crc_, piece.data(), piece.size());
    sha1_.update(piece);
    return true;
  }
  // Call once, after the last piece, since it finishes the SHA-1. The cheap comparisons come
  // first, and the wanted SHA-1 is lowercased so that either letter case matches the computed hex.
  bool matches(std::string_view sha1) {
    if (counted_ != entry_.size || crc_ != entry_.crc32) return false;
    return sha1_.finish_hex() == utils::full_lowercase(sha1);
  }

 private:
  // Held by reference, so the entry must outlive the check.
  const EntryLocation& entry_;
  std::uint64_t counted_ = 0;
  std::uint32_t crc_ = 0;
  utils::Sha1Stream sha1_;
};

using utils::zip::RawInflater;

utils::IoError corrupt_data() { return utils::IoError::custom(utils::IoErrorKind::InvalidData, "corrupt deflate stream"); }

// A stored piece is its content: it is checked where it lies and then renamed to the target,
// which is removed when the check fails, so the content is never copied.
utils::Result<void, OlvexError> move_stored(int piece, const EntryLocation& entry, std::string_view sha1,
                                            const std::filesystem::path& piece_path,
                                            const std::filesystem::path& target_path, utils::FileOps& ops) {
  // The inner function gathers every failure into one result, so the removal below it covers read
  // errors, failed checks and a failed rename alike.
  auto checked = [&]() -> utils::Result<void, OlvexError> {
    ContentCheck check(entry);
    std::array<char, kExtractPieceBytes> input{};
    for (;;) {
      auto got = read_some(piece, input.data(), input.size());
      if (!got) return utils::fail(fault(got.error(), piece_path));
      if (*got == 0) break;
      if (!check.take(std::string_view(input.data(), *got))) return utils::fail(verify_failed());
    }
    if (!check.matches(sha1)) return utils::fail(verify_failed());
    if (auto moved = ops.rename(piece_path, target_path); !moved) return utils::fail(fault(moved.error(), target_path));
    return utils::ok;
  }();
  if (!checked) (void)ops.remove(target_path);
  return checked;
}

// Inflates the piece into the target; the caller removes the target on failure.
utils::Result<void, OlvexError> inflate_content(int piece, const EntryLocation& entry, std::string_view sha1,
                                                const std::filesystem::path& piece_path, int target,
                                                const std::filesystem::path& target_path, utils::FileOps& ops) {
  ContentCheck check(entry);
  std::array<char, kExtractPieceBytes> input{};
  std::array<char, kExtractPieceBytes> output{};
  // The check runs before the write, so bytes beyond the entry's size never reach the disk,
  // however far the stream would expand.
  auto emit = [&](std::string_view content) -> utils::Result<void, OlvexError> {
    if (!check.take(content)) return utils::fail(verify_failed());
    if (auto written = write_all(ops, target, content); !written) return utils::fail(fault(written.error(), target_path));
    return utils::ok;
  };
  RawInflater inflater;
  if (!inflater.ready()) return utils::fail(fault(corrupt_data(), piece_path));
  z_stream& stream = inflater.stream();
  bool ended = false;
  // Only the stream's own end marker sets ended. Running out of input merely leaves the loop,
  // which lets the test after it tell a cut-off stream from a complete one.
  while (!ended) {
    auto got = read_some(piece, input.data(), input.size());
    if (!got) return utils::fail(fault(got.error(), piece_path));
    if (*got == 0) break;  // input ran out before the stream's end
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(*got);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(output.data());
      stream.avail_out = static_cast<uInt>(output.size());
      const int status = ::inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR only means that no progress was possible with the buffers given, so it is not
      // treated as corruption.
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        return utils::fail(fault(corrupt_data(), piece_path));
      }
      const std::size_t produced = output.size() - stream.avail_out;
      if (produced > 0) {
        if (auto emitted = emit(std::string_view(output.data(), produced)); !emitted) return emitted;
      }
      if (status == Z_STREAM_END) {
        ended = true;
        break;
      }
      // A full output buffer forces another round even with no input left, because the inflater
      // may still hold content. If exactly 65,536 bytes came out and nothing is pending, that
      // round gives Z_BUF_ERROR with no output, and the loop goes back for more input.
      if (status == Z_BUF_ERROR && produced == 0) break;
    } while (stream.avail_in > 0 || stream.avail_out == 0);
  }
  if (!ended) return utils::fail(fault(corrupt_data(), piece_path));
  if (!check.matches(sha1)) return utils::fail(verify_failed());
  return utils::ok;
}

}  // namespace

// Appends to the file name without a separator: "mods/a.jar" gives "mods/a.jar.pack". Staying in
// the target's directory lets a stored piece be renamed into place.
std::filesystem::path pack_sibling_path(const std::filesystem::path& target) {
  std::filesystem::path piece = target;
  piece += ".pack";
  return piece;
}

std::filesystem::path pack_merged_path(const std::filesystem::path& first_target) {
  std::filesystem::path merged = first_target;
  merged += ".pack-merged";
  return merged;
}

utils::Result<void, OlvexError> extract_pack_entry(const std::filesystem::path& piece, const EntryLocation& entry,
                                                   std::string_view sha1, const std::filesystem::path& target,
                                                   utils::FileOps& ops) {
  struct stat info {};
  if (::stat(piece.c_str(), &info) != 0) return utils::fail(fault(utils::IoError::last_os_error(), piece));
  // Comparing the length first refuses a short or overlong piece before anything is created or
  // hashed.
  if (static_cast<std::uint64_t>(info.st_size) != entry.compressed_size) return utils::fail(verify_failed());
  if (auto made = utils::create_dir_all(target.parent_path(), ops); !made) {
    return utils::fail(fault(made.error(), target.parent_path()));
  }
  auto opened = open_read(piece);
  if (!opened) return utils::fail(fault(opened.error(), piece));
  Fd input(*opened);
  // Must stay ahead of open_truncated, which would empty an existing target even for a compression
  // that cannot be extracted.
  if (entry.compress_type != kStored && entry.compress_type != kDeflated) {
    return utils::fail(OlvexError(InstanceError::ModpackUpdateRemoteInvalid));
  }
  if (entry.compress_type == kStored) return move_stored(input.get(), entry, sha1, piece, target, ops);
  auto created = open_truncated(target);
  if (!created) return utils::fail(fault(created.error(), target));
  auto written = inflate_content(input.get(), entry, sha1, piece, *created, target, ops);
  // Closed on success and failure alike, before any removal. A close error is reported only when
  // the content was written and verified; otherwise the earlier error stands.
  auto closed = ops.close(*created);
  if (written && !closed) written = utils::fail(fault(closed.error(), target));
  if (!written) {
    (void)ops.remove(target);
    return written;
  }
  return utils::ok;
}

utils::Result<void, OlvexError> split_merged_read(const std::vector<PlannedEntry>& entries,
                                                  const std::filesystem::path& merged, std::uint64_t first_offset,
                                                  utils::FileOps& ops) {
  // Handles one entry from cut to target. Each call opens the merged file anew, so no read
  // position carries over between entries.
  auto cut = [&](const PlannedEntry& planned) -> utils::Result<void, OlvexError> {
    const EntryLocation& entry = planned.location;
    const std::filesystem::path piece = pack_sibling_path(planned.target.target);
    auto opened = open_read(merged);
    if (!opened) return utils::fail(fault(opened.error(), merged));
    Fd input(*opened);
    // Offsets count from the start of the pack, the merged file from first_offset: with
    // first_offset 1,000, an entry at 1,500 is read from 500. No entry may start before
    // first_offset, as the subtraction is unsigned.
    if (::lseek(input.get(), static_cast<off_t>(entry.data_offset - first_offset), SEEK_SET) < 0) {
      return utils::fail(fault(utils::IoError::last_os_error(), merged));
    }
    if (auto made = utils::create_dir_all(piece.parent_path(), ops); !made) {
      return utils::fail(fault(made.error(), piece.parent_path()));
    }
    auto created = open_truncated(piece);
    if (!created) return utils::fail(fault(created.error(), piece));
    auto copied = [&]() -> utils::Result<void, OlvexError> {
      std::array<char, kExtractPieceBytes> buffer{};
      std::uint64_t left = entry.compressed_size;
      while (left > 0) {
        // Capped at what is left so the piece never takes in bytes of whatever follows. An entry
        // of 200,000 bytes takes three full reads of 65,536 and a last one of 3,392, if each read
        // fills its request.
        auto got = read_some(input.get(), buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
        if (!got) return utils::fail(fault(got.error(), piece));
        // The merged file ended inside this entry, so the piece could not be complete.
        if (*got == 0) return utils::fail(verify_failed());
        if (auto written = write_all(ops, *created, std::string_view(buffer.data(), *got)); !written) {
          return utils::fail(fault(written.error(), piece));
        }
        left -= *got;
      }
      return utils::ok;
    }();
    auto closed = ops.close(*created);
    if (copied && !closed) copied = utils::fail(fault(closed.error(), piece));
    // Extraction runs only after the piece is closed, because it opens the file by path and checks
    // its length. A stored piece has then been renamed away, so the removal that follows may find
    // nothing and its result is ignored.
    if (copied) copied = extract_pack_entry(piece, entry, planned.target.sha1, planned.target.target, ops);
    (void)ops.remove(piece);
    return copied;
  };
  // Stays a success for an empty list, in which case the merged file is still removed.
  utils::Result<void, OlvexError> outcome = utils::ok;
  for (const PlannedEntry& planned : entries) {
    outcome = cut(planned);
    if (!outcome) break;
  }
  (void)ops.remove(merged);
  return outcome;
}

}  // namespace olvex::instance::modpack_update::packs
