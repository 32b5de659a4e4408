/*
 * Turns the transmission settings into the limits that downloads run under: a number of permits
 * and an optional byte rate. The constructor reads the settings once and builds the semaphore and
 * the speed limiter from them. The monitor also reports whether a download is active and moves its
 * id counter past ids already in use.
 */
#include "tasks/task_monitor.hpp"

#include <algorithm>
#include <limits>
#include <shared_mutex>
#include <thread>

#include "utils/logging/logger.hpp"

namespace olvex::tasks {
namespace {

constexpr std::string_view kLogTarget = "app_lib::tasks::monitor";
constexpr std::size_t kFallbackConcurrency = 8;

}  // namespace

std::size_t task_concurrency(const TransmissionSettings& settings) {
  std::uint64_t count = settings.auto_concurrent ? std::thread::hardware_concurrency() : settings.concurrent_count;
  // hardware_concurrency() may return 0 when the count is unknown, and a configured count may be 0
  // too; both become 1.
  count = std::clamp<std::uint64_t>(count, 1, runtime::Semaphore::max_permits);
  return static_cast<std::size_t>(count);
}

std::size_t task_concurrency_from_config(TaskHost& host) {
  auto settings = host.settings();
  // Differs from the constructor, which falls back to default TransmissionSettings when the
  // settings cannot be read.
  if (!settings) return kFallbackConcurrency;
  return task_concurrency(settings->transmission);
}

std::optional<std::uint64_t> speed_limit_bytes_per_second(const TransmissionSettings& settings) {
  // A limit of 0 means no limit, even when limiting is enabled.
  if (!settings.enable_speed_limit || settings.speed_limit_value == 0) return std::nullopt;
  constexpr std::uint64_t kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Compared by division because the product could wrap around. A setting of 1024 KiB gives
  // 1048576 bytes; anything too large is capped at the int64 maximum.
  if (settings.speed_limit_value > kLargest / 1024) return kLargest;
  return settings.speed_limit_value * 1024;
}

TaskMonitor::TaskMonitor(std::shared_ptr<TaskHost> host, std::shared_ptr<DownloadRunner> runner,
                         runtime::Runtime& runtime)
    : host_(std::move(host)), runner_(std::move(runner)), runtime_(&runtime) {
  TransmissionSettings transmission;
  if (auto settings = host_->settings()) {
    transmission = settings->transmission;
  } else {
    OLVEX_LOG_WARN(kLogTarget, "Download settings unreadable, using the defaults: {}", settings.error());
  }
  download_semaphore = runtime::Semaphore::create(task_concurrency(transmission)).value();
  if (auto rate = speed_limit_bytes_per_second(transmission)) {
    speed_limiter.emplace(*rate, host_->clock(), host_->sleeper());
  }
}

bool TaskMonitor::has_active_download_tasks() {
  std::shared_lock lock(tasks.mutex);
  for (const auto& [id, cell] : tasks.tasks) {
    // Kind and status are tested within one read, so both describe the same moment.
    const bool active = cell->read([](const PTaskHandle& handle) {
      return handle.desc.payload.is_download() && is_active(handle.desc.status);
    });
    if (active) return true;
  }
  return false;
}

void TaskMonitor::reserve_task_ids_through(std::uint32_t id) noexcept {
  // id + 1 would wrap to 0 here, so the counter is left alone.
  if (id == std::numeric_limits<std::uint32_t>::max()) return;
  std::uint32_t current = next_id_.load(std::memory_order_relaxed);
  // Only ever raises the counter: with id 9, a next id of 5 becomes 10 and one of 12 stays. A
  // failed exchange reloads current, so the test is repeated against the newest value.
  while (current <= id && !next_id_.compare_exchange_weak(current, id + 1, std::memory_order_relaxed)) {
  }
}

}  // namespace olvex::tasks
