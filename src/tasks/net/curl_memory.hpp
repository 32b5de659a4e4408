#pragma once
// curl's memory. curl allocates a receive buffer of the buffer size it was given, and one byte,
// at the start of every transfer and frees it at the end. With thousands of small downloads and
// tens at once, those 64 KiB blocks came and went on every worker thread's allocator arena,
// between the small blocks the transfers keep, and each arena grew by several megabytes of
// holes that no later block fitted. The blocks of that one size come from a reserve of their
// own instead: one mapping, handed out last-freed first, so the blocks in use are the ones
// whose pages are already there, and a block holds pages only as far as a read has filled it.
// Everything else curl allocates goes to the process's allocator as before.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace olvex::tasks::net::detail {

class BlockReserve {
 public:
  // `count` blocks of `block_bytes` in one mapping made now; without the mapping (or for a
  // count or size of 0) every request goes to the process's allocator.
  BlockReserve(std::size_t block_bytes, std::size_t count);
  ~BlockReserve();
  BlockReserve(const BlockReserve&) = delete;
  BlockReserve& operator=(const BlockReserve&) = delete;

  // A block of the reserve for a request of exactly the block size while one is free;
  // malloc's answer otherwise.
  void* allocate(std::size_t bytes) noexcept;
  // Takes back a block of the reserve, or frees what malloc gave.
  void release(void* block) noexcept;
  // realloc's contract: a block of the reserve that must grow moves to malloc, its contents
  // kept, and goes back to the reserve.
  void* reallocate(void* block, std::size_t bytes) noexcept;
  bool owns(const void* block) const noexcept;
  // How many blocks of the reserve are handed out now.
  std::size_t in_use() const;

 private:
  std::size_t block_bytes_;
  // The distance between blocks: the block size in whole pages.
  std::size_t stride_ = 0;
  std::size_t count_ = 0;
  char* base_ = nullptr;
  mutable std::mutex mutex_;
  // The free blocks; the last one freed is handed out first.
  std::vector<std::uint32_t> free_;
};

// Initialises libcurl once for the process, its receive buffers (the `receive_buffer` bytes the
// transfers ask for, and the byte curl adds) coming from a reserve for `at_once` of them. When
// libcurl was initialised before, it keeps the memory functions it had.
void init_curl_memory(std::size_t receive_buffer, std::size_t at_once);

}  // namespace olvex::tasks::net::detail
