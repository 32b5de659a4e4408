#pragma once
// Open handles of the folders that downloads and task descriptors are written into. A group of
// thousands of small files creates, rewrites and renames its files in a few folders; opening a
// file by its name in an open folder looks up one name instead of walking the whole path again
// for every call.
//
// A handle stays valid while anyone holds it, however the table changes. A folder removed
// under its handle (the download cache cleared) answers ENOENT; callers then forget the handle
// and go by the path, which decides as it would have without the table.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace olvex::tasks {

class FolderHandle {
 public:
  explicit FolderHandle(int fd) noexcept : fd_(fd) {}
  ~FolderHandle();
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  int fd() const noexcept { return fd_; }

  // Lists the folder for partial files ("<name>.part"), once per handle (a caller that comes
  // while the listing runs waits for it). Called before the first fresh body lands in the
  // folder, so that the files landing after it (a staging folder's "<name>.<random>.part" among
  // them) are not taken for partial files left there.
  void list_partial_files() const;
  // Whether a partial file may stand in the folder: one stood there when it was listed (listed
  // now if it was not yet), or this process has made one there since.
  // A fresh body that takes its final name then need not ask the folder to remove a partial file
  // that is not there, which waits for the folder's lock as a link does.
  bool may_hold_partial_files() const;
  // Called before this process makes a partial file in the folder.
  void note_partial_file() const noexcept { partials_made_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  int fd_;
  mutable std::once_flag listed_;
  mutable bool listed_partial_ = true;
  mutable std::atomic<unsigned> partials_made_{0};
};

// The open folder at `folder` (an absolute or relative path), opened now when it is not held
// yet; null when it cannot be opened (missing, not a folder, no access).
std::shared_ptr<const FolderHandle> folder_handle(std::string_view folder);
// Drops the table's handle of `folder` when it is still `handle`.
void forget_folder_handle(std::string_view folder, const FolderHandle* handle);

}  // namespace olvex::tasks
