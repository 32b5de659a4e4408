#pragma once
// Making everything written on one file system durable at once (syncfs), as an optional
// operation of a FileOps: a job that wrote thousands of files flushes them with one call
// instead of one flush each. A FileOps that models what reaches the disk (a test's power-cut
// model, a hook that fails the N-th step) takes part by also deriving from FileSystemSync; any
// other FileOps gets the system's call.

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

class FileSystemSync {
 public:
  // Makes every file, byte and entry on the file system that holds `fd` durable.
  virtual Result<void, IoError> sync_file_system(int fd) = 0;

 protected:
  ~FileSystemSync() = default;
};

// Through `ops` when it derives from FileSystemSync, else syncfs(2).
Result<void, IoError> sync_file_system(FileOps& ops, int fd);

}  // namespace olvex::utils
