/*
 * Remembers in one file of the work folder which archive is staged for an update, by SHA-1 and
 * label, and turns that record into an update source. Reading treats a missing or damaged file as
 * nothing staged, while staging reports its failures.
 */
#include "instance/modpack_update/workspace/local_target.hpp"

#include "instance/modpack_update/sources/channel_client.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(LocalTarget, "LocalTarget", Lenient, field("sha1", &LocalTarget::sha1, Required),
                    field("label", &LocalTarget::label, Required));

namespace fs = std::filesystem;

std::optional<LocalTarget> read_local_target(const fs::path& instance_dir) {
  auto text = read_regular_file(work_file_path(instance_dir, kLocalTargetFileName));
  if (!text || !*text) return std::nullopt;
  LocalTarget target;
  if (!codec::decode_text(**text, target)) return std::nullopt;
  return target;
}

utils::Result<void, utils::IoError> stage_local_target(const fs::path& instance_dir, const LocalTarget& target,
                                                       utils::FileOps& ops) {
  // The SHA-1 has to serve as a file name, so a value that cannot is refused before anything is
  // saved.
  if (!is_sha1_key(target.sha1)) {
    return utils::fail(
        utils::IoError::custom(utils::IoErrorKind::InvalidInput, "staged archive SHA-1 names no file: " + target.sha1));
  }
  auto saved = storage::save_json_file(target, work_file_path(instance_dir, kLocalTargetFileName), ops);
  if (!saved) {
    auto failure = std::move(saved).error();
    // An encoding failure concerns no file on disk, so it goes out without a path; the other steps
    // name the path that failed.
    if (failure.step == storage::SaveStep::encode) return utils::fail(std::move(failure.error));
    return utils::fail(utils::wrap_file_fault(std::move(failure.error), failure.path, instance_dir));
  }
  return {};
}

void remove_local_target(const fs::path& instance_dir, utils::FileOps& ops) {
  (void)ops.remove(work_file_path(instance_dir, kLocalTargetFileName));
}

sources::UpdateSource local_update_source(const LocalTarget& target) {
  sources::UpdateSource source;
  // The SHA-1 serves as the version id as well, so two archives with equal bytes get the same id
  // whatever their labels say.
  source.version_id = target.sha1;
  source.label = target.label;
  source.source = sources::UpdateSource::Archive{"", target.sha1};
  return source;
}

}  // namespace olvex::instance::modpack_update
