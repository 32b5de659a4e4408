/*
 * Copies an archive through a temporary file in the remote folder and gives it its final name only
 * after the bytes were hashed, synced and matched to the expected SHA-1. Both public functions run
 * copy_archive: one is given the SHA-1 and asks for faults with paths, the other hashes the source
 * first and passes plain errors on. Writing goes through FileOps, while the source is opened and
 * read directly.
 */
#include "instance/modpack_update/workspace/local_archive_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/modpack_update/remote/remote_cache.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_fault.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/unique_fd.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;
using utils::IoError;

namespace {

using Step = utils::Result<void, IoError>;

// Which path a failed step is reported against; `wrap` false gives the plain error.
struct CopyFaults {
  bool wrap = true;
  // Held by reference: the directory must outlive this object, which both callers ensure by
  // passing their own parameter.
  const fs::path& instance_dir;
  IoError at(IoError error, const fs::path& path) const {
    return wrap ? utils::wrap_file_fault(std::move(error), path, instance_dir) : std::move(error);
  }
};

// Everything the source holds written to the open file, then synced; the SHA-1 of what was read.
utils::Result<std::string, IoError> copy_bytes(int source, int dest, utils::FileOps& ops) {
  utils::Sha1Stream sha1;
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    // A read may return less than the buffer holds: 150000 bytes can arrive as 65536, 65536 and
    // 18928, and only a result of 0 ends the file.
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return utils::fail(IoError::from_errno(errno));
    }
    if (got == 0) break;
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
    sha1.update(bytes);
    if (auto wrote = utils::write_all(ops, dest, bytes); !wrote) return utils::fail(std::move(wrote).error());
  }
  // Synced before the caller renames the file, so that after a crash the final name does not stand
  // for data that never reached the disk.
  if (auto synced = ops.sync(dest); !synced) return utils::fail(std::move(synced).error());
  return sha1.finish_hex();
}

// The source copied into the new file `part`, which is removed again on any failure.
Step copy_into_part(const fs::path& source, const fs::path& part, const std::string& sha1, utils::FileOps& ops) {
  const utils::UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.get() < 0) return utils::fail(IoError::last_os_error());
  // A temporary file left by a copy that was cut off is ours to replace.
  (void)ops.remove(part);
  auto created = ops.create_new(part, 0644);
  if (!created) return utils::fail(std::move(created).error());
  auto copied = copy_bytes(from.get(), *created, ops);
  // Closed whatever the copy gave, or the descriptor would leak. A copy error is reported ahead of
  // a close error, and the hash is compared only when both steps succeeded.
  auto closed = ops.close(*created);
  Step outcome;
  if (!copied) {
    outcome = utils::fail(std::move(copied).error());
  } else if (!closed) {
    outcome = utils::fail(std::move(closed).error());
  } else if (*copied != sha1) {
    outcome = utils::fail(IoError::custom(utils::IoErrorKind::InvalidData,
                                          "the archive changed while it was copied: its SHA-1 is no longer " + sha1));
  }
  if (!outcome) (void)ops.remove(part);
  return outcome;
}

Step copy_archive(const fs::path& source, const fs::path& instance_dir, const std::string& sha1, utils::FileOps& ops,
                  const CopyFaults& faults) {
  // Checked first, since the same text also forms the temporary file's name below.
  const auto target = remote_archive_path(instance_dir, sha1);
  if (!target) {
    return utils::fail(IoError::custom(utils::IoErrorKind::InvalidInput, "archive SHA-1 names no file: " + sha1));
  }
  const fs::path folder = target->parent_path();
  if (auto made = utils::create_dir_all(folder, ops); !made) {
    return utils::fail(faults.at(std::move(made).error(), folder));
  }
  const fs::path part = folder / (sha1 + ".zip.part");
  if (auto copied = copy_into_part(source, part, sha1, ops); !copied) {
    return utils::fail(faults.at(std::move(copied).error(), part));
  }
  if (auto moved = ops.rename(part, *target); !moved) {
    (void)ops.remove(part);
    return utils::fail(faults.at(std::move(moved).error(), *target));
  }
  // Makes the rename itself durable. If this fails, the error is returned with the archive already
  // in place under its final name.
  if (auto synced = ops.sync_directory(folder); !synced) {
    return utils::fail(faults.at(std::move(synced).error(), folder));
  }
  return {};
}

}  // namespace

Step copy_local_archive(const fs::path& source, const fs::path& instance_dir, const std::string& sha1,
                        utils::FileOps& ops) {
  return copy_archive(source, instance_dir, sha1, ops, CopyFaults{true, instance_dir});
}

utils::Result<std::string, IoError> hash_and_copy_local_archive(const fs::path& source, const fs::path& instance_dir,
                                                                utils::FileOps& ops) {
  // The source is read twice, here and while copying; a change of its bytes in between makes the
  // second hash differ and fails the copy.
  auto digest = helpers::modpack::sha1_file_hex(source);
  if (!digest) return utils::fail(std::move(digest).error());
  std::string sha1 = std::move(digest->hex);
  if (auto copied = copy_archive(source, instance_dir, sha1, ops, CopyFaults{false, instance_dir}); !copied) {
    return utils::fail(std::move(copied).error());
  }
  return sha1;
}

}  // namespace olvex::instance::modpack_update
