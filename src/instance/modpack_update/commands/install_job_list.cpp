/*
 * Reports the installs that left a record but have no job running, and fills or empties the campus
 * listing slot that the sources share. The job list is built anew from a scan of the instances on
 * each call, and nothing is written back to the records.
 */
#include "instance/modpack_update/commands/install_job_list.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/link/instance_rescan.hpp"
#include "instance/modpack_update/jobs/instance_label.hpp"
#include "instance/modpack_update/sources/campus_listing.hpp"
#include "instance/modpack_update/sources/campus_project.hpp"
#include "instance/modpack_update/sources/override_hashing.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "shell/command_registry.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::commands {

OLVEX_RECORD_DEFINE(InstallJobEntry, "InstallJobEntry", Lenient,
                    field("instanceId", &InstallJobEntry::instance_id, Required),
                    field("instanceName", &InstallJobEntry::instance_name, Required),
                    field("label", &InstallJobEntry::label, Required), field("phase", &InstallJobEntry::phase, Required),
                    field("error", &InstallJobEntry::error, Optional),
                    field("resumable", &InstallJobEntry::resumable, Required),
                    field("group", &InstallJobEntry::group, Optional),
                    field("progress", &InstallJobEntry::progress, Optional));

namespace {

std::optional<InstallJobEntry> job_entry(const Instance& instance) {
  std::optional<CampusInstallRecord> record = read_campus_install_record(instance.version_path);
  if (!record) return std::nullopt;
  // An instance whose job may still be running is left out. The reading of the phase below depends
  // on this: "installing" means an interrupted install only when no job holds the folder.
  if (instance_job_maybe_registered(instance.version_path)) return std::nullopt;
  InstallJobEntry entry;
  entry.instance_id = instance.id;
  // Taken from the scanned instance and not from the record, whose copy of the name dates from
  // when it was written.
  entry.instance_name = instance_label(instance);
  entry.label = std::move(record->label);
  // A record in the installing phase is shown as failed with the interruption message, and its own
  // error is ignored. Any other phase, such as waiting for the client, is passed on with the error
  // the record holds.
  if (record->phase == kPhaseInstalling) {
    // No job runs although the record says one does: the process ended under it.
    entry.phase = std::string(kPhaseFailed);
    entry.error = std::string(olvex_message(InstanceError::ModpackInstallInterrupted));
  } else {
    entry.phase = std::move(record->phase);
    entry.error = std::move(record->error);
  }
  entry.group = std::move(record->group);
  entry.progress = record->progress;
  return entry;
}

}  // namespace

std::vector<InstallJobEntry> list_campus_modpack_install_jobs(const shell::AppHandle& app) {
  std::vector<InstallJobEntry> entries;
  for (const auto& [id, instance] : scan_instances(app)) {
    if (std::optional<InstallJobEntry> entry = job_entry(instance)) entries.push_back(std::move(*entry));
  }
  return entries;
}

boost::asio::awaitable<void> prime_campus_listing_slot(shell::AppHandle app, const runtime::Clock& clock) {
  const runtime::TimePoint start = clock.now();
  auto listing = co_await sources::fetch_campus_listing(app);
  if (!listing) {
    OLVEX_LOG_WARN(sources::kSourcesLogTarget, "campus project listing failed, checking per project: {}",
                   listing.error().message);
    // Empties the slot so that a listing from an earlier fetch is not used in place of the one
    // that failed. The failure is only logged; the caller gets no error.
    sources::clear_campus_listing();
    co_return;
  }
  // Read after the fetch, so the listing is stamped with the time it arrived rather than the time
  // it was requested. The same reading gives the logged duration.
  const runtime::TimePoint now = clock.now();
  OLVEX_LOG_INFO(sources::kSourcesLogTarget, "campus project listing for the startup check: {} projects in {} ms",
                 listing->size(), std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
  // Moves the listing out, which is why its size is logged before. Readers share one constant
  // copy.
  sources::prime_campus_listing(std::make_shared<const std::vector<CampusProject>>(std::move(listing).value()), now);
}

void register_install_job_list_commands(shell::CommandRegistry& commands) {
  commands.add("list_campus_modpack_install_jobs",
               [](shell::CommandContext& ctx) { return list_campus_modpack_install_jobs(ctx.app); });
  // Answers only once the slot has been filled or cleared, and looks the same to the page in both
  // cases.
  commands.add("prime_campus_listing", [](shell::CommandContext& ctx) -> boost::asio::awaitable<void> {
    co_await prime_campus_listing_slot(ctx.app);
  });
  commands.add("clear_campus_listing", [] { sources::clear_campus_listing(); });
}

}  // namespace olvex::instance::modpack_update::commands
