#pragma once
// What the upload steps of a publish job work with beside its record: the part layout that the
// record's upload session implies for the pack, and the parts of the running job they touch
// (its channel road and transfer client, pack file, pack upload task, task card and clock),
// which the job runner fills from its task card.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "instance/modpack_publish/job/channel_requests.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "runtime/clock.hpp"
#include "tasks/net/client.hpp"
#include "tasks/streams/progress_handle.hpp"

namespace olvex::instance::modpack_publish::job {

// Whether the session's numbers can describe a pack of `size` bytes: at least one part of at
// least one byte, every part but the last full and the last not empty (part_size × (part_count
// − 1) < size ≤ part_size × part_count), worked out without overflow. Any other session cannot
// be uploaded to and counts as gone.
bool upload_layout_fits(const record::RecordedUpload& upload, std::uint64_t size) noexcept;

// Where part `part` (1 to part_count) starts in the pack, and its length: part_size, the last
// part what is left. Only for a layout that fits.
std::uint64_t part_offset(const record::RecordedUpload& upload, std::uint32_t part) noexcept;
std::uint64_t part_length(const record::RecordedUpload& upload, std::uint64_t size, std::uint32_t part) noexcept;

// Bytes counted as sent in one upload pass, shared by its part uploads: taking bytes back stops
// at 0, and the reported figure never exceeds the total.
struct UploadProgress {
  std::atomic<std::uint64_t> total{0};
  std::atomic<std::uint64_t> done{0};

  UploadProgress(std::uint64_t total_bytes, std::uint64_t done_bytes) : total(total_bytes), done(done_bytes) {}
  void add(std::uint64_t bytes) noexcept { done.fetch_add(bytes, std::memory_order_relaxed); }
  void take_back(std::uint64_t bytes) noexcept;
  std::uint64_t current() const noexcept;
};

struct UploadJob {
  // Its client is the job's transfer client, through which alone the object store is reached.
  ChannelRoad road;
  // The record's pack file, which the upload's faults name.
  std::filesystem::path pack_path;
  // Where the pack's bytes are read while it is still on its way to its name (the publish
  // command's copy in the job's work folder); empty: the pack file itself.
  std::filesystem::path read_from{};
  const std::filesystem::path& bytes_path() const noexcept { return read_from.empty() ? pack_path : read_from; }
  // The publish command's concurrency, used in place of the session's by the job run's first
  // pass only (the pass clears it).
  std::optional<std::uint64_t> starting_concurrency;
  // The card's pack upload task; its progress is the upload's.
  tasks::SharedTaskHandle upload_task;
  // Whether the job's task card is stopped right now (no new part starts meanwhile).
  std::function<bool()> group_stopped;
  const runtime::Clock* clock = &runtime::real_clock();
  runtime::Sleeper* sleeper = &runtime::real_sleeper();
  // The one-second progress tick; none: `sleeper`.
  runtime::Sleeper* tick_sleeper = nullptr;
};

}  // namespace olvex::instance::modpack_publish::job
