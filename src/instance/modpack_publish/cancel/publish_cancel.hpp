#pragma once
// Withdrawing a publish job's version from the channel service, and what becomes of the job
// locally by the service's answer: a version withdrawn (or already forgotten) takes the job's
// files with it; one the platform kept (already processing or published) is followed to its end
// by the runner; a doubt keeps the record as it was, for the user to continue or discard later.
//
// The job guard's cancellation and the discard command share the one withdrawal request and its
// reading.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/job/channel_requests.hpp"
#include "instance/modpack_publish/job/version_steps.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "instance/modpack_publish/service_client.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::modpack_publish::cancel {

// "Whether this version can still be withdrawn cannot be confirmed right now; try again later."
inline constexpr std::string_view kWithdrawalUnconfirmed = "暂时无法确认这个版本是否还能取消，请稍后再试";

// The service's answer to the deletion of the version.
struct CancelOutcome {
  enum class Kind {
    Deleted,     // 2xx
    NotFound,    // 404
    Processing,  // 409, the version's status "processing"
    Published,   // 409, the version's status "published"
    Unknown,     // 409, and the status could not be learnt or is another one
    Failed,      // `error`: no answer (the request's text) or another status (the refusal's message)
  };
  Kind kind = Kind::Unknown;
  std::string error;
};

// DELETE "/versions/{id}" and, after a 409, GET "/versions/{id}/status", where every doubt is
// Unknown.
boost::asio::awaitable<CancelOutcome> withdraw_publish_version(job::ChannelRoad road, std::int64_t version_id);

// A claim on a job id, released when the owner lets go of it, however it ends.
class PublishJobClaim {
 public:
  // None when the id is claimed already.
  static std::optional<PublishJobClaim> take(std::string_view job_id);
  PublishJobClaim(PublishJobClaim&& other) noexcept;
  PublishJobClaim& operator=(PublishJobClaim&& other) noexcept;
  PublishJobClaim(const PublishJobClaim&) = delete;
  PublishJobClaim& operator=(const PublishJobClaim&) = delete;
  ~PublishJobClaim();

  const std::string& job_id() const noexcept { return job_id_; }

 private:
  explicit PublishJobClaim(std::string job_id) : job_id_(std::move(job_id)), held_(true) {}
  void release() noexcept;
  std::string job_id_;
  bool held_ = false;
};

struct PublishCancelInputs {
  shell::AppHandle app;
  PublisherAccess access;
  PublishJobClaim claim;
  std::string job_id;
  std::int64_t version_id = 0;
  // For the job it may start again.
  job::StepTime time{};
  // Starts the job again on its saved record when the platform kept the version (the runner's
  // follow_publish_job); none: the record is saved and left for the start-up recovery.
  std::function<void(record::JobRecord)> follow;
};

// The job guard's cancellation, run detached: reports only through the log (warnings under the
// job's target), the record and the job's files. The claim goes with the inputs.
boost::asio::awaitable<void> cancel_publish_job_remote(PublishCancelInputs inputs);

}  // namespace olvex::instance::modpack_publish::cancel
