/*
 * Serves curl's allocations of one exact size from a reserved mapping cut into equal blocks, and
 * passes other sizes to the C heap. The callbacks given to curl share one reserve, and an address
 * check tells on release or resize which side a block came from. A mutex guards the free list; the
 * mapping's bounds stay fixed after construction, so that check needs no lock.
 */
#include "tasks/net/curl_memory.hpp"

#include <curl/curl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace olvex::tasks::net::detail {

BlockReserve::BlockReserve(std::size_t block_bytes, std::size_t count) : block_bytes_(block_bytes) {
  if (block_bytes == 0 || count == 0 || count > std::numeric_limits<std::uint32_t>::max()) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages so that no two blocks share one: with 4096-byte pages, a block of
  // 16385 bytes gets a stride of 20480.
  stride_ = (block_bytes + page - 1) / page * page;
  // Address space only: a page holds memory once something is written into it.
  void* mapping = ::mmap(nullptr, stride_ * count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
  if (mapping == MAP_FAILED) return;
  base_ = static_cast<char*>(mapping);
  count_ = count;
  // The list never holds more than `count` indices, so the push_back in the noexcept release()
  // never has to allocate.
  free_.reserve(count);
  // Block 0 on top: the first blocks handed out are the lowest ones.
  for (std::size_t i = count; i > 0; --i) free_.push_back(static_cast<std::uint32_t>(i - 1));
}

BlockReserve::~BlockReserve() {
  if (base_ != nullptr) ::munmap(base_, stride_ * count_);
}

bool BlockReserve::owns(const void* block) const noexcept {
  const auto* p = static_cast<const char*>(block);
  return base_ != nullptr && p >= base_ && p < base_ + stride_ * count_;
}

void* BlockReserve::allocate(std::size_t bytes) noexcept {
  if (bytes == block_bytes_ && base_ != nullptr) {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      const std::uint32_t index = free_.back();
      free_.pop_back();
      return base_ + stride_ * index;
    }
  }
  // Also reached when the reserve is used up or was never mapped, so running out of blocks is not
  // a failure.
  return std::malloc(bytes);
}

void BlockReserve::release(void* block) noexcept {
  if (!owns(block)) {
    std::free(block);
    return;
  }
  const auto index = static_cast<std::uint32_t>((static_cast<char*>(block) - base_) / stride_);
  std::lock_guard lock(mutex_);
  // Last in, first out: the next allocation gets this block, whose pages already hold memory.
  free_.push_back(index);
}

void* BlockReserve::reallocate(void* block, std::size_t bytes) noexcept {
  if (!owns(block)) return std::realloc(block, bytes);
  if (bytes <= block_bytes_ && bytes > 0) return block;
  // As with realloc, a failure here leaves the old block valid and still the caller's.
  void* moved = std::malloc(bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(bytes, block_bytes_));
  release(block);
  return moved;
}

std::size_t BlockReserve::in_use() const {
  std::lock_guard lock(mutex_);
  return count_ - free_.size();
}

namespace {

// Never destroyed: curl may free a block as late as the process's own exit.
BlockReserve* g_reserve = nullptr;

void* reserve_malloc(std::size_t bytes) { return g_reserve->allocate(bytes); }
void reserve_free(void* block) { g_reserve->release(block); }
void* reserve_realloc(void* block, std::size_t bytes) { return g_reserve->reallocate(block, bytes); }
// Strings and zeroed memory come straight from the heap; reserve_free finds them outside the
// mapping and hands them to std::free.
char* plain_strdup(const char* text) { return ::strdup(text); }
void* plain_calloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }

}  // namespace

void init_curl_memory(std::size_t receive_buffer, std::size_t at_once) {
  static std::once_flag once;
  std::call_once(once, [&] {
    // Must exist before the next call, since curl may allocate while it initialises. Sizes passed
    // by later callers are ignored.
    g_reserve = new BlockReserve(receive_buffer + 1, at_once);
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, &reserve_malloc, &reserve_free, &reserve_realloc, &plain_strdup,
                         &plain_calloc);
  });
}

}  // namespace olvex::tasks::net::detail
