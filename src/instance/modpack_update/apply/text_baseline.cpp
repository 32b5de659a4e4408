/*
 * Decides whether a text may serve as a merge base and stores it under its hash. The bytes are
 * checked against the entry first, then written whole to a temporary file, which is renamed to the
 * final name only after write, flush and close have all succeeded.
 */
#include "instance/modpack_update/apply/text_baseline.hpp"

#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_fault.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/uuid.hpp"

namespace olvex::instance::modpack_update::apply {

namespace {

namespace fs = std::filesystem;
using utils::IoError;

// A write may take fewer bytes than it was given, so the rest is offered again: 10 bytes may go as
// 6 and then 4. Zero bytes taken counts as a failure, or the loop would never end.
utils::Result<void, IoError> write_whole(utils::FileOps& ops, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = ops.write(fd, bytes);
    if (!written) return utils::fail(std::move(written).error());
    if (*written == 0) return utils::fail(IoError::custom(utils::IoErrorKind::WriteZero, std::string(utils::kWriteZeroMessage)));
    bytes.remove_prefix(*written);
  }
  return ops.sync(fd);
}

}  // namespace

bool is_mergeable_text(std::string_view path, std::string_view bytes) { return !classify_text_bytes(path, bytes); }

utils::Result<void, IoError> store_text_baseline(const fs::path& instance_dir, const TextBaselineEntry& entry,
                                                 std::string_view bytes, utils::FileOps& ops) {
  utils::Sha1Stream digest;
  digest.update(bytes);
  if (digest.finish_hex() != entry.sha1 || bytes.size() != entry.size || !is_mergeable_text(entry.path, bytes)) {
    return utils::fail(IoError::custom(utils::IoErrorKind::InvalidData, std::string(kInvalidTextBaseline)));
  }
  const fs::path target = base_copy_path(instance_dir, entry.sha1);
  const fs::path folder = target.parent_path();
  if (auto made = utils::create_dir_all(folder, ops); !made) {
    return utils::fail(utils::wrap_file_fault(std::move(made).error(), folder, instance_dir));
  }
  const fs::path temporary = folder / (entry.sha1 + "." + utils::Uuid::v4().hyphenated());
  auto fd = ops.create_new(temporary, 0644);
  if (!fd) return utils::fail(utils::wrap_file_fault(std::move(fd).error(), temporary, instance_dir));
  auto written = write_whole(ops, *fd, bytes);
  // Closed whether or not the write succeeded, so the descriptor is not leaked; a close failure is
  // answered only when there is no earlier one.
  auto closed = ops.close(*fd);
  if (written && !closed) written = std::move(closed);
  if (!written) {
    (void)ops.remove(temporary);
    return utils::fail(utils::wrap_file_fault(std::move(written).error(), temporary, instance_dir));
  }
  // The result is held while the temporary name is removed: after a successful rename there is
  // nothing left to remove, after a failed one this clears the copy away.
  auto renamed = ops.rename(temporary, target);
  (void)ops.remove(temporary);
  if (!renamed) return utils::fail(utils::wrap_file_fault(std::move(renamed).error(), target, instance_dir));
  return {};
}

}  // namespace olvex::instance::modpack_update::apply
