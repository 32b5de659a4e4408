#pragma once
// The preparation of a publish, run while the publish command is pending: the instance and its
// loader, the MultiMC component snapshot, the selection checked and hashed (at most four files
// at once), the parent version of the line, the objects the service lacks packed into the job's
// pack, the new version registered, and the job record written in phase "uploading". Progress
// goes to the pages as "modpack-publish:progress" ("hashing" 0 of n, one per file, n of n;
// "packing" 0 of 1 and 1 of 1 when there is a pack).
//
// A failure before the registration leaves nothing at the service; one after it (no upload
// session for a pack, a record that cannot be written) withdraws the version again. A
// registration that went out and whose fate nobody told (no answer, an answer that cannot be
// read, a success without a usable id, a server error) may stand at the service with no id to
// name it: that failure says so, and its record, still "registering", is what the job list shows
// the user. One that never went out (no session, a renewal that failed before the resend, no
// connection) is a refusal. The job's local files are the caller's to remove.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/commands/publish_body_requests.hpp"
#include "instance/modpack_publish/job/pending_pack.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "instance/modpack_publish/service_client.hpp"
#include "instance/modpack_update/changes/publish_defaults.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::commands {

// "There are no files to publish."
inline constexpr std::string_view kNothingToPublish = "没有可发布的文件";
// "The platform returned a version that cannot be recognised."
inline constexpr std::string_view kUnrecognisedVersion = "平台返回了无法识别的版本";
// "The platform has not enabled uploads for incremental packs."
inline constexpr std::string_view kNoUploadSession = "平台没有为增量包开启上传";
inline constexpr std::uint64_t kDefaultUploadConcurrency = 3;

// The project a publish creates: an object {"name", "summary"} or an array [name, summary?];
// the summary is empty when left out.
struct NewProject {
  std::string name;
  std::string summary;
  friend bool operator==(const NewProject&, const NewProject&) = default;
};
OLVEX_RECORD_DECLARE(NewProject)

struct PublishBodyInput {
  std::string instance_id;
  std::string job_id;
  std::filesystem::path records_dir;
  // Exactly one of the two; the command checks that.
  std::optional<std::string> project;
  std::optional<NewProject> new_project;
  std::string version_number;
  std::string changelog;
  std::vector<modpack_update::PublishFile> files;
  std::vector<modpack_update::RemoteRule> rules;
};

// A failure of the preparation; `registration_unconfirmed` when the registration went out and
// no answer said the service refused it (a client error status says so), so the version may
// stand there.
struct PublishBodyError : utils::OlvexError {
  bool registration_unconfirmed = false;

  PublishBodyError(utils::OlvexError error, bool unconfirmed = false)
      : utils::OlvexError(std::move(error)), registration_unconfirmed(unconfirmed) {}
};

struct PreparedPublishJob {
  record::JobRecord record;
  std::uint64_t upload_concurrency = kDefaultUploadConcurrency;
  // The pack's flush, still running when the preparation answers; none without a pack.
  std::optional<job::PendingPack> pending_pack = std::nullopt;
};

// The upload session of the registration's answer: "id" a string, "part_size" a non-negative
// integer, "part_count" and "generation" non-negative integers below 2^32; none when `upload` is
// missing, no object, or any of them is missing or breaks its rule.
std::optional<record::RecordedUpload> parse_upload_session(const json::Value* upload);

// `ops` (every mutation of the pack, the staged patches and the record) must outlive the call.
boost::asio::awaitable<utils::Result<PreparedPublishJob, PublishBodyError>> modpack_publish_body(
    shell::AppHandle app, PublisherAccess access, PublishBodyInput input,
    utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_publish::commands
