#pragma once
// Sending a large file's bytes on to the disk while it is still being written, so that the sync
// at its end finds the file written instead of writing all of it then. Each window of
// kWriteBackWindow is started once it is written, and the writer then waits for the window
// kWriteBackLag behind to be on the disk: the disk is kept busy from the first windows on, at the
// pace it can take, and no more than about the lag is ever left for the end. (Windows of 32 MiB
// started without a wait left the kernel to write most of the file in bursts, and the last sync
// up to the whole of a window and more.) Linux's sync_file_range; blocking.

#include <sys/types.h>

#include <cstdint>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

inline constexpr std::uint64_t kWriteBackWindow = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kWriteBackLag = std::uint64_t{32} << 20;

// The call that starts a range's write to disk or waits for it, in sync_file_range's form.
using WriteBackCall = int (*)(int fd, off_t offset, off_t bytes, unsigned int flags);

// Start the write of a range, and wait before and after for it to be on the disk.
unsigned write_back_start_flags() noexcept;
unsigned write_back_wait_flags() noexcept;

// One call over [from, to). A range whose write to disk failed has lost bytes: EIO and ENOSPC
// fail. A sync would not always tell: a file system's failure is told to the first sync there
// that asks for it after it happened, which may be another program's. A refusal that says
// nothing of the bytes (a file that is not a regular one, no memory for the request) leaves it
// to the sync.
Result<void, IoError> write_back(WriteBackCall call, int fd, std::uint64_t from, std::uint64_t to, unsigned flags);

// After `bytes` written at `offset`: starts the windows they completed and waits for the ones
// kWriteBackLag behind them.
Result<void, IoError> write_back_behind(WriteBackCall call, int fd, std::uint64_t offset, std::uint64_t bytes);

}  // namespace olvex::utils
