/*
 * Asks the channel service to delete a job's version, maps the answer to a CancelOutcome and
 * settles the job's local files by it. cancel_publish_job_remote takes its inputs by value, sends
 * the request through withdraw_publish_version and then removes the job's files, marks the record
 * as processing and follows the version, or logs a warning and leaves the record alone. The
 * PublishJobClaim inside the inputs lives as long as the coroutine, so the job id stays claimed
 * throughout.
 */
#include "instance/modpack_publish/cancel/publish_cancel.hpp"

#include <utility>

#include "instance/modpack_publish/job/job_log.hpp"
#include "instance/modpack_publish/record/job_files_on_pool.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "instance/modpack_publish/record/job_sets.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_publish::cancel {

namespace {

using Kind = CancelOutcome::Kind;

// Every doubt is Unknown: only a readable 2xx answer names the status.
boost::asio::awaitable<Kind> status_after_conflict(job::ChannelRoad road, std::int64_t version_id) {
  auto answer = co_await job::request_version_status(std::move(road), version_id);
  if (!answer || !is_success_status(answer->status())) co_return Kind::Unknown;
  auto body = co_await read_answer_json(*answer);
  if (!body || !body->is_object()) co_return Kind::Unknown;
  const json::Value* status = body->find("status");
  if (status == nullptr || !status->is_string()) co_return Kind::Unknown;
  if (status->as_string() == "processing") co_return Kind::Processing;
  if (status->as_string() == "published") co_return Kind::Published;
  co_return Kind::Unknown;
}

void warn_kept(const std::string& job_id, const std::string& reason) {
  OLVEX_LOG_WARN(job::kJobLogTarget,
                 "Modpack publish {} was cancelled but the platform could not confirm the version is gone ({}); "
                 "keeping the local record for a later continue or discard",
                 job_id, reason);
}

// The record read back and saved as a processing job, then the job started again to follow the
// version the platform kept.
boost::asio::awaitable<void> follow_kept_version(const PublishCancelInputs& in) {
  auto dir = record::publish_records_dir(in.app);
  if (!dir) {
    OLVEX_LOG_WARN(job::kJobLogTarget,
                   "Modpack publish {} was cancelled but its record could not be read back or saved: {}", in.job_id,
                   dir.error().message);
    co_return;
  }
  auto saved = co_await record::mark_publish_job_processing_on_pool(*dir, in.job_id);
  if (!saved) {
    OLVEX_LOG_WARN(job::kJobLogTarget,
                   "Modpack publish {} was cancelled but its record could not be read back or saved: {}", in.job_id,
                   saved.error().message);
    co_return;
  }
  // Reached only with the record saved, so the follower starts from the processing state that is
  // on disk.
  if (in.follow) in.follow(std::move(saved).value());
}

}  // namespace

boost::asio::awaitable<CancelOutcome> withdraw_publish_version(job::ChannelRoad road, std::int64_t version_id) {
  if (!road.access.send) co_return CancelOutcome{Kind::Failed, "NOT_FOUND"};
  ServiceRequest request{"DELETE", modpack_update::sources::campus_version_path(version_id), std::nullopt};
  auto answer = co_await road.access.send(road.app, road.client, std::move(request));
  if (!answer) co_return CancelOutcome{Kind::Failed, std::move(answer).error().message};
  // Read out now, because the answer itself is moved away below to build the error message.
  const std::uint16_t status = answer->status();
  if (is_success_status(status)) co_return CancelOutcome{Kind::Deleted, {}};
  if (status == 404) co_return CancelOutcome{Kind::NotFound, {}};
  // Each awaited first: an aggregate built around a co_await is destroyed twice by g++ 12.
  if (status == 409) {
    // The 409 alone does not say how far the version got, so a second request asks. `road` can be
    // moved now, since the deletion was its last other use.
    const Kind learnt = co_await status_after_conflict(std::move(road), version_id);
    co_return CancelOutcome{learnt, {}};
  }
  std::string message = co_await job::publish_error_message(std::move(answer).value());
  co_return CancelOutcome{Kind::Failed, std::move(message)};
}

std::optional<PublishJobClaim> PublishJobClaim::take(std::string_view job_id) {
  std::optional<std::string> claimed = record::claim_publish_job(job_id);
  if (!claimed) return std::nullopt;
  return PublishJobClaim(std::move(*claimed));
}

// The source is left with held_ false, so its destructor releases nothing: however often a claim
// is moved, only the last holder gives the id back.
PublishJobClaim::PublishJobClaim(PublishJobClaim&& other) noexcept
    : job_id_(std::move(other.job_id_)), held_(std::exchange(other.held_, false)) {}

PublishJobClaim& PublishJobClaim::operator=(PublishJobClaim&& other) noexcept {
  if (this != &other) {
    // The id held so far is given back before the new one comes in, or it would stay claimed. The
    // self-assignment test above keeps this from releasing the very claim that is to be kept.
    release();
    job_id_ = std::move(other.job_id_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

PublishJobClaim::~PublishJobClaim() { release(); }

void PublishJobClaim::release() noexcept {
  if (!held_) return;
  // Cleared first, so a later call for the same object, such as the destructor's, returns at the
  // test above and the id is released once.
  held_ = false;
  record::release_publish_job_claim(job_id_);
}

boost::asio::awaitable<void> cancel_publish_job_remote(PublishCancelInputs inputs) {
  auto client = job::publish_transfer_client(inputs.app);
  if (!client) {
    warn_kept(inputs.job_id, client.error().message);
    co_return;
  }
  // The app and the access are copied, since `inputs` is still needed after the request.
  job::ChannelRoad road{inputs.app, inputs.access, std::move(client).value()};
  const CancelOutcome outcome = co_await withdraw_publish_version(std::move(road), inputs.version_id);
  switch (outcome.kind) {
    case Kind::Deleted:
    // A 404 is handled like a deletion: the service has no version left that the record could lead
    // to.
    case Kind::NotFound: {
      auto dir = record::publish_records_dir(inputs.app);
      if (dir) co_await record::remove_publish_job_files_on_pool(*dir, inputs.job_id);
      break;
    }
    case Kind::Processing:
    case Kind::Published: co_await follow_kept_version(inputs); break;
    case Kind::Unknown: warn_kept(inputs.job_id, std::string(kWithdrawalUnconfirmed)); break;
    case Kind::Failed: warn_kept(inputs.job_id, outcome.error); break;
  }
  // The claim goes with `inputs`, also when this task is torn down before it gets here.
}

}  // namespace olvex::instance::modpack_publish::cancel
