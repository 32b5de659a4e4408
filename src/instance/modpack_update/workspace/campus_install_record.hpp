#pragma once
// The record of an unfinished campus modpack install, "campus-install.json" in the instance's
// ".olvex-update" folder. Instance creation writes its first form (phase "waitingClient"); the
// install job moves it on and removes it when the install is done. An instance with a record
// is still being installed.
//
// The reader is strict and never fails: a missing file, a folder in its place, text that is not
// exactly one record (a key given twice, anything after the object, a value of the wrong type,
// an unknown stage, an incomplete progress or target) all read as no record. Writers replace the
// file whole (a synced temporary file renamed over it), so a reader sees the old record or the
// new one, never a torn one, and a temporary file left by a crash is never read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "instance/modpack_update/job_progress.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kCampusInstallFileName = "campus-install.json";
inline constexpr std::string_view kPhaseWaitingClient = "waitingClient";
inline constexpr std::string_view kPhaseInstalling = "installing";
inline constexpr std::string_view kPhaseFailed = "failed";

OLVEX_ENUM_DECLARE(ProgressStage)

// All keys required when the object is present.
struct InstallProgress {
  ProgressStage stage = ProgressStage::Preparing;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  friend bool operator==(const InstallProgress&, const InstallProgress&) = default;
};
OLVEX_RECORD_DECLARE(InstallProgress)

// The modpack version to install: all four keys required.
struct InstallTarget {
  std::string version_id;
  std::string label;
  std::string url;
  std::string sha1;
  friend bool operator==(const InstallTarget&, const InstallTarget&) = default;
};
OLVEX_RECORD_DECLARE(InstallTarget)

struct CampusInstallRecord {
  std::string instance_id;
  std::string instance_name;
  std::string label;
  std::string phase;  // "waitingClient", "installing" or "failed"
  std::optional<std::string> error;
  std::optional<std::string> group;
  std::optional<InstallProgress> progress;
  std::optional<std::string> client_group;  // the game-client task group the job waits for
  std::optional<InstallTarget> target;
  friend bool operator==(const CampusInstallRecord&, const CampusInstallRecord&) = default;
};
OLVEX_RECORD_DECLARE(CampusInstallRecord)

// <version folder>/.olvex-update/campus-install.json
std::filesystem::path campus_install_record_path(const std::filesystem::path& version_path);

// None when the file is missing, cannot be read or does not read as a record.
std::optional<CampusInstallRecord> read_campus_install_record(const std::filesystem::path& version_path);

// Writes the pretty form (the ".olvex-update" folder created when missing), replacing the
// file whole. A failure carries the file fault of the folder or of the record file, shown
// against the instance folder; the old record is then left as it was.
utils::Result<void, utils::IoError> write_campus_install_record(const std::filesystem::path& version_path,
                                                                const CampusInstallRecord& record,
                                                                utils::FileOps& ops = utils::system_file_ops());

// Reads the record, applies `change` and writes it back, with no other change of this process
// to a record in between (the install's progress, its client group and its failure are written
// from different threads, and each must not undo another). Without a record nothing is written
// and the answer is success.
utils::Result<void, utils::IoError> update_campus_install_record(
    const std::filesystem::path& version_path, const std::function<void(CampusInstallRecord&)>& change,
    utils::FileOps& ops = utils::system_file_ops());

// Phase "failed" with the error text, every other field as read; without a record nothing is
// written and the answer is success.
utils::Result<void, utils::IoError> mark_campus_install_failed(const std::filesystem::path& version_path,
                                                               std::string_view error,
                                                               utils::FileOps& ops = utils::system_file_ops());

// Deletes the record; a missing file or any other failure is ignored.
void remove_campus_install_record(const std::filesystem::path& version_path,
                                  utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update
