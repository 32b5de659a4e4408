/*
 * Keeps one process-wide map from instance directory key to job kind and hands out move-only
 * registrations whose release erases the entry. register_instance_job is the single place that
 * inserts: the exclusive form turns its outcome into a result at once, the waiting form repeats it
 * while the holder is pre-emptible. The map's lock is held only within a single call, so nothing
 * stays locked while a job runs or waits.
 */
#include "instance/modpack_update/workspace/instance_jobs.hpp"

#include <map>
#include <utility>

#include "instance/modpack_update/workspace/prepare_registry.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "runtime/poison_mutex.hpp"

namespace olvex::instance::modpack_update {
namespace {

using JobMap = runtime::PoisonMutex<std::map<InstanceDirKey, std::uint8_t>>;

JobMap& active_jobs() {
  // Never destroyed: a registration released while the process ends must still find its map.
  static JobMap& jobs = *new JobMap();
  return jobs;
}

}  // namespace

struct JobRegistryAccess {
  static InstanceJobRegistration make(InstanceDirKey key) { return InstanceJobRegistration(std::move(key)); }
};

// Clearing held_ in the source keeps its destructor from erasing the entry that the new handle now
// owns.
InstanceJobRegistration::InstanceJobRegistration(InstanceJobRegistration&& other) noexcept
    : directory_(std::move(other.directory_)), held_(std::exchange(other.held_, false)) {}

InstanceJobRegistration& InstanceJobRegistration::operator=(InstanceJobRegistration&& other) noexcept {
  if (this != &other) {
    // The entry held so far goes first; once directory_ is overwritten, this handle could no
    // longer erase it.
    unregister_instance_job();
    directory_ = std::move(other.directory_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void InstanceJobRegistration::unregister_instance_job() noexcept {
  if (!held_) return;
  held_ = false;
  if (auto jobs = active_jobs().lock()) (*jobs)->erase(directory_);
}

JobRegistrationOutcome register_instance_job(const std::filesystem::path& directory, InstanceJobKind kind) {
  auto jobs = active_jobs().lock();
  if (!jobs) return JobRegistryFailed{olvex_message(jobs.error())};
  InstanceDirKey key = instance_dir_key(directory);
  // The key is copied into the map, since the registration needs its own to erase the entry later.
  // When the directory is taken, the existing kind stays and is returned.
  auto [at, inserted] = (*jobs)->try_emplace(key, static_cast<std::uint8_t>(kind));
  if (!inserted) return JobOccupied{at->second};
  return JobRegistryAccess::make(std::move(key));
}

bool is_instance_job_registered(const std::filesystem::path& directory) {
  auto jobs = active_jobs().lock();
  return jobs && (*jobs)->contains(instance_dir_key(directory));
}

bool instance_job_maybe_registered(const std::filesystem::path& directory) {
  auto jobs = active_jobs().lock();
  return !jobs || (*jobs)->contains(instance_dir_key(directory));
}

utils::Result<InstanceJobRegistration, std::string> register_exclusive_instance_job(
    const std::filesystem::path& directory) {
  JobRegistrationOutcome outcome = register_instance_job(directory, InstanceJobKind::Exclusive);
  if (auto* registered = std::get_if<InstanceJobRegistration>(&outcome)) return std::move(*registered);
  if (auto* failed = std::get_if<JobRegistryFailed>(&outcome)) return utils::fail(std::move(failed->message));
  return utils::fail(std::string(kModpackUpdateBusy));
}

boost::asio::awaitable<utils::Result<InstanceJobRegistration, std::string>> acquire_instance_job(
    std::filesystem::path directory, InstanceJobKind kind, std::optional<std::string> prepare_key,
    runtime::Sleeper& sleeper) {
  // 500 attempts have 499 pauses between them, so a preparation that does not stop is given up
  // after about 5 seconds.
  for (int attempt = 1; attempt <= kAcquireJobAttempts; ++attempt) {
    JobRegistrationOutcome outcome = register_instance_job(directory, kind);
    if (auto* registered = std::get_if<InstanceJobRegistration>(&outcome)) co_return std::move(*registered);
    if (auto* failed = std::get_if<JobRegistryFailed>(&outcome)) co_return utils::fail(std::move(failed->message));
    // Exclusive is 0 and Prepare is 1: meeting an exclusive job ends the loop without a pause,
    // whatever kind was asked for.
    if ((std::get<JobOccupied>(outcome).kind & 1u) == 0) break;
    if (prepare_key) cancel_prepare(*prepare_key);
    if (attempt < kAcquireJobAttempts) co_await sleeper.sleep(kAcquireJobPause);
  }
  co_return utils::fail(std::string(kModpackUpdateBusy));
}

}  // namespace olvex::instance::modpack_update
