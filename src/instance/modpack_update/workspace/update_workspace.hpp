#pragma once
// The update workspace ".olvex-update" of an instance folder: the journal that makes a commit
// recoverable ("journal.json"), the record of what "staging" holds ("staging-manifest.json"),
// the folders a commit fills ("staging", "components", "backup") and the backup of the last
// committed update ("last-backup", with that update's journal inside), and the clean-up that
// ends every commit and every recovery.
//
// Records are written to "<name>.tmp", flushed, renamed over the record and the folder flushed,
// so after a crash or a power cut a reader finds the old record or the new one. Every mutation
// goes through the FileOps given, which is how tests stop or fail each step.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/journal_records.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kJournalFileName = "journal.json";
inline constexpr std::string_view kStagingManifestFileName = "staging-manifest.json";
inline constexpr std::string_view kStagingDirName = "staging";
inline constexpr std::string_view kComponentsDirName = "components";
inline constexpr std::string_view kBackupDirName = "backup";
inline constexpr std::string_view kLastBackupDirName = "last-backup";
inline constexpr std::string_view kRemoteDirName = "remote";
// Inside a backup folder: the instance files it holds, and the copies of the meta files.
inline constexpr std::string_view kBackupFilesDirName = "files";
inline constexpr std::string_view kBackupMetaDirName = "meta";

// "journal.json": keys in this order when written; every one is required when read.
struct Journal {
  std::uint32_t schema = 1;
  JournalState state = JournalState::Committing;
  std::string from_version;
  std::string to_version;
  std::vector<JournalOp> ops;
  std::vector<std::string> meta_present;
  std::vector<std::string> meta_absent;
  // Folders the commit makes for new files, deepest first; the undo removes those it finds
  // empty, so an undone update leaves no empty folder behind. Written only when there are any.
  std::vector<std::string> created_dirs;
  friend bool operator==(const Journal&, const Journal&) = default;
};
OLVEX_RECORD_DECLARE(Journal)

// "staging-manifest.json": the version and the plan whose files "staging" holds.
struct StagingMeta {
  std::string version_id;
  std::string plan_hash;
  friend bool operator==(const StagingMeta&, const StagingMeta&) = default;
};
OLVEX_RECORD_DECLARE(StagingMeta)

// <instance>/.olvex-update/<name>
std::filesystem::path backup_dir(const std::filesystem::path& instance_dir);
std::filesystem::path last_backup_dir(const std::filesystem::path& instance_dir);
std::filesystem::path staging_dir(const std::filesystem::path& instance_dir);
std::filesystem::path components_dir(const std::filesystem::path& instance_dir);
std::filesystem::path journal_path(const std::filesystem::path& instance_dir);

// None when "journal.json" does not exist; a file fault naming it (root: the instance folder)
// for any other read failure; an invalid-data error carrying the reader's message for text
// that is no journal (an empty file included).
utils::Result<std::optional<Journal>, utils::IoError> read_update_journal(const std::filesystem::path& instance_dir);
// The same for a journal file elsewhere (the one inside "last-backup").
utils::Result<std::optional<Journal>, utils::IoError> read_journal_file(const std::filesystem::path& file,
                                                                       const std::filesystem::path& instance_dir);
// Through "journal.json.tmp" (created or truncated), flushed, renamed, folder flushed. A
// failure is a file fault naming the temporary file; the previous journal stays whole. The
// workspace folder must exist.
utils::Result<void, utils::IoError> write_update_journal(const std::filesystem::path& instance_dir,
                                                         const Journal& journal,
                                                         utils::FileOps& ops = utils::system_file_ops());

// The two halves of write_update_journal, for a journal whose next state is known before its
// turn comes: its text (an encoding failure is invalid data), and that text written as the
// journal is written.
utils::Result<std::string, utils::IoError> encode_update_journal(const Journal& journal);
utils::Result<void, utils::IoError> write_update_journal_text(const std::filesystem::path& instance_dir,
                                                              std::string_view text,
                                                              utils::FileOps& ops = utils::system_file_ops());

utils::Result<std::optional<StagingMeta>, utils::IoError> read_staging_meta(const std::filesystem::path& instance_dir);
// Makes "staging" (and missing parents) first, then writes the record as the journal is written.
utils::Result<void, utils::IoError> write_staging_meta(const std::filesystem::path& instance_dir,
                                                       const StagingMeta& meta,
                                                       utils::FileOps& ops = utils::system_file_ops());

// Removes "staging", "staging-manifest.json", "components" and "remote"; with `keep_backup`
// and a "backup" folder, "backup" becomes "last-backup" holding the journal (the previous
// "last-backup" replaced: the journal is copied into "backup" first, then the folders are
// swapped by renames), otherwise "backup" goes; "journal.json" goes last, and stays while
// "backup" could not be turned into "last-backup" or removed, so that the next recovery runs
// the clean-up again. Failures are not reported. At every step either the workspace journal
// with "backup" or "last-backup" with the journal inside is whole, and a clean-up stopped at
// any step and run again ends as one that was never stopped.
void clean_update_workspace(const std::filesystem::path& instance_dir, bool keep_backup,
                            utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update
