#include "tasks/descriptor_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tasks/download/unsynced_files.hpp"
#include "tasks/folder_handles.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/path_text.hpp"

namespace olvex::tasks {
namespace {

constexpr mode_t kDescriptorMode = 0600;

bool all_digits(std::string_view digits) noexcept {
  if (digits.empty()) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

struct Opened {
  int fd;
  std::uint64_t length;
};

constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;

int open_by_path(const char* path) {
  int fd = -1;
  do {
    fd = ::open(path, kOpenFlags, kDescriptorMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_in_folder(const std::string& path) {
  const utils::FolderAndName split(path);
  const std::string_view folder = split.folder();
  if (folder.empty()) return open_by_path(path.c_str());
  // Thousands of descriptors of a group lie in the one cache folder: each is opened by its
  // name there instead of by the whole path.
  const auto dir = folder_handle(folder);
  if (!dir) return open_by_path(path.c_str());
  int fd = -1;
  do {
    fd = ::openat(dir->fd(), split.name(), kOpenFlags, kDescriptorMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == ENOENT || errno == ESTALE)) {
    // The folder went away under its handle: whatever stands at its path now decides.
    forget_folder_handle(folder, dir.get());
    fd = open_by_path(path.c_str());
  }
  return fd;
}

utils::Result<Opened, utils::IoError> open_descriptor(const std::string& path) {
  const int fd = open_in_folder(path);
  if (fd < 0) return utils::fail(utils::IoError::last_os_error());
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    auto error = utils::IoError::last_os_error();
    ::close(fd);
    return utils::fail(std::move(error));
  }
  // A file that was there already (put in place by someone else) is made the user's alone too.
  if ((info.st_mode & 07777) != kDescriptorMode) (void)::fchmod(fd, kDescriptorMode);
  return Opened{fd, static_cast<std::uint64_t>(info.st_size)};
}

utils::Result<void, utils::IoError> write_all_at_start(int fd, std::string_view bytes) {
  off_t offset = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::fail(utils::IoError::last_os_error());
    }
    if (n == 0) {
      return utils::fail(utils::IoError::custom(utils::IoErrorKind::WriteZero, std::string(utils::kWriteZeroMessage)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return utils::ok;
}

}  // namespace

std::string descriptor_file_name(std::uint32_t task_id) { return "task-" + std::to_string(task_id) + ".json"; }

bool is_descriptor_file_name(std::string_view name) noexcept {
  constexpr std::string_view prefix = "task-";
  constexpr std::string_view suffix = ".json";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits.front() == '0')) return false;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value <= 0xFFFFFFFFull;
}

bool looks_like_descriptor_file(std::string_view name) noexcept {
  constexpr std::string_view prefix = "task-";
  constexpr std::string_view suffix = ".json";
  if (name.starts_with('.')) {
    // ".task-7.json.<random>.tmp" and the like.
    name.remove_prefix(1);
    const std::size_t end = name.find(suffix);
    if (!name.starts_with(prefix) || end == std::string_view::npos) return false;
    const std::string_view rest = name.substr(end + suffix.size());
    return all_digits(name.substr(prefix.size(), end - prefix.size())) && (rest.empty() || rest.starts_with('.'));
  }
  if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size()) return false;
  return all_digits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

utils::Result<void, utils::IoError> DescriptorFile::save(const PDesc& desc, const std::filesystem::path& path) {
  return save(desc, path.native());
}

utils::Result<void, utils::IoError> DescriptorFile::save(const PDesc& desc, const std::string& path) {
  auto encoded = codec::encode_compact(desc);
  if (!encoded) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidData, encoded.error().to_string()));
  }
  if (auto opened = open(path); !opened) return opened;
  const std::string_view text = *encoded;
  // Written first and cut afterwards, so the file is never empty between the two; a record no
  // shorter than the file covers it whole and needs no cut.
  auto written = write_all_at_start(fd_, text);
  if (text.size() > length_) length_ = text.size();
  if (!written) return written;
  if (text.size() < length_) {
    if (::ftruncate(fd_, static_cast<off_t>(text.size())) != 0) return utils::fail(utils::IoError::last_os_error());
    length_ = text.size();
  }
  return utils::ok;
}

utils::Result<void, utils::IoError> DescriptorFile::open(const std::string& path) {
  if (fd_ >= 0) return utils::ok;
  auto opened = open_descriptor(path);
  if (!opened) return utils::fail(std::move(opened).error());
  fd_ = opened->fd;
  length_ = opened->length;
  return utils::ok;
}

void DescriptorFile::discard_unsaved(const std::string& path) noexcept {
  if (fd_ < 0) return;
  struct stat info {};
  // Every save leaves a record of a few hundred bytes: an empty file holds none.
  if (::fstat(fd_, &info) == 0 && info.st_size == 0 && !path.empty()) ::unlink(path.c_str());
  ::close(std::exchange(fd_, -1));
  length_ = 0;
}

void DescriptorFile::close() noexcept {
  // The record's bytes go on to the disk soon, written by the thread that writes finished
  // downloads early: a group's sync before Completed, which syncs the whole file system, then
  // finds them written instead of sending thousands of small files to the disk at once.
  if (fd_ >= 0) download::write_back_soon(std::exchange(fd_, -1));
}

utils::Result<void, utils::IoError> save_task_descriptor(const PDesc& desc, const std::filesystem::path& path) {
  DescriptorFile file;
  return file.save(desc, path);
}

utils::Result<PDesc, std::string> read_task_descriptor(const std::filesystem::path& path) {
  auto text = utils::read_text_file(path);
  if (!text) return utils::fail(text.error().to_string());
  PDesc desc;
  if (auto read = codec::decode_text(*text, desc); !read) return utils::fail(read.error().to_string());
  return desc;
}

}  // namespace olvex::tasks
