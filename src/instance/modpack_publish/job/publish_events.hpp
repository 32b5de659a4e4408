#pragma once
// The two publish events as the pages see them, both to the main window only; a failure to
// send is ignored. "modpack-publish:progress": the preparation's progress, {"instanceId",
// "stage", "done", "total"} with the stages "hashing" and "packing". "modpack-publish:finished":
// how a job ended, {"instanceId", "group", "jobId"} and either "outcome" (a success) or "error".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_publish/finish/local_finish.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::modpack_publish::job {

inline constexpr std::string_view kPublishProgressEvent = "modpack-publish:progress";
inline constexpr std::string_view kHashingStage = "hashing";
inline constexpr std::string_view kPackingStage = "packing";
inline constexpr std::string_view kPublishFinishedEvent = "modpack-publish:finished";

// What a successful job tells the pages: written {"versionId", "skipped", "adoption",
// "locallyDeleted"}.
struct PublishOutcome {
  std::int64_t version_id = 0;
  std::vector<std::string> skipped;
  finish::PublishAdoption adoption = finish::PublishAdoption::RecordFailed;
  std::uint64_t locally_deleted = 0;
};

void emit_publish_progress(const shell::AppHandle& app, std::string_view instance_id, std::string_view stage,
                           std::uint64_t done, std::uint64_t total);

// The key "outcome" only with an outcome, "error" only with a text.
void emit_publish_finished(const shell::AppHandle& app, std::string_view group, const record::JobRecord& job,
                           const std::optional<PublishOutcome>& outcome, const std::optional<std::string>& error);

}  // namespace olvex::instance::modpack_publish::job
