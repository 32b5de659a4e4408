/*
 * Keeps each publish job as files named after its id and builds the job list from them. Loading,
 * saving and removing share one path builder, which refuses an unfit id before a file name is made
 * from it. The start-up sweep and the list also ask the running and claimed sets before they treat
 * a job as abandoned, because the files alone cannot tell that.
 */
#include "instance/modpack_publish/record/job_record.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "instance/modpack_publish/record/job_sets.hpp"
#include "platform/app_paths.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/file_fault.hpp"
#include "utils/file_tree_ops.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_publish::record {

namespace fs = std::filesystem;
namespace mu = modpack_update;
using utils::OlvexError;

namespace {

OlvexError file_fault_error(utils::IoError error, const fs::path& path) {
  return OlvexError(utils::wrap_file_fault(std::move(error), path).to_string());
}

// Only the last extension is exchanged, so "a1.json" becomes "a1.json.tmp". The temporary file
// thus lies in the record's own folder, where a rename can put it in place.
fs::path temporary_record_path(const fs::path& record) {
  fs::path temporary = record;
  temporary.replace_extension(".json.tmp");
  return temporary;
}

bool holds(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

}  // namespace

bool is_valid_job_id(std::string_view id) noexcept {
  if (id.empty()) return false;
  // The ranges are compared directly, so the locale plays no part. Dots and separators fail:
  // "../x" is refused at its first character.
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

utils::Result<fs::path, OlvexError> publish_records_dir(const shell::AppHandle& app) {
  auto data = app.paths().app_data_dir();
  if (!data) return utils::fail(OlvexError(std::move(data).error()));
  return *data / kPublishRecordsDirName;
}

utils::Result<PublishJobPaths, OlvexError> publish_job_paths(const fs::path& records_dir, std::string_view job_id) {
  if (!is_valid_job_id(job_id)) return utils::fail(OlvexError(kInvalidJob));
  const std::string id(job_id);
  return PublishJobPaths{records_dir / (id + ".json"), records_dir / (id + ".zip"), records_dir / (id + ".work")};
}

fs::path written_pack_path(const PublishJobPaths& paths) { return paths.work / "pack.zip"; }

utils::Result<JobRecord, OlvexError> load_publish_record(const fs::path& records_dir, std::string_view job_id) {
  OLVEX_TRY(const PublishJobPaths paths, publish_job_paths(records_dir, job_id));
  auto bytes = utils::read_file(paths.record);
  if (!bytes) return utils::fail(OlvexError(kJobNotFound));
  JobRecord record;
  if (!codec::decode_text(*bytes, record)) return utils::fail(OlvexError(kJobRecordDamaged));
  // Compared only after decoding, so a record of another schema that also lacks a required key is
  // reported as damaged, not as incompatible.
  if (record.schema != kJobRecordSchema) return utils::fail(OlvexError(kJobIncompatible));
  return record;
}

utils::Result<void, OlvexError> save_publish_record(const JobRecord& record, const fs::path& records_dir,
                                                    utils::FileOps& ops) {
  if (auto made = utils::create_dir_all(records_dir, ops); !made) {
    return utils::fail(file_fault_error(std::move(made).error(), records_dir));
  }
  OLVEX_TRY(const PublishJobPaths paths, publish_job_paths(records_dir, record.id));
  auto text = codec::encode_pretty(record);
  if (!text) return utils::fail(OlvexError(text.error().to_string()));
  auto replaced = utils::replace_file_through(paths.record, temporary_record_path(paths.record), *text, ops);
  if (!replaced) {
    auto failure = std::move(replaced).error();
    return utils::fail(file_fault_error(std::move(failure.error), failure.path));
  }
  return utils::ok;
}

// The record goes first so that an interruption leaves files without a record, which
// remove_stray_publish_job_files picks up at a later start. The other order could leave a listed
// job whose pack is already gone.
void remove_publish_job_files(const fs::path& records_dir, std::string_view job_id, utils::FileOps& ops) {
  auto paths = publish_job_paths(records_dir, job_id);
  if (!paths) return;
  (void)ops.remove(paths->record);
  remove_publish_job_files_but_record(records_dir, job_id, ops);
}

// Each step runs whatever the one before it returned, so a work folder that cannot be deleted does
// not keep the pack from going.
void remove_publish_job_files_but_record(const fs::path& records_dir, std::string_view job_id, utils::FileOps& ops) {
  auto paths = publish_job_paths(records_dir, job_id);
  if (!paths) return;
  (void)ops.remove(temporary_record_path(paths->record));
  (void)utils::remove_tree(paths->work, ops);
  (void)ops.remove(paths->pack);
}

// Works in two passes: the ids are gathered first, so nothing is deleted while the folder is still
// being read, and the set folds the leftovers of one job into a single removal.
void remove_stray_publish_job_files(const fs::path& records_dir, utils::FileOps& ops) {
  std::set<std::string> ids;
  std::error_code error;
  fs::directory_iterator entries(records_dir, error);
  if (error) return;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const std::string name = entries->path().filename().string();
    for (std::string_view suffix : {".zip", ".work", ".json.tmp"}) {
      // "a1.zip" and "a1.json.tmp" both yield "a1"; the size test drops a name that is nothing but
      // a suffix, such as ".zip".
      if (name.size() > suffix.size() && name.ends_with(suffix)) ids.insert(name.substr(0, name.size() - suffix.size()));
    }
  }
  for (const std::string& id : ids) {
    if (!is_valid_job_id(id) || is_publish_job_claimed(id) || is_publish_job_running(id)) continue;
    // Looked at after the claim: a publish command saves its first record while it holds one.
    if (std::error_code gone; fs::symlink_status(records_dir / (id + ".json"), gone).type() != fs::file_type::not_found) {
      continue;
    }
    remove_publish_job_files_but_record(records_dir, id, ops);
  }
}

std::vector<JobRecord> list_publish_records(const fs::path& records_dir) {
  std::vector<JobRecord> records;
  std::error_code error;
  fs::directory_iterator entries(records_dir, error);
  if (error) return records;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const std::string name = entries->path().filename().string();
    const std::size_t dot = name.rfind('.');
    // The last dot decides: "a1.json" passes, "a1.json.tmp" ends in ".tmp" and does not, and
    // ".json" is dropped because its dot is at 0.
    if (dot == std::string::npos || dot == 0 || name.compare(dot, std::string::npos, ".json") != 0) continue;
    const std::string_view stem = std::string_view(name).substr(0, dot);
    if (!utils::is_valid_utf8(stem)) continue;
    // A UTF-8 stem that is no valid id gets this far, but load_publish_record refuses it, so it is
    // left out like a damaged record.
    if (auto loaded = load_publish_record(records_dir, stem)) records.push_back(std::move(loaded).value());
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const JobRecord& a, const JobRecord& b) { return a.created_at < b.created_at; });
  return records;
}

// Judges by searching the stored text, so rewording a failure message elsewhere can change whether
// its job may be resumed. The markers for another run are tried first and win when a text holds
// both kinds.
bool is_resumable_job(const JobRecord& record) {
  if (record.phase != JobPhase::Failed || !record.error) return true;
  const std::string_view error = *record.error;
  // "Submit again" and "upload again" ask for another run of this job, whatever else the text holds.
  if (holds(error, "请重新提交") || holds(error, "需要重新上传")) return true;
  for (std::string_view marker : {"重新发布", "MODPACK_PUBLISH_STALE", "MODPACK_UPLOAD_VERIFY_FAILED",
                                  "MODPACK_UPLOAD_SESSION_GONE", "MODPACK_UPLOAD_RESTARTED"}) {
    if (holds(error, marker)) return false;
  }
  return true;
}

std::vector<PublishJobEntry> publish_job_entries(const fs::path& records_dir) {
  std::vector<PublishJobEntry> entries;
  for (JobRecord& record : list_publish_records(records_dir)) {
    if (is_publish_job_running(record.id)) continue;
    if (record.phase == JobPhase::Registering) {
      // Claimed: its publish command is registering it right now.
      if (is_publish_job_claimed(record.id)) continue;
      // Changes only the loaded copy; the file on disk keeps its registering phase.
      record.phase = JobPhase::Failed;
      record.error = std::string(kRegistrationUnconfirmed);
    }
    // Must come after the phase change above and before the moves below, which empty the record.
    // For an unconfirmed registration the phase is now Failed and the text holds "重新发布", so the
    // result is false.
    const bool resumable = is_resumable_job(record);
    entries.push_back(PublishJobEntry{std::move(record.id), std::move(record.instance_id),
                                      std::move(record.instance_name), std::move(record.project_slug),
                                      std::move(record.version_number), record.phase, std::move(record.error),
                                      resumable, record.created_at});
  }
  return entries;
}

}  // namespace olvex::instance::modpack_publish::record
