/*
 * Drives the upload as a loop: read the session, work out which parts are missing, run a pass over
 * them, and go round again when the pass reports a new generation. The job record ties the rounds
 * together, because the generation written there decides whether the parts in the next session
 * answer count. The session is read again in every round, so the list of parts to send comes from
 * the service's latest answer and not from local memory.
 */
#include "instance/modpack_publish/job/upload_step.hpp"

#include <algorithm>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_publish/job/job_log.hpp"
#include "instance/modpack_publish/job/upload_pass.hpp"
#include "utils/logging/logger.hpp"
#include "utils/scalar_parse.hpp"

namespace olvex::instance::modpack_publish::job {

namespace {

std::string session_gone() { return std::string(code_text(InstanceError::ModpackUploadSessionGone)); }

bool in_layout(const record::RecordedUpload& upload, std::uint32_t part) { return part >= 1 && part <= upload.part_count; }

// Needs a record that has an upload session, which upload_pack checks first. The number changes in
// memory before the save, and stays changed when the save fails; without a save function the
// memory change is all.
boost::asio::awaitable<utils::Result<void, std::string>> keep_generation(const SaveRecord& save,
                                                                        record::JobRecord& record,
                                                                        std::uint32_t generation) {
  record.upload->generation = generation;
  if (!save) co_return utils::ok;
  co_return co_await save(record);
}

void mark_failed(const tasks::SharedTaskHandle& task, const std::string& text) {
  if (task) task->write([&text](tasks::PTaskHandle& handle) { handle.mark_failed(text); });
}

}  // namespace

// Tolerant of missing or mistyped fields: the generation falls back to the recorded one and the
// concurrency to its default. With 2 recorded, an answer of generation 3 listing parts 1 and 2
// yields generation 3 and no uploaded parts, so everything is sent again.
UploadSessionState read_upload_session(const json::Value& answer, std::uint32_t recorded_generation) {
  UploadSessionState state;
  state.generation = recorded_generation;
  if (!answer.is_object()) return state;
  if (const json::Value* generation = answer.find("generation"); generation != nullptr && generation->is_u64()) {
    state.generation = static_cast<std::uint32_t>(generation->as_u64());
  }
  if (state.generation == recorded_generation) {
    if (const json::Value* parts = answer.find("parts"); parts != nullptr && parts->is_object()) {
      for (const auto& [key, value] : parts->as_object()) {
        // A key that is not a number is skipped; its part then counts as missing and is sent.
        if (auto number = utils::parse_int<std::uint32_t>(key)) state.uploaded.insert(*number);
      }
    }
  }
  if (const json::Value* concurrency = answer.find("concurrency"); concurrency != nullptr && concurrency->is_u64()) {
    state.concurrency = concurrency->as_u64();
  }
  return state;
}

std::uint64_t uploaded_bytes(const record::RecordedUpload& upload, std::uint64_t size, const std::set<std::uint32_t>& uploaded) {
  std::uint64_t bytes = 0;
  for (std::uint32_t part : uploaded) {
    // part_length checks no range: it would give part 0 a full part's length and a part past the
    // end the last part's. With 20 bytes in three parts of 8, the set {1, 3, 9} counts 8 + 4 = 12.
    if (!in_layout(upload, part)) continue;
    const std::uint64_t length = part_length(upload, size, part);
    bytes = bytes > UINT64_MAX - length ? UINT64_MAX : bytes + length;
  }
  return bytes;
}

std::deque<std::uint32_t> remaining_parts(const record::RecordedUpload& upload, const std::set<std::uint32_t>& uploaded) {
  std::deque<std::uint32_t> parts;
  // The test against 0 ends the loop when part_count is the largest 32-bit number, where the
  // increment wraps and the first condition would hold forever.
  for (std::uint32_t part = 1; part <= upload.part_count && part != 0; ++part) {
    if (!uploaded.contains(part)) parts.push_back(part);
  }
  return parts;
}

boost::asio::awaitable<utils::Result<UploadSessionState, std::string>> fetch_upload_session(
    ChannelRoad road, const record::RecordedUpload& upload, std::uint64_t pack_size) {
  // Tested before the layout, so an oversized part gets its own error text and not the one for a
  // session that is gone.
  if (upload.part_size > kMostUploadPartSize) co_return utils::fail(std::string(kUploadPartTooLarge));
  // Numbers that cannot describe the pack, or an id that names no session, make a session that
  // cannot be uploaded to: it counts as gone.
  if (!upload_layout_fits(upload, pack_size) || !is_usable_upload_id(upload.id)) co_return utils::fail(session_gone());
  auto answer = co_await request_upload_session(std::move(road), upload.id);
  if (!answer) co_return utils::fail(std::move(answer).error().message);
  const std::uint16_t status = answer->status();
  if (status == 404 || status == 410) co_return utils::fail(session_gone());
  if (!is_success_status(status)) co_return utils::fail(co_await publish_error_message(std::move(answer).value()));
  auto body = co_await read_answer_json(*answer);
  if (!body) co_return utils::fail(std::move(body).error().message);
  co_return read_upload_session(*body, upload.generation);
}

boost::asio::awaitable<utils::Result<void, std::string>> upload_pack(UploadJob& job, record::JobRecord& record,
                                                                     SaveRecord save_record) {
  if (!record.upload) co_return utils::ok;
  if (!record.pack) {
    mark_failed(job.upload_task, std::string(kNoPack));
    co_return utils::fail(std::string(kNoPack));
  }
  // A reference into the record, not a copy: after keep_generation the comparison, the pass and
  // the next session read all see the new generation.
  const record::RecordedUpload& upload = *record.upload;
  const std::uint64_t pack_size = record.pack->size;
  if (job.upload_task) job.upload_task->write([](tasks::PTaskHandle& handle) { handle.mark_started(); });
  const runtime::TimePoint step_start = job.clock->now();
  int restarts = 0;
  for (;;) {
    auto session = co_await fetch_upload_session(job.road, upload, pack_size);
    if (!session) {
      mark_failed(job.upload_task, session.error());
      co_return utils::fail(std::move(session).error());
    }
    // The service restarted the session since the record was last saved, for instance between two
    // job runs. This is not counted in restarts; only a restart that a pass runs into is.
    if (session->generation != upload.generation) {
      auto saved = co_await keep_generation(save_record, record, session->generation);
      if (!saved) {
        mark_failed(job.upload_task, saved.error());
        co_return utils::fail(std::move(saved).error());
      }
    }
    const std::uint64_t already = std::min(pack_size, uploaded_bytes(upload, pack_size, session->uploaded));
    // Each pass gets a new counter that starts from what the session holds now, so bytes sent
    // under an older generation drop out of the reported progress.
    auto progress = std::make_shared<UploadProgress>(pack_size, already);
    PartOutcome outcome = co_await run_upload_pass(job, upload, pack_size, remaining_parts(upload, session->uploaded),
                                                   session->concurrency, progress);
    // The pass has already completed the upload task, so only the log line is left to write.
    if (outcome.kind == PartOutcome::Kind::Done) {
      OLVEX_LOG_INFO(kJobLogTarget, "Modpack publish {} upload completed in {}s", record.id,
                     two_decimals(job.clock->now() - step_start));
      co_return utils::ok;
    }
    if (outcome.kind == PartOutcome::Kind::Failed) {
      mark_failed(job.upload_task, outcome.error);
      co_return utils::fail(std::move(outcome.error));
    }
    // Ten restarts are each followed by another pass; the eleventh ends the upload with an error.
    if (++restarts > kMostUploadRestarts) {
      std::string text(code_text(InstanceError::ModpackUploadRestarted));
      mark_failed(job.upload_task, text);
      co_return utils::fail(std::move(text));
    }
    // Recorded before the session is read again: read_upload_session drops the parts of any
    // generation other than the recorded one, so with the old number still in place, parts already
    // sent under the new one would be sent twice.
    auto saved = co_await keep_generation(save_record, record, outcome.generation);
    if (!saved) {
      mark_failed(job.upload_task, saved.error());
      co_return utils::fail(std::move(saved).error());
    }
  }
}

}  // namespace olvex::instance::modpack_publish::job
