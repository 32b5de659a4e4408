/*
 * Turns progress counts and a job's end into JSON payloads for the main window, keeping no state
 * between calls. The runner sends the finished payload only after its last work on the job's
 * record and files.
 */
#include "instance/modpack_publish/job/publish_events.hpp"

#include <string>

namespace olvex::instance::modpack_publish::job {

void emit_publish_progress(const shell::AppHandle& app, std::string_view instance_id, std::string_view stage,
                           std::uint64_t done, std::uint64_t total) {
  // The views are copied into strings, so the payload owns its text and the caller's buffers may
  // go after the call.
  app.emit_to("main", kPublishProgressEvent,
              json::Value::object({{"instanceId", std::string(instance_id)},
                                   {"stage", std::string(stage)},
                                   {"done", done},
                                   {"total", total}}));
}

void emit_publish_finished(const shell::AppHandle& app, std::string_view group, const record::JobRecord& job,
                           const std::optional<PublishOutcome>& outcome, const std::optional<std::string>& error) {
  json::Value payload =
      json::Value::object({{"instanceId", job.instance_id}, {"group", std::string(group)}, {"jobId", job.id}});
  // The two optionals are tested independently: the runner passes exactly one, and passing both
  // would write both keys.
  if (outcome) {
    json::Value skipped = json::Value::array();
    // With nothing skipped the loop adds no entry and "skipped" is still sent, as an empty array.
    for (const std::string& path : outcome->skipped) skipped.as_array().push_back(path);
    payload.as_object().insert_or_assign("outcome", json::Value::object({{"versionId", outcome->version_id},
                                                   {"skipped", std::move(skipped)},
                                                   {"adoption", std::string(finish::adoption_text(outcome->adoption))},
                                                   {"locallyDeleted", outcome->locally_deleted}}));
  }
  if (error) payload.as_object().insert_or_assign("error", *error);
  app.emit_to("main", kPublishFinishedEvent, std::move(payload));
}

}  // namespace olvex::instance::modpack_publish::job
