/*
 * Arithmetic that splits a pack into upload parts, plus the shared byte counter that concurrent
 * part uploads adjust.
 */
#include "instance/modpack_publish/job/upload_job.hpp"

#include <algorithm>

namespace olvex::instance::modpack_publish::job {

bool upload_layout_fits(const record::RecordedUpload& upload, std::uint64_t size) noexcept {
  if (upload.part_count < 1 || upload.part_size < 1) return false;
  // 128 bits hold the product of a 64-bit size and a 32-bit count.
  const unsigned __int128 part_size = upload.part_size;
  // The check above keeps part_count − 1 from wrapping. Three parts of 8 bytes fit a size of 17 to
  // 24: at 16 the last part would be empty.
  const unsigned __int128 before_last = part_size * (upload.part_count - 1u);
  const unsigned __int128 all = part_size * upload.part_count;
  return before_last < size && size <= all;
}

std::uint64_t part_offset(const record::RecordedUpload& upload, std::uint32_t part) noexcept {
  return upload.part_size * (part - 1u);
}

std::uint64_t part_length(const record::RecordedUpload& upload, std::uint64_t size, std::uint32_t part) noexcept {
  if (part < upload.part_count) return upload.part_size;
  // A 20-byte pack in three parts of 8 leaves 4 here.
  return size - upload.part_size * (upload.part_count - 1u);
}

void UploadProgress::take_back(std::uint64_t bytes) noexcept {
  // A failed exchange reloads seen, so the floor at 0 is worked out again from the current count.
  std::uint64_t seen = done.load(std::memory_order_relaxed);
  while (!done.compare_exchange_weak(seen, seen > bytes ? seen - bytes : 0, std::memory_order_relaxed)) {
  }
}

std::uint64_t UploadProgress::current() const noexcept {
  return std::min(done.load(std::memory_order_relaxed), total.load(std::memory_order_relaxed));
}

}  // namespace olvex::instance::modpack_publish::job
