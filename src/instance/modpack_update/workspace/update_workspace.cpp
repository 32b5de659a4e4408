#include "instance/modpack_update/workspace/update_workspace.hpp"


#include <string>
#include <system_error>

#include "instance/modpack_update/release/release_record.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/omit.hpp"
#include "utils/codec/record.hpp"
#include "utils/file_fault.hpp"
#include "utils/file_kind.hpp"
#include "utils/file_tree_ops.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(Journal, "Journal", Lenient, field("schema", &Journal::schema, Required),
                    field("state", &Journal::state, Required), field("fromVersion", &Journal::from_version, Required),
                    field("toVersion", &Journal::to_version, Required), field("ops", &Journal::ops, Required),
                    field("metaPresent", &Journal::meta_present, Required),
                    field("metaAbsent", &Journal::meta_absent, Required),
                    omit_empty(field("createdDirs", &Journal::created_dirs, Defaulted)));

OLVEX_RECORD_DEFINE(StagingMeta, "StagingMeta", Lenient, field("versionId", &StagingMeta::version_id, Required),
                    field("planHash", &StagingMeta::plan_hash, Required));

namespace {

namespace fs = std::filesystem;

// Where an interrupted swap of the backups keeps the previous "last-backup" for a moment.
constexpr std::string_view kReplacedBackupDirName = "last-backup.replaced";

bool present(const fs::path& path) { return utils::exists_by_metadata(path); }

// "<target>.tmp" written whole (a leftover of an interrupted write replaced), flushed, renamed
// over the target, the folder flushed. The temporary file does not outlive a failure that the
// system reports.
utils::Result<void, utils::IoError> write_record(const fs::path& target, std::string_view text, utils::FileOps& ops) {
  fs::path temporary = target;
  temporary += ".tmp";
  auto written = [&]() -> utils::Result<void, utils::IoError> {
    if (present(temporary)) OLVEX_CHECK(ops.remove(temporary));
    OLVEX_TRY(const int fd, ops.create_new(temporary, 0644));
    auto filled = write_all(ops, fd, text);
    if (filled) filled = ops.sync(fd);
    auto closed = ops.close(fd);
    if (!filled) return filled;
    OLVEX_CHECK(std::move(closed));
    return ops.rename(temporary, target);
  }();
  if (!written) {
    (void)ops.remove(temporary);
    return written;
  }
  return utils::sync_folder(target.parent_path(), ops);
}

template <class Record>
utils::Result<std::optional<Record>, utils::IoError> read_record(const fs::path& file, const fs::path& instance_dir) {
  auto bytes = utils::read_file(file);
  if (!bytes) {
    if (bytes.error().kind() == utils::IoErrorKind::NotFound) return std::optional<Record>();
    return utils::fail(utils::wrap_file_fault(std::move(bytes).error(), file, instance_dir));
  }
  Record record;
  // An empty or torn file is damage, not absence: the reader's message says what is wrong.
  if (auto decoded = codec::decode_text(*bytes, record); !decoded) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, decoded.error().to_string()));
  }
  return std::optional<Record>(std::move(record));
}

template <class Record>
utils::Result<std::string, utils::IoError> encode_workspace_record(const Record& record) {
  auto encoded = codec::encode_pretty(record);
  if (!encoded) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, encoded.error().to_string()));
  }
  return std::move(encoded).value();
}

utils::Result<void, utils::IoError> write_workspace_text(const fs::path& target, std::string_view text,
                                                         const fs::path& instance_dir, utils::FileOps& ops) {
  if (auto written = write_record(target, text, ops); !written) {
    fs::path temporary = target;
    temporary += ".tmp";
    return utils::fail(utils::wrap_file_fault(std::move(written).error(), temporary, instance_dir));
  }
  return utils::ok;
}

template <class Record>
utils::Result<void, utils::IoError> write_workspace_record(const fs::path& target, const Record& record,
                                                           const fs::path& instance_dir, utils::FileOps& ops) {
  OLVEX_TRY(const std::string text, encode_workspace_record(record));
  return write_workspace_text(target, text, instance_dir, ops);
}

bool remove_file_if_present(const fs::path& path, utils::FileOps& ops) {
  if (!present(path)) return true;
  auto removed = ops.remove(path);
  return removed || removed.error().kind() == utils::IoErrorKind::NotFound;
}

// "backup" becomes "last-backup" with the journal inside. The journal is copied in first and
// the folders are swapped by renames, so that at every moment the rollback of the last update
// is reachable: through the workspace journal and "backup", or through "last-backup". False
// when a step failed: the workspace journal then stays and the next clean-up tries again.
bool promote_backup(const fs::path& workspace, utils::FileOps& ops) {
  const fs::path backup = workspace / kBackupDirName;
  const fs::path last = workspace / kLastBackupDirName;
  const fs::path replaced = workspace / kReplacedBackupDirName;
  const fs::path journal = workspace / kJournalFileName;
  if (!utils::regular_file_at(journal)) return false;
  if (!utils::copy_file_replacing(journal, backup / kJournalFileName, ops)) return false;
  if (present(last) && !ops.rename(last, replaced)) return false;
  if (!ops.rename(backup, last)) return false;
  if (!utils::sync_folder(workspace, ops)) return false;
  (void)utils::remove_tree(replaced, ops);
  return true;
}

}  // namespace

fs::path backup_dir(const fs::path& instance_dir) { return update_folder(instance_dir) / kBackupDirName; }
fs::path last_backup_dir(const fs::path& instance_dir) { return update_folder(instance_dir) / kLastBackupDirName; }
fs::path staging_dir(const fs::path& instance_dir) { return update_folder(instance_dir) / kStagingDirName; }
fs::path components_dir(const fs::path& instance_dir) { return update_folder(instance_dir) / kComponentsDirName; }
fs::path journal_path(const fs::path& instance_dir) { return update_folder(instance_dir) / kJournalFileName; }

utils::Result<std::optional<Journal>, utils::IoError> read_update_journal(const fs::path& instance_dir) {
  return read_record<Journal>(journal_path(instance_dir), instance_dir);
}

utils::Result<std::optional<Journal>, utils::IoError> read_journal_file(const fs::path& file,
                                                                       const fs::path& instance_dir) {
  return read_record<Journal>(file, instance_dir);
}

utils::Result<void, utils::IoError> write_update_journal(const fs::path& instance_dir, const Journal& journal,
                                                         utils::FileOps& ops) {
  return write_workspace_record(journal_path(instance_dir), journal, instance_dir, ops);
}

utils::Result<std::string, utils::IoError> encode_update_journal(const Journal& journal) {
  return encode_workspace_record(journal);
}

utils::Result<void, utils::IoError> write_update_journal_text(const fs::path& instance_dir, std::string_view text,
                                                              utils::FileOps& ops) {
  return write_workspace_text(journal_path(instance_dir), text, instance_dir, ops);
}

utils::Result<std::optional<StagingMeta>, utils::IoError> read_staging_meta(const fs::path& instance_dir) {
  return read_record<StagingMeta>(update_folder(instance_dir) / kStagingManifestFileName, instance_dir);
}

utils::Result<void, utils::IoError> write_staging_meta(const fs::path& instance_dir, const StagingMeta& meta,
                                                       utils::FileOps& ops) {
  const fs::path staging = staging_dir(instance_dir);
  if (auto made = utils::create_dir_all(staging, ops); !made) {
    return utils::fail(utils::wrap_file_fault(std::move(made).error(), staging, instance_dir));
  }
  return write_workspace_record(update_folder(instance_dir) / kStagingManifestFileName, meta, instance_dir, ops);
}

void clean_update_workspace(const fs::path& instance_dir, bool keep_backup, utils::FileOps& ops) {
  const fs::path workspace = update_folder(instance_dir);
  (void)utils::remove_tree(workspace / kStagingDirName, ops);
  (void)remove_file_if_present(workspace / kStagingManifestFileName, ops);
  (void)utils::remove_tree(workspace / kComponentsDirName, ops);
  (void)utils::remove_tree(workspace / kRemoteDirName, ops);
  // Left by a swap that stopped half-way; what it holds is older than "last-backup" or "backup".
  (void)utils::remove_tree(workspace / kReplacedBackupDirName, ops);

  const fs::path backup = workspace / kBackupDirName;
  std::error_code ec;
  if (keep_backup && fs::exists(backup, ec)) {
    if (!promote_backup(workspace, ops)) return;
  } else {
    // A journal inside "backup" marks a rollback whose own journal is not written yet (see
    // recover_interrupted_update): it goes before anything else of the folder. While the
    // folder stays, the workspace journal stays too, so that the next recovery (whose undo
    // finds nothing left to move back) clears it.
    if (present(backup / kJournalFileName)) {
      if (!remove_file_if_present(backup / kJournalFileName, ops) || !utils::sync_folder(backup, ops)) return;
    }
    if (!utils::remove_tree(backup, ops)) return;
  }
  (void)remove_file_if_present(workspace / kJournalFileName, ops);
}

}  // namespace olvex::instance::modpack_update
