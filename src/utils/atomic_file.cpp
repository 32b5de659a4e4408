/*
 * Replaces whole files through a temporary file in the target's own folder, and supplies the
 * directory and reading helpers around that. The writers first look at what stands at the target,
 * then create, fill, sync and close the temporary file, rename it and sync the folder. Changes to
 * the disk go through FileOps, while look-ups and opens call the system directly. StagedFile
 * splits the sequence before the rename and owns the temporary file in between. Once the rename
 * has succeeded nothing is undone, even if the folder sync then fails.
 */
#include "utils/atomic_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <utility>

#include "utils/atomic_file_stream.hpp"
#include "utils/regular_file.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::utils {
namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr int kNameAttempts = 16;
// Keeps ".<name>.<16 hex>.tmp" within the 255-byte limit of a file name.
constexpr std::size_t kMaxNameStem = 200;

// GRND_NONBLOCK makes getrandom fail instead of waiting while the entropy pool is not ready; a
// failed or short read falls through to the clock.
std::uint64_t random_suffix() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
    return value;
  }
  // Without entropy the name only has to differ from a leftover; O_EXCL guards the rest.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // The process id goes in from bit 40 upwards, so two processes that read the same clock tick
  // still get different names.
  return static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(::getpid()) << 40);
}

// For "a.json" this gives ".a.json.<16 hex>.tmp" in the same folder, which keeps the later rename
// within one directory. The longest name is 1 + 200 + 21 = 222 bytes.
std::filesystem::path temporary_path_beside(const std::filesystem::path& target) {
  std::string stem = target.filename().native().substr(0, kMaxNameStem);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                static_cast<unsigned long long>(random_suffix()));
  return target.parent_path() / ("." + stem + suffix);
}

// A bare name such as "a.txt" has an empty parent path, which cannot be opened as a directory, so
// "." stands in for it.
std::filesystem::path folder_of(const std::filesystem::path& target) {
  const auto parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// What stands at the target, links followed: none when nothing does. A folder, device, FIFO or
// socket is refused.
Result<std::optional<struct stat>, IoError> target_status(const std::filesystem::path& path) {
  // stat follows links, so a link whose end is missing also counts as nothing there.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<struct stat>();
    return fail(IoError::last_os_error());
  }
  if (S_ISDIR(st.st_mode)) return fail(IoError::from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(IoError::from_errno(EINVAL));
  return std::optional<struct stat>(st);
}

// The permission bits of the file being replaced; nothing when there is none yet.
Result<std::optional<mode_t>, IoError> existing_mode(const std::filesystem::path& path) {
  OLVEX_TRY(const auto st, target_status(path));
  if (!st) return std::optional<mode_t>();
  // Drops the file type but keeps the set-id and sticky bits: 0100644 becomes 0644.
  return std::optional<mode_t>(st->st_mode & 07777);
}

// The descriptor is a plain int without an owner: whoever receives this must pass it on to
// fill_temporary, which closes it.
struct OpenTemporary {
  std::filesystem::path path;
  int fd;
};

// Each round draws a fresh name. Only a name clash is worth another try; any other error, or the
// sixteenth clash, is returned.
Result<OpenTemporary, IoError> create_temporary(const std::filesystem::path& target,
                                                FileOps& ops) {
  for (int attempt = 1;; ++attempt) {
    auto path = temporary_path_beside(target);
    auto fd = ops.create_new(path, kNewFileMode);
    if (fd) return OpenTemporary{std::move(path), *fd};
    if (fd.error().kind() != IoErrorKind::AlreadyExists || attempt == kNameAttempts) {
      return fail(std::move(fd).error());
    }
  }
}

// Fills, syncs and closes the temporary file. The descriptor is closed on every path.
Result<void, IoError> fill_temporary(FileOps& ops, int fd, const ChunkSource& next, std::optional<mode_t> mode) {
  // The steps run inside a lambda so that an early return on error leaves only the lambda, and the
  // close below still happens.
  auto filled = [&]() -> Result<void, IoError> {
    // The bits are set before the first byte goes in, so content meant for 0600 is not written
    // under the wider creation mode.
    if (mode) OLVEX_CHECK(ops.set_mode(fd, *mode));
    for (;;) {
      OLVEX_TRY(const std::string_view piece, next());
      // An empty piece means the end, so a source must not hand one out midway.
      if (piece.empty()) break;
      OLVEX_CHECK(write_all(ops, fd, piece));
    }
    return ops.sync(fd);
  }();
  auto closed = ops.close(fd);
  // The first error wins over a close error, but a failed close alone still fails the write and so
  // prevents the rename.
  if (!filled) return filled;
  return closed;
}

// Gives all the bytes once, then the empty end piece. Only the view is held, so the bytes must
// outlive the source; empty input ends at the first call and yields an empty file.
ChunkSource whole(std::string_view bytes) {
  return [bytes, done = false]() mutable -> Result<std::string_view, IoError> {
    if (done) return std::string_view();
    done = true;
    return bytes;
  };
}

// The temporary file created beside `path`, filled, synced and closed; removed again on failure.
Result<std::filesystem::path, IoError> written_temporary(const std::filesystem::path& path, const ChunkSource& next,
                                                         std::optional<mode_t> mode, FileOps& ops) {
  OLVEX_TRY(auto temporary, create_temporary(path, ops));
  if (auto filled = fill_temporary(ops, temporary.fd, next, mode); !filled) {
    (void)ops.remove(temporary.path);
    return fail(std::move(filled).error());
  }
  return std::move(temporary.path);
}

// The written temporary file renamed over `path` (removed when that fails), then the folder synced.
Result<void, IoError> put_in_place(const std::filesystem::path& temporary, const std::filesystem::path& path,
                                   FileOps& ops) {
  if (auto renamed = ops.rename(temporary, path); !renamed) {
    (void)ops.remove(temporary);
    return renamed;
  }
  // From here the temporary name is gone and the new content is visible, so a failure is reported
  // without any clean-up.
  auto synced = ops.sync_directory(folder_of(path));
  // Some file systems cannot sync a directory at all; the rename is as durable as they get.
  if (!synced && synced.error().kind() != IoErrorKind::InvalidInput &&
      synced.error().kind() != IoErrorKind::Unsupported) {
    return synced;
  }
  return ok;
}

// Without a mode the file keeps what creation gave it, kNewFileMode less the umask; with one,
// exactly those bits are set.
Result<void, IoError> write_with_mode(const std::filesystem::path& path, const ChunkSource& next,
                                      std::optional<mode_t> mode, FileOps& ops) {
  OLVEX_TRY(const auto temporary, written_temporary(path, next, mode, ops));
  return put_in_place(temporary, path, ops);
}

}  // namespace

// exchange leaves the other object's temporary_ definitely empty, which a plain move does not
// promise; otherwise its destructor could remove the file now owned here.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      replaced_(std::move(other.replaced_)),
      ops_(other.ops_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    // The file staged here so far is removed first, while temporary_ and ops_ still belong
    // together.
    discard();
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, {});
    replaced_ = std::move(other.replaced_);
    ops_ = other.ops_;
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

// An empty temporary_ marks that nothing is owned, which makes repeated calls harmless. A failed
// removal is ignored, since destructors have nobody to report to.
void StagedFile::discard() noexcept {
  if (temporary_.empty()) return;
  (void)ops_->remove(temporary_);
  temporary_.clear();
}

Result<StagedFile, IoError> stage_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                  FileOps& ops) {
  // A mode also tells that a file exists, which decides whether it is opened below. O_NONBLOCK
  // keeps that open from waiting if a FIFO has taken the name since.
  OLVEX_TRY(const auto mode, existing_mode(path));
  OLVEX_TRY(auto temporary, written_temporary(path, whole(bytes), mode, ops));
  // Only held, never read: a file that cannot be opened is replaced all the same.
  UniqueFd replaced(mode ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) : -1);
  return StagedFile(path, std::move(temporary), std::move(replaced), ops);
}

Result<UniqueFd, IoError> commit_staged_file(StagedFile staged) {
  // Ownership is taken out of `staged` first, so its destructor will not try to remove the path;
  // put_in_place cleans up itself when the rename fails.
  const std::filesystem::path temporary = std::exchange(staged.temporary_, {});
  OLVEX_CHECK(put_in_place(temporary, staged.target_, *staged.ops_));
  return std::move(staged.replaced_);
}

Result<void, IoError> write_file_atomically(const std::filesystem::path& path,
                                            std::string_view bytes, FileOps& ops) {
  OLVEX_TRY(const auto mode, existing_mode(path));
  return write_with_mode(path, whole(bytes), mode, ops);
}

Result<void, IoError> write_file_atomically_streamed(const std::filesystem::path& path, const ChunkSource& next,
                                                     FileOps& ops) {
  OLVEX_TRY(const auto mode, existing_mode(path));
  return write_with_mode(path, next, mode, ops);
}

Result<void, IoError> write_file_atomically_with_mode(const std::filesystem::path& path,
                                                      std::string_view bytes, mode_t mode,
                                                      FileOps& ops) {
  // The target is only checked; its old permission bits play no part here.
  OLVEX_CHECK(check_save_target(path));
  return write_with_mode(path, whole(bytes), mode, ops);
}

namespace {

// Unlike create_temporary, this has one fixed name and no second try. Each failure is paired with
// the path it concerns.
Result<void, ReplaceFailure> replace_through(const std::filesystem::path& path, const std::filesystem::path& temporary,
                                             std::string_view bytes, std::optional<mode_t> mode, FileOps& ops) {
  auto on = [](const std::filesystem::path& where, IoError error) {
    return fail(ReplaceFailure{where, std::move(error)});
  };
  // The target is checked before the leftover is removed, so a refused target changes nothing on
  // disk.
  if (auto target = check_save_target(path); !target) return on(path, std::move(target).error());
  // NotFound is the ordinary case: no earlier run left a file behind.
  if (auto removed = ops.remove(temporary); !removed && removed.error().kind() != IoErrorKind::NotFound) {
    return on(temporary, std::move(removed).error());
  }
  // The umask still reduces the mode given here; fill_temporary then sets a requested mode
  // exactly.
  auto fd = ops.create_new(temporary, mode.value_or(kNewFileMode));
  if (!fd) return on(temporary, std::move(fd).error());
  if (auto filled = fill_temporary(ops, *fd, whole(bytes), mode); !filled) {
    (void)ops.remove(temporary);
    return on(temporary, std::move(filled).error());
  }
  if (auto renamed = ops.rename(temporary, path); !renamed) {
    (void)ops.remove(temporary);
    return on(path, std::move(renamed).error());
  }
  auto synced = ops.sync_directory(folder_of(path));
  if (!synced && synced.error().kind() != IoErrorKind::InvalidInput &&
      synced.error().kind() != IoErrorKind::Unsupported) {
    return on(folder_of(path), std::move(synced).error());
  }
  return ok;
}

}  // namespace

Result<void, ReplaceFailure> replace_file_through(const std::filesystem::path& path,
                                                  const std::filesystem::path& temporary, std::string_view bytes,
                                                  FileOps& ops) {
  // With no mode, the old file's bits are not carried over: a 0755 file becomes 0644 less the
  // umask.
  return replace_through(path, temporary, bytes, std::nullopt, ops);
}

Result<void, ReplaceFailure> replace_file_through_with_mode(const std::filesystem::path& path,
                                                            const std::filesystem::path& temporary,
                                                            std::string_view bytes, mode_t mode, FileOps& ops) {
  return replace_through(path, temporary, bytes, mode, ops);
}

Result<void, IoError> check_save_target(const std::filesystem::path& path) {
  OLVEX_CHECK(target_status(path));
  return ok;
}

Result<void, IoError> create_dir_all(const std::filesystem::path& path, FileOps& ops) {
  // Trailing slashes go because the parent of "a/b/" is "a/b", the same directory again; a lone
  // "/" is kept.
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty()) return ok;
  const std::filesystem::path dir(text);
  auto is_dir = [&] {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };

  // Creation is tried before any look-up, and ancestors are visited only when it answers NotFound.
  // With only "x" present, "x/y/z" fails, "x/y" is created by the recursive call, then "z" is
  // tried again.
  auto made = ops.create_directory(dir);
  if (made) return ok;
  if (made.error().kind() != IoErrorKind::NotFound) {
    // Something already has the name: a directory, or a link to one, is success, while a regular
    // file returns the error.
    if (is_dir()) return ok;
    return made;
  }
  const auto parent = dir.parent_path();
  // Ends the recursion: "a" has an empty parent and "/" is its own.
  if (parent.empty() || parent == dir) return made;
  OLVEX_CHECK(create_dir_all(parent, ops));
  made = ops.create_directory(dir);
  // Another process may have created the directory between the two attempts, which is just as
  // good.
  if (!made && is_dir()) return ok;
  return made;
}

Result<std::string, IoError> read_to_end(int fd) { return read_up_to(fd, UINT64_MAX); }

Result<std::string, IoError> read_file(const std::filesystem::path& path) {
  int fd;
  // A signal can interrupt the open; that is retried and not reported.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(IoError::last_os_error());

  // The descriptor is handed over here, so it must not be closed again in this function.
  return read_to_end(fd);
}

bool file_holds(const std::filesystem::path& path, std::string_view bytes) {
  struct stat st {};
  // The size comparison settles most changes without reading the file.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bytes.size()) {
    return false;
  }
  auto existing = read_file(path);
  // A failed read counts as different, so the caller goes on to write.
  return existing && *existing == bytes;
}

Result<std::string, IoError> read_text_file(const std::filesystem::path& path) {
  OLVEX_TRY(auto text, read_file(path));
  // Checked over the whole content, so no character can be split at a buffer's edge.
  if (!is_valid_utf8(text)) {
    return fail(IoError::custom(IoErrorKind::InvalidData, std::string(kInvalidUtf8StreamMessage)));
  }
  return text;
}

}  // namespace olvex::utils
