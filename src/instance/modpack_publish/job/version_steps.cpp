/*
 * The steps of a publish job that talk to the service about the version itself: its status at the
 * start, the commit, and the wait until processing ends. The first gives up on any failed request,
 * while the other two tolerate passing trouble, the commit by trying again and the wait by
 * counting missed checks. The commit and the wait share check_version_status, whose three outcomes
 * (answered, unanswered, rejected) they treat differently.
 */
#include "instance/modpack_publish/job/version_steps.hpp"

#include <utility>

#include "instance/models/instance_error.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_publish::job {

namespace {

// An unanswered or rejected check counts as not committed, so commit_version goes on to send the
// commit again.
bool already_committed(const VersionStatusCheck& check) {
  if (check.kind != VersionStatusCheck::Kind::Answered) return false;
  const std::string status = status_text(check.value);
  return status == "published" || status == "processing";
}

// Server errors, a request timeout (408) and too many requests (429) may pass with time; other
// refusals would only be repeated.
bool worth_another_commit(std::uint16_t status) {
  return (status >= 500 && status <= 599) || status == 408 || status == 429;
}

// The platform's reason in a status answer: its "error" when that is a non-empty text.
std::string reason_or(const json::Value& answer, std::string_view fallback) {
  const json::Value* error = answer.is_object() ? answer.find("error") : nullptr;
  if (error != nullptr && error->is_string() && !error->as_string().empty()) return error->as_string();
  return std::string(fallback);
}

}  // namespace

// Hands the status text back uninterpreted; the caller decides which steps it makes unnecessary.
boost::asio::awaitable<utils::Result<std::string, std::string>> read_initial_status(ChannelRoad road,
                                                                                   const record::JobRecord& job) {
  auto answer = co_await request_version_status(std::move(road), job.version_id);
  if (!answer) co_return utils::fail(std::move(answer).error().message);
  const std::uint16_t status = answer->status();
  if (status == 404) co_return utils::fail(std::string(kVersionGone));
  if (!is_success_status(status)) co_return utils::fail(co_await publish_error_message(std::move(answer).value()));
  auto body = co_await read_answer_json(*answer);
  if (!body) co_return utils::fail(std::move(body).error().message);
  co_return status_text(*body);
}

boost::asio::awaitable<utils::Result<void, std::string>> commit_version(ChannelRoad road, const record::JobRecord& job,
                                                                       StepTime time) {
  const runtime::TimePoint step_start = time.clock->now();
  // Holds the latest failure that allowed another attempt, and becomes the answer once the
  // attempts run out.
  std::string last_error(kCommitFailed);
  bool accepted = false;
  for (int attempt = 1; attempt <= kCommitAttempts && !accepted; ++attempt) {
    if (attempt > 1) {
      co_await time.sleeper->sleep(kCommitPause);
      // An earlier attempt whose answer was lost may have gone through.
      const VersionStatusCheck check = co_await check_version_status(road, job);
      // Say the first commit reached the service but its answer was lost: the check now reads
      // "processing", and the step succeeds without a second commit.
      if (already_committed(check)) {
        accepted = true;
        break;
      }
    }
    auto answer = co_await request_commit(road, job.version_id);
    if (!answer) {
      last_error = std::move(answer).error().message;
      continue;
    }
    const std::uint16_t status = answer->status();
    if (is_success_status(status)) {
      accepted = true;
      break;
    }
    // Decided on the status alone, before the body is read: with the session gone, another attempt
    // cannot help.
    if (status == 410) co_return utils::fail(std::string(code_text(InstanceError::ModpackUploadSessionGone)));
    ServiceErrorBody refused = co_await read_service_error(std::move(answer).value());
    // Tested before worth_another_commit, so this code ends the step even when it comes with a
    // status that would otherwise be tried again.
    if (refused.code == "PARENT_MISMATCH") co_return utils::fail(std::string(code_text(InstanceError::ModpackPublishStale)));
    if (!worth_another_commit(status)) co_return utils::fail(std::move(refused.message));
    last_error = std::move(refused.message);
  }
  if (!accepted) co_return utils::fail(std::move(last_error));
  OLVEX_LOG_INFO(kJobLogTarget, "Modpack publish {} commit accepted in {}s", job.id,
                 two_decimals(time.clock->now() - step_start));
  co_return utils::ok;
}

// Has no overall time limit: it ends on a final status, a rejected check or too many misses in a
// row. While the card is stopped it asks nothing and just looks again after each pause.
boost::asio::awaitable<ProcessingEnd> watch_platform_processing(ChannelRoad road, const record::JobRecord& job,
                                                                std::function<bool()> group_stopped, StepTime time) {
  const runtime::TimePoint wait_start = time.clock->now();
  int misses = 0;
  std::string last_status;
  for (;;) {
    while (group_stopped && group_stopped()) co_await time.sleeper->sleep(kStoppedLookPause);
    VersionStatusCheck check = co_await check_version_status(road, job);
    if (check.kind == VersionStatusCheck::Kind::Unanswered) {
      ++misses;
      OLVEX_LOG_WARN(kJobLogTarget, "Modpack publish {} status check missed ({}/{})", job.id, misses,
                     kMostMissedStatusChecks);
      // Gives up rather than fails: silence says nothing about how the processing went, so the
      // caller can tell this end from a real failure.
      if (misses >= kMostMissedStatusChecks) {
        co_return ProcessingEnd{ProcessingEnd::Kind::GaveUp, {}, std::string(kProcessingUnconfirmed)};
      }
      co_await time.sleeper->sleep(kStatusPollPause);
      continue;
    }
    if (check.kind == VersionStatusCheck::Kind::Rejected) {
      co_return ProcessingEnd{ProcessingEnd::Kind::Failed, {}, std::move(check.error)};
    }
    // Any answer clears the count, so only consecutive misses add up to the limit.
    misses = 0;
    std::string status = status_text(check.value);
    // last_status starts empty, so the first status is logged as a change too; repeated polls with
    // the same status log nothing.
    if (status != last_status) {
      OLVEX_LOG_INFO(kJobLogTarget, "Modpack publish {} status changed: {} -> {} after {}s processing", job.id,
                     last_status, status, two_decimals(time.clock->now() - wait_start));
      last_status = status;
    }
    if (status == "failed") {
      co_return ProcessingEnd{ProcessingEnd::Kind::Failed, {}, reason_or(check.value, kProcessingFailed)};
    }
    // The wait follows a commit, so a version back in "uploading" will not finish by waiting and
    // ends as a failure.
    if (status == "uploading") {
      co_return ProcessingEnd{ProcessingEnd::Kind::Failed, {}, reason_or(check.value, kUploadSessionLapsed)};
    }
    if (status == "published") co_return ProcessingEnd{ProcessingEnd::Kind::Published, std::move(check.value), {}};
    // Every other status, "processing" as well as one unknown here, means asking again after the
    // pause.
    co_await time.sleeper->sleep(kStatusPollPause);
  }
}

}  // namespace olvex::instance::modpack_publish::job
