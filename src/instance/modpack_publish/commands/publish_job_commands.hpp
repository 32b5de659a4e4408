#pragma once
// The commands that start, resume and discard publish jobs, and the start-up recovery that
// carries on the jobs the platform was still processing when the launcher last stopped.
//
// Resume and discard hold a claim on the job while they decide about it, so that they and a
// cancellation exclude each other without waiting: the one that comes second answers at once.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/commands/publish_body.hpp"
#include "instance/modpack_publish/service_client.hpp"
#include "instance/modpack_update/changes/publish_defaults.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_publish::commands {

// "Cancellation processing has not finished; try again later."
inline constexpr std::string_view kClaimBusy = "取消处理尚未完成，请稍后再试";
// "The job is running; cancel it in the task list first."
inline constexpr std::string_view kDiscardRunning = "任务正在进行，请先在任务列表中取消";

// {"group", "jobId"}
struct PublishJobStarted {
  std::string group;
  std::string job_id;
  friend bool operator==(const PublishJobStarted&, const PublishJobStarted&) = default;
};
OLVEX_RECORD_DECLARE(PublishJobStarted)

// A slug the publish accepts: not empty, ASCII letters, digits, "-" and "_" only.
bool is_publish_project_slug(std::string_view slug) noexcept;

// The role, then exactly one of project and new project (MODPACK_UPDATE_UNSUPPORTED), the
// preparation under a new job id in the records folder (the input's own two are not read), the
// runner. After the preparation began, a failure leaves no job files, except the record of a
// registration the service may have taken without anyone learning its id (listed as such), and
// a runner that refuses has the version withdrawn.
boost::asio::awaitable<utils::Result<PublishJobStarted, utils::OlvexError>> publish_campus_modpack(
    shell::AppHandle app, PublisherAccess access, PublishBodyInput input);

// The role, the claim, the record, the runner; the claim released however it ends.
boost::asio::awaitable<utils::Result<PublishJobStarted, utils::OlvexError>> resume_campus_modpack_publish(
    shell::AppHandle app, PublisherAccess access, std::string job_id);

// The role, the claim, a running job refused, the record, the version withdrawn: gone from the
// service, the job's files go too; kept by the platform, the record becomes a processing job
// the runner carries on; anything else leaves the record as it was.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> discard_campus_modpack_publish(
    shell::AppHandle app, PublisherAccess access, std::string job_id);

// Every recorded job in phase "processing" started again, each with a new transfer client;
// jobs uploading or failed wait for the user, and a job a stopped launcher left registering
// keeps only its record. Runs after the first instance refresh.
boost::asio::awaitable<void> publish_recovery_task(shell::AppHandle app, PublisherAccess access);

void register_publish_job_commands(shell::CommandRegistry& commands, PublisherAccess access);

}  // namespace olvex::instance::modpack_publish::commands
