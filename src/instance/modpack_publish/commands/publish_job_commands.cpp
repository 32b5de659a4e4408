/*
 * Starts, resumes, discards and recovers publish jobs. A job lives as a record in the records
 * folder, whose phase decides what may be done with it, and a claim on its id keeps two commands
 * from deciding about it at once. A new publish prepares its record through modpack_publish_body;
 * resume, discard and recovery load theirs from disk; start_job then hands the record to the
 * runner. The commands check the publisher role before they touch a claim, a record or the
 * service. Disk work is awaited on the blocking pool.
 */
#include "instance/modpack_publish/commands/publish_job_commands.hpp"

#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_publish/cancel/publish_cancel.hpp"
#include "instance/modpack_publish/job/publish_runner.hpp"
#include "instance/modpack_publish/record/job_files_on_pool.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "instance/modpack_publish/record/job_sets.hpp"
#include "instance/modpack_publish/role_check.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"
#include "utils/codec/record.hpp"
#include "utils/uuid.hpp"

namespace olvex::instance::modpack_update {
// These let the publish command take the two types as arguments. RemoteRule is registered under a
// name different from its C++ one, "CampusRule".
OLVEX_COMMAND_ARG_TYPE(PublishFile, "PublishFile")
OLVEX_COMMAND_ARG_TYPE(RemoteRule, "CampusRule")
}  // namespace olvex::instance::modpack_update

namespace olvex::instance::modpack_publish::commands {

OLVEX_COMMAND_ARG_TYPE(NewProject, "NewProject")

namespace fs = std::filesystem;
using utils::OlvexError;
using Kind = cancel::CancelOutcome::Kind;

OLVEX_RECORD_DEFINE(PublishJobStarted, "PublishJobStarted", Lenient,
                    field("group", &PublishJobStarted::group, Required),
                    field("jobId", &PublishJobStarted::job_id, Required));

namespace {

template <class T>
using Answer = utils::Result<T, OlvexError>;

// Folder and id are taken by value and moved into the closure, so the pool thread reads nothing
// that belongs to the caller.
boost::asio::awaitable<Answer<record::JobRecord>> load_record(fs::path dir, std::string job_id) {
  auto load = [dir = std::move(dir), id = std::move(job_id)] { return record::load_publish_record(dir, id); };
  co_return co_await runtime::run_blocking(std::move(load));
}

// The job handed to the runner with a new transfer client.
Answer<std::string> start_job(const shell::AppHandle& app, const PublisherAccess& access, record::JobRecord job,
                              std::optional<std::uint64_t> concurrency,
                              std::optional<job::PendingPack> pending_pack = std::nullopt) {
  // The client comes first, so a failure to make one returns before the runner has seen the job.
  // Resume, discard and recovery pass no concurrency and no pending pack; only a fresh publish has
  // them from its preparation. The string returned on success is the group that PublishJobStarted
  // reports.
  auto client = job::publish_transfer_client(app);
  if (!client) return utils::fail(std::move(client).error());
  auto started = job::run_publish_job(job::PublishJobArgs{.upload_concurrency = concurrency,
                                                          .app = app,
                                                          .access = access,
                                                          .record = std::move(job),
                                                          .client = std::move(client).value(),
                                                          .pending_pack = std::move(pending_pack)});
  if (!started) return utils::fail(OlvexError(std::move(started).error()));
  return std::move(started).value();
}

// The road of the commands' own requests to the channel service.
Answer<job::ChannelRoad> command_road(const shell::AppHandle& app, const PublisherAccess& access) {
  auto client = modpack_update::sources::campus_http_client(app);
  if (!client) return utils::fail(std::move(client).error());
  return job::ChannelRoad{app, access, std::move(client).value()};
}

// A job left registering by a launcher that stopped while the service answered keeps only its
// record. The claim is looked at before the record: a publish command lets its claim go only
// once the record it registered is saved in its next phase.
boost::asio::awaitable<void> trim_stopped_registration(fs::path dir, std::string job_id) {
  // The record is loaded again because the caller's copy comes from a list read earlier, and a
  // publish may have saved its next phase since. The claim is only tested, not taken. If the
  // record cannot be loaded, or is no longer registering, nothing is removed.
  auto trim = [dir = std::move(dir), id = std::move(job_id)] {
    if (!record::is_publish_job_claimed(id)) {
      auto now = record::load_publish_record(dir, id);
      if (now && now->phase == record::JobPhase::Registering) record::remove_publish_job_files_but_record(dir, id);
    }
    return utils::Result<void, OlvexError>(utils::ok);
  };
  (void)co_await runtime::run_blocking(std::move(trim));
}

}  // namespace

// "my-pack_2" passes; "my pack", "a/b" and the empty string do not. The ranges are ASCII, so the
// locale has no influence.
bool is_publish_project_slug(std::string_view slug) noexcept {
  if (slug.empty()) return false;
  for (const char c : slug) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

boost::asio::awaitable<Answer<PublishJobStarted>> publish_campus_modpack(shell::AppHandle app, PublisherAccess access,
                                                                         PublishBodyInput input) {
  if (auto role = check_publisher_role(app, access); !role) co_return utils::fail(std::move(role).error());
  // Equal has_value() results mean both or neither were given: true == true and false == false are
  // refused, true against false goes on. A new project has no slug to test, so the second
  // condition applies to an existing one alone.
  if (input.project.has_value() == input.new_project.has_value() ||
      (input.project && !is_publish_project_slug(*input.project))) {
    co_return utils::fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  }
  auto dir = record::publish_records_dir(app);
  if (!dir) co_return utils::fail(std::move(dir).error());
  // A new UUID names the job, its claim, its record and its files, so whatever id the input
  // carried cannot point at another job.
  const std::string job_id = utils::Uuid::v4().hyphenated();

  input.job_id = job_id;
  input.records_dir = *dir;
  // Claimed while it is prepared, so the job list leaves its record out while it registers. Let
  // go before the runner starts: a card cancelled at once must find the id free.
  std::optional<cancel::PublishJobClaim> claim = cancel::PublishJobClaim::take(job_id);
  auto prepared = co_await modpack_publish_body(app, access, std::move(input));
  if (!prepared) {
    // A registration that may stand at the service keeps its record: the job list tells the user
    // to look there, and the discard removes it. The pack and the work folder serve no run.
    if (prepared.error().registration_unconfirmed) {
      co_await record::remove_publish_job_files_but_record_on_pool(*dir, job_id);
    } else {
      co_await record::remove_publish_job_files_on_pool(*dir, job_id);
    }
    co_return utils::fail(OlvexError(std::move(prepared).error()));
  }
  claim.reset();
  // Read before the record is moved into start_job; the withdrawal below needs the id after the
  // record is gone.
  const std::int64_t version_id = prepared->record.version_id;
  auto started =
      start_job(app, access, std::move(prepared->record), prepared->upload_concurrency, std::move(prepared->pending_pack));
  if (!started) {
    // The version would wait at the service for a job that never comes.
    if (auto road = command_road(app, access); road && access.send) co_await withdraw_version(app, access, road->client, version_id);
    co_await record::remove_publish_job_files_on_pool(*dir, job_id);
    co_return utils::fail(std::move(started).error());
  }
  co_return PublishJobStarted{std::move(started).value(), job_id};
}

boost::asio::awaitable<Answer<PublishJobStarted>> resume_campus_modpack_publish(shell::AppHandle app,
                                                                                PublisherAccess access,
                                                                                std::string job_id) {
  if (auto role = check_publisher_role(app, access); !role) co_return utils::fail(std::move(role).error());
  // take gives nothing when the job is already claimed. The claim is a local of the coroutine, so
  // each return below releases it, including those for errors.
  std::optional<cancel::PublishJobClaim> claim = cancel::PublishJobClaim::take(job_id);
  if (!claim) co_return utils::fail(OlvexError(kClaimBusy));
  auto dir = record::publish_records_dir(app);
  if (!dir) co_return utils::fail(std::move(dir).error());
  auto job = co_await load_record(*dir, job_id);
  if (!job) co_return utils::fail(std::move(job).error());
  // No version id to go on from; the list told the user why.
  if (job->phase == record::JobPhase::Registering) co_return utils::fail(OlvexError(record::kRegistrationUnconfirmed));
  // The saved record alone carries the job on; a failure to start leaves it on disk, so the user
  // can resume again.
  auto started = start_job(app, access, std::move(job).value(), std::nullopt);
  if (!started) co_return utils::fail(std::move(started).error());
  co_return PublishJobStarted{std::move(started).value(), job_id};
}

boost::asio::awaitable<Answer<void>> discard_campus_modpack_publish(shell::AppHandle app, PublisherAccess access,
                                                                     std::string job_id) {
  if (auto role = check_publisher_role(app, access); !role) co_return utils::fail(std::move(role).error());
  // Taken before the running check and held to the end. A resume that comes in meanwhile gets
  // kClaimBusy and cannot start the job while its version is withdrawn and its files are removed.
  std::optional<cancel::PublishJobClaim> claim = cancel::PublishJobClaim::take(job_id);
  if (!claim) co_return utils::fail(OlvexError(kClaimBusy));
  if (record::is_publish_job_running(job_id)) co_return utils::fail(OlvexError(kDiscardRunning));
  auto dir = record::publish_records_dir(app);
  if (!dir) co_return utils::fail(std::move(dir).error());
  auto job = co_await load_record(*dir, job_id);
  if (!job) co_return utils::fail(std::move(job).error());
  // Whether the service took the registration is not known, and no id names what it took: no
  // request is sent on a guess. The list's text sends the user to the platform.
  if (job->phase == record::JobPhase::Registering) {
    co_await record::remove_publish_job_files_on_pool(*dir, job_id);
    co_return utils::ok;
  }

  // Built after the registering case, which needs no request. If no client can be made the discard
  // ends here with the record unchanged.
  auto road = command_road(app, access);
  if (!road) co_return utils::fail(std::move(road).error());
  const cancel::CancelOutcome outcome = co_await cancel::withdraw_publish_version(*road, job->version_id);
  switch (outcome.kind) {
    case Kind::Deleted:
    // A version the service does not know is as good as a deleted one: nothing is left there to
    // withdraw, so the local files go and the discard succeeds.
    case Kind::NotFound: co_await record::remove_publish_job_files_on_pool(*dir, job_id); co_return utils::ok;
    case Kind::Processing:
    case Kind::Published: {
      // The new phase is saved before the runner starts, and the runner gets the record as saved.
      // Should it refuse, the job stays in phase Processing on disk, and publish_recovery_task
      // tries it again at a later start. If the phase cannot be saved, no job is started and the
      // discard reports the error.
      auto kept = co_await record::mark_publish_job_processing_on_pool(*dir, job_id);
      if (!kept) co_return utils::fail(std::move(kept).error());
      // The runner follows the version the platform kept; whatever it answers, the discard is done.
      (void)start_job(app, access, std::move(kept).value(), std::nullopt);
      co_return utils::ok;
    }
    // The files are kept, because the version may still stand at the service and the record holds
    // the id a second discard needs.
    case Kind::Unknown: co_return utils::fail(OlvexError(cancel::kWithdrawalUnconfirmed));
    case Kind::Failed: break;
  }
  // Reached through Kind::Failed, the one case that leaves the switch without returning.
  co_return utils::fail(OlvexError(outcome.error));
}

// Nobody waits for an answer, so a failure ends the task or skips a job without a report. Stray
// files are removed before the records are listed, and the jobs are handled one after another.
boost::asio::awaitable<void> publish_recovery_task(shell::AppHandle app, PublisherAccess access) {
  auto dir = record::publish_records_dir(app);
  if (!dir) co_return;
  auto sweep = [dir = *dir] {
    record::remove_stray_publish_job_files(dir);
    return utils::Result<void, OlvexError>(utils::ok);
  };
  (void)co_await runtime::run_blocking(std::move(sweep));
  auto list = [dir = *dir] { return utils::Result<std::vector<record::JobRecord>, OlvexError>(record::list_publish_records(dir)); };
  auto records = co_await runtime::run_blocking(std::move(list));
  if (!records) co_return;
  // The loop takes a mutable reference because a processing record is moved into start_job. Its id
  // is read before that, and the record is not used afterwards. A registering job is trimmed and
  // then skipped by the phase test that follows; a job that fails to start does not stop the ones
  // after it.
  for (record::JobRecord& job : *records) {
    if (job.phase == record::JobPhase::Registering) co_await trim_stopped_registration(*dir, job.id);
    if (job.phase != record::JobPhase::Processing) continue;
    (void)start_job(app, access, std::move(job), std::nullopt);
  }
}

// The handlers are plain lambdas returning the command's awaitable. The commands take the app
// handle and access by value, so a running command depends neither on the lambda's capture nor on
// ctx.
void register_publish_job_commands(shell::CommandRegistry& commands, PublisherAccess access) {
  // job_id and records_dir are left empty on purpose: publish_campus_modpack fills both before the
  // preparation reads them.
  commands.add("publish_campus_modpack",
               [access](shell::CommandContext& ctx, std::string instance_id, std::optional<std::string> project,
                        std::optional<NewProject> new_project, std::string version_number, std::string changelog,
                        std::vector<modpack_update::PublishFile> files, std::vector<modpack_update::RemoteRule> rules) {
                 return publish_campus_modpack(
                     ctx.app, access,
                     PublishBodyInput{.instance_id = std::move(instance_id),
                                      .job_id = {},
                                      .records_dir = {},
                                      .project = std::move(project),
                                      .new_project = std::move(new_project),
                                      .version_number = std::move(version_number),
                                      .changelog = std::move(changelog),
                                      .files = std::move(files),
                                      .rules = std::move(rules)});
               });
  commands.add("resume_campus_modpack_publish", [access](shell::CommandContext& ctx, std::string job_id) {
    return resume_campus_modpack_publish(ctx.app, access, std::move(job_id));
  });
  commands.add("discard_campus_modpack_publish", [access](shell::CommandContext& ctx, std::string job_id) {
    return discard_campus_modpack_publish(ctx.app, access, std::move(job_id));
  });
}

}  // namespace olvex::instance::modpack_publish::commands
