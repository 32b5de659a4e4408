/*
 * Keeps the state of a campus install as a JSON file in the instance's update folder, and maps the
 * record's types to that file's field names. Writing, updating and removing share one process-wide
 * mutex, and an update reads, changes and writes back under a single hold of it. A failed write
 * comes back as an IoError tied to the version folder, while a failed read counts as no record.
 */
#include "instance/modpack_update/workspace/campus_install_record.hpp"

#include "instance/modpack_update/release/release_record.hpp"
#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"
#include "utils/file_fault.hpp"

#include <mutex>

namespace olvex::instance::modpack_update {

namespace {

// Held across each read and write of a record, so that one writer's change is never replaced by
// another's made from an older reading.
std::mutex& record_writes() {
  // One mutex serves the records of all instances. It is not recursive, so code that runs under
  // it, an update's `change` included, must not call a function that locks it.
  static std::mutex mutex;
  return mutex;
}

// The caller holds record_writes(). Kept apart from write_campus_install_record so that an update
// can write without locking a second time.
utils::Result<void, utils::IoError> write_record(const std::filesystem::path& version_path,
                                                 const CampusInstallRecord& record, utils::FileOps& ops) {
  const std::filesystem::path file = campus_install_record_path(version_path);
  auto saved = storage::save_json_file(record, file, ops);
  if (!saved) {
    auto failure = std::move(saved).error();
    return utils::fail(utils::wrap_file_fault(std::move(failure.error), failure.path, version_path));
  }
  return utils::ok;
}

}  // namespace

OLVEX_ENUM_DEFINE(ProgressStage, variant("waitingClient", ProgressStage::WaitingClient),
                  variant("preparing", ProgressStage::Preparing), variant("locating", ProgressStage::Locating),
                  variant("fetching", ProgressStage::Fetching), variant("applying", ProgressStage::Applying),
                  variant("finalizing", ProgressStage::Finalizing));

OLVEX_RECORD_DEFINE(InstallProgress, "Progress", Lenient, field("stage", &InstallProgress::stage, Required),
                    field("done", &InstallProgress::done, Required), field("total", &InstallProgress::total, Required),
                    field("bytesDone", &InstallProgress::bytes_done, Required),
                    field("bytesTotal", &InstallProgress::bytes_total, Required));

OLVEX_RECORD_DEFINE(InstallTarget, "InstallTarget", Lenient, field("versionId", &InstallTarget::version_id, Required),
                    field("label", &InstallTarget::label, Required), field("url", &InstallTarget::url, Required),
                    field("sha1", &InstallTarget::sha1, Required));

// The quoted names are the file's format: a member can be renamed without touching it, but a
// changed name no longer matches records already on disk.
OLVEX_RECORD_DEFINE(CampusInstallRecord, "CampusInstallRecord", Lenient,
                    field("instanceId", &CampusInstallRecord::instance_id, Required),
                    field("instanceName", &CampusInstallRecord::instance_name, Required),
                    field("label", &CampusInstallRecord::label, Required),
                    field("phase", &CampusInstallRecord::phase, Required),
                    field("error", &CampusInstallRecord::error, Optional),
                    field("group", &CampusInstallRecord::group, Optional),
                    field("progress", &CampusInstallRecord::progress, Optional),
                    field("clientGroup", &CampusInstallRecord::client_group, Optional),
                    field("target", &CampusInstallRecord::target, Optional));

std::filesystem::path campus_install_record_path(const std::filesystem::path& version_path) {
  return update_folder(version_path) / kCampusInstallFileName;
}

// A missing file, a read error and text that does not decode all give none. No lock is taken here,
// since update_campus_install_record calls this while holding the mutex.
std::optional<CampusInstallRecord> read_campus_install_record(const std::filesystem::path& version_path) {
  auto bytes = utils::read_file(campus_install_record_path(version_path));
  if (!bytes) return std::nullopt;
  CampusInstallRecord record;
  if (!codec::decode_text(*bytes, record)) return std::nullopt;
  return record;
}

// Replaces the whole record. A change that depends on what is stored goes through
// update_campus_install_record, or it may overwrite another writer's.
utils::Result<void, utils::IoError> write_campus_install_record(const std::filesystem::path& version_path,
                                                                const CampusInstallRecord& record, utils::FileOps& ops) {
  std::lock_guard lock(record_writes());
  return write_record(version_path, record, ops);
}

utils::Result<void, utils::IoError> update_campus_install_record(
    const std::filesystem::path& version_path, const std::function<void(CampusInstallRecord&)>& change,
    utils::FileOps& ops) {
  std::lock_guard lock(record_writes());
  std::optional<CampusInstallRecord> record = read_campus_install_record(version_path);
  // No record means nothing to change: `change` is not called, no file is made, and the caller
  // still gets ok.
  if (!record) return utils::ok;
  change(*record);
  return write_record(version_path, *record, ops);
}

utils::Result<void, utils::IoError> mark_campus_install_failed(const std::filesystem::path& version_path,
                                                               std::string_view error, utils::FileOps& ops) {
  // Phase and error go out in one write; the other fields, progress among them, keep their last
  // values.
  return update_campus_install_record(
      version_path,
      [&](CampusInstallRecord& record) {
        record.phase = std::string(kPhaseFailed);
        record.error = std::string(error);
      },
      ops);
}

void remove_campus_install_record(const std::filesystem::path& version_path, utils::FileOps& ops) {
  // Without the lock a removal could fall between an update's read and its write, and the write
  // would bring the record back.
  std::lock_guard lock(record_writes());
  (void)ops.remove(campus_install_record_path(version_path));
}

}  // namespace olvex::instance::modpack_update
