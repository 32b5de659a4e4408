#pragma once
// The record of one publish job, "<id>.json" in the folder "modpack-publish" of the application
// data folder, beside the job's pack "<id>.zip" and its work folder "<id>.work". The record holds
// the job's whole state, so a job survives a restart and can be resumed or discarded; a finished
// job has no record.
//
// Reading is strict: every key the record needs must be there, no key twice, numbers within
// their types, nothing but white space after the object; keys the record does not know are
// skipped. A save writes "<id>.json.tmp" whole, flushes it, renames it over the record and
// flushes the folder, so a reader (the job list runs at any time) sees the old record or the
// new one, never a mixture; the listing never reads a temporary file, and the next save
// replaces one a crash left behind.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/journal_records.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::record {

inline constexpr std::string_view kPublishRecordsDirName = "modpack-publish";
inline constexpr std::uint32_t kJobRecordSchema = 2;

// "Invalid publish job."
inline constexpr std::string_view kInvalidJob = "无效的发布任务";
// "The publish job cannot be found; it may have been cleaned up."
inline constexpr std::string_view kJobNotFound = "找不到这个发布任务，可能已被清理";
// "The publish job's record is damaged."
inline constexpr std::string_view kJobRecordDamaged = "发布任务的记录已损坏";
// "The publish job comes from an incompatible version."
inline constexpr std::string_view kJobIncompatible = "发布任务来自不兼容的版本";

// "The publish stopped while the version was being registered; the platform may hold the version
// already. Check it there, discard this job and publish again." What the job list says of a job
// whose registration was never answered in a run that lived to save it: nothing here knows
// whether the service took it, so nothing is sent for it again.
inline constexpr std::string_view kRegistrationUnconfirmed =
    "发布在登记版本时中断，平台上可能已经有了这个版本；请到平台上确认，放弃这个任务后重新发布";

// Registering: the record written before the version's registration is sent, with everything
// but the version id (0 stands for none); the answer's id replaces it with Uploading at once.
enum class JobPhase { Uploading, Processing, Failed, Registering };
OLVEX_ENUM_DECLARE(JobPhase)

// The job's pack: the SHA-1 of the whole file (lower-case hex) and its size.
struct RecordedPack {
  std::string sha1;
  std::uint64_t size = 0;
  friend bool operator==(const RecordedPack&, const RecordedPack&) = default;
};
OLVEX_RECORD_DECLARE(RecordedPack)

// The multipart upload session of the pack; `generation` is the one the platform last reported.
struct RecordedUpload {
  std::string id;
  std::uint64_t part_size = 0;
  std::uint32_t part_count = 0;
  std::uint32_t generation = 0;
  friend bool operator==(const RecordedUpload&, const RecordedUpload&) = default;
};
OLVEX_RECORD_DECLARE(RecordedUpload)

// Written with its keys in this order, none left out (absent values as null).
struct JobRecord {
  std::uint32_t schema = kJobRecordSchema;
  std::string id;
  JobPhase phase = JobPhase::Uploading;
  std::optional<std::string> error;
  std::int64_t created_at = 0;  // Unix milliseconds
  std::string instance_id;
  std::string instance_name;
  std::string project_slug;
  std::optional<std::string> project_name;
  std::int64_t version_id = 0;
  std::string version_number;
  std::vector<modpack_update::RecordedFile> files;
  // The instance's MultiMC component list at publish time.
  std::optional<json::Value> mmc_pack;
  std::vector<std::string> skipped;
  std::vector<modpack_update::RecordedObject> objects;
  std::optional<RecordedPack> pack;
  std::optional<RecordedUpload> upload;
  friend bool operator==(const JobRecord&, const JobRecord&) = default;
};
OLVEX_RECORD_DECLARE(JobRecord)

struct PublishJobPaths {
  std::filesystem::path record;  // <dir>/<id>.json
  std::filesystem::path pack;    // <dir>/<id>.zip
  std::filesystem::path work;    // <dir>/<id>.work
};

// Where a pack is written before it is known to be on the disk: "pack.zip" in the job's work
// folder (the staged component files there all end in ".json"). The job's pack path names the
// same file only once its bytes are flushed, so a record never names a pack a crash could lose.
std::filesystem::path written_pack_path(const PublishJobPaths& paths);

// Not empty, and only ASCII letters, digits and "-": such an id never names a file outside
// the records folder.
bool is_valid_job_id(std::string_view id) noexcept;

// "modpack-publish" in the application data folder; the resolver's text when that folder cannot
// be determined.
utils::Result<std::filesystem::path, utils::OlvexError> publish_records_dir(const shell::AppHandle& app);

// kInvalidJob for an id that is_valid_job_id refuses.
utils::Result<PublishJobPaths, utils::OlvexError> publish_job_paths(const std::filesystem::path& records_dir,
                                                                   std::string_view job_id);

// kInvalidJob, kJobNotFound (any read failure), kJobRecordDamaged (not a record by the reading
// rules), kJobIncompatible (a schema other than 2), checked in this order. Blocking.
utils::Result<JobRecord, utils::OlvexError> load_publish_record(const std::filesystem::path& records_dir,
                                                               std::string_view job_id);

// Makes the records folder with its parents, then replaces the record named by its id. Fails
// with the file fault text of the folder, the temporary file (writing) or the record (rename),
// with kInvalidJob, or with "path contains invalid UTF-8 characters" for an object path that
// JSON cannot hold (nothing is written then); the previous record stays whole. Blocking.
utils::Result<void, utils::OlvexError> save_publish_record(const JobRecord& record,
                                                          const std::filesystem::path& records_dir,
                                                          utils::FileOps& ops = utils::system_file_ops());

// Removes the record, a temporary record a crash left, the whole work folder and the pack, in
// that order (the written pack in the work folder before the pack: a flush still running names
// the pack only while the written pack stands); every failure and an invalid id are ignored.
// Blocking.
void remove_publish_job_files(const std::filesystem::path& records_dir, std::string_view job_id,
                              utils::FileOps& ops = utils::system_file_ops());
// The same but for the record: what only a run of the job can use goes, what the job list and
// a discard read stays. For a job still registering, which no run can take up. Blocking.
void remove_publish_job_files_but_record(const std::filesystem::path& records_dir, std::string_view job_id,
                                         utils::FileOps& ops = utils::system_file_ops());

// The files of jobs that have no record and that no command claims or runs: what a launcher
// stopped before a job's first save (while it hashed, staged or packed) or in the middle of a
// removal left. "<id>.zip", "<id>.work" and "<id>.json.tmp" of a valid id without "<id>.json"
// go (remove_publish_job_files_but_record); a damaged record keeps its files, and names of no
// job are left alone. For the start-up. Blocking.
void remove_stray_publish_job_files(const std::filesystem::path& records_dir,
                                    utils::FileOps& ops = utils::system_file_ops());

// The records of the folder that load, oldest "createdAt" first, equal times in the folder's
// order. Only names "<stem>.json" with a non-empty UTF-8 stem are read; a record that fails to
// load is left out and left on disk. A folder that cannot be read lists nothing. Blocking.
std::vector<JobRecord> list_publish_records(const std::filesystem::path& records_dir);

// One entry of the job list; written with its keys in this order.
struct PublishJobEntry {
  std::string job_id;
  std::string instance_id;
  std::string instance_name;
  std::string project_slug;
  std::string version_number;
  JobPhase phase = JobPhase::Uploading;
  std::optional<std::string> error;
  bool resumable = true;
  std::int64_t created_at = 0;
  friend bool operator==(const PublishJobEntry&, const PublishJobEntry&) = default;
};
OLVEX_RECORD_DECLARE(PublishJobEntry)

// Whether running the job again can help: a job still uploading or processing, or failed
// without a text, can; a failure text decides by the markers it holds ("请重新提交" and
// "需要重新上传" ask for another run; "重新发布" and the codes of a stale line, a failed upload
// check, a lost or restarted upload session ask for a new publish); any other failure can.
bool is_resumable_job(const JobRecord& record);

// The listed records whose job is not running now, as entries. A record still registering whose
// id no command has claimed (its publish command is not preparing it in this run) is listed as
// failed with kRegistrationUnconfirmed.
std::vector<PublishJobEntry> publish_job_entries(const std::filesystem::path& records_dir);

}  // namespace olvex::instance::modpack_publish::record
