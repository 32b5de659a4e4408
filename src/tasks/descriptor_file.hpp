#pragma once
// The descriptor file of one progressive task: "task-{id}.json" in the download cache folder,
// holding the task's PDesc as compact JSON, readable and writable by the user only.
//
// It is a progress record whose loss costs nothing: it is rewritten at every change of its task
// (each second while a download runs), straight into the file, with no temporary file, no
// rename and no flush to disk. A reader can therefore meet a torn record after a crash in the
// middle of a save; the reload skips such a file and the download's partial file stays for the
// next attempt. While its task runs, the file stays open (DescriptorFile), so that a save is one
// write and one truncate, without a path lookup in the (busy, shared) cache folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "tasks/task_records.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

// "task-42.json".
std::string descriptor_file_name(std::uint32_t task_id);
// Whether the name is one that descriptor_file_name gives (used by the reload).
bool is_descriptor_file_name(std::string_view name) noexcept;
// Whether a file of this name in the descriptor folder could be taken for a descriptor, or for
// one being written: "task-<digits>.json" and the temporary forms that earlier versions used
// (".task-<digits>.json.<anything>").
bool looks_like_descriptor_file(std::string_view name) noexcept;

// One task's descriptor file, opened at its first save (or ahead of it, by open()) and kept
// open until close(). A copy starts closed and opens the file again at its own first save.
class DescriptorFile {
 public:
  DescriptorFile() noexcept = default;
  ~DescriptorFile() { close(); }
  DescriptorFile(const DescriptorFile&) noexcept {}
  DescriptorFile& operator=(const DescriptorFile& other) noexcept {
    if (this != &other) close();
    return *this;
  }
  DescriptorFile(DescriptorFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), length_(std::exchange(other.length_, 0)) {}
  DescriptorFile& operator=(DescriptorFile&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
      length_ = std::exchange(other.length_, 0);
    }
    return *this;
  }

  // Writes the whole record at the start of the file and, when it is shorter than what the file
  // held, cuts the file to its length. The file is created (0600) when missing, or made 0600
  // when found; a link in its place is refused, not followed. A file removed while it is open
  // (the download cache cleared under a running task) is not noticed: the task's record is
  // lost as the cache is, and the next task of that id makes a new file.
  utils::Result<void, utils::IoError> save(const PDesc& desc, const std::filesystem::path& path);
  // The same with the path as text, made a path only when the file has to be opened (and read
  // only then: a caller whose file is open may pass an empty one).
  utils::Result<void, utils::IoError> save(const PDesc& desc, const std::string& path);
  // Opens the file as the first save would (nothing is written), so that a save made later,
  // perhaps on another thread, finds it open. Does nothing when it is open.
  utils::Result<void, utils::IoError> open(const std::string& path);
  void close() noexcept;
  // Closes a file that was opened and never saved; when it is still empty it is removed from
  // `path`, so that a file made ahead of a save that never came leaves nothing behind.
  void discard_unsaved(const std::string& path) noexcept;
  bool is_open() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
  // How long the file is: a record at least this long covers it whole without a cut.
  std::uint64_t length_ = 0;
};

// One save with a file opened for it and closed afterwards.
utils::Result<void, utils::IoError> save_task_descriptor(const PDesc& desc, const std::filesystem::path& path);

// The record of a descriptor file, or the reason it cannot be read (the I/O error's or the
// reader's text).
utils::Result<PDesc, std::string> read_task_descriptor(const std::filesystem::path& path);

}  // namespace olvex::tasks
