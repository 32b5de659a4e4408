/*
 * Turns JSON and blocking-pool failures into I/O errors and deals with the old file before a save
 * replaces it. save_json_bytes calls set_unreadable_aside after making the folders and before the
 * atomic write: true ends the save early, false lets the write go on, and an error stops it with
 * the old file in place.
 */
#include "storage/json_storage.hpp"

#include <chrono>
#include <system_error>

#include "utils/blank_text.hpp"
#include "utils/task_errors.hpp"

namespace olvex::storage {

utils::IoError json_error_to_io(const json::JsonError& error) {
  using utils::IoErrorKind;
  IoErrorKind kind = IoErrorKind::InvalidData;
  switch (error.category) {
    case json::JsonErrorCategory::Eof:
      kind = IoErrorKind::UnexpectedEof;
      break;
    case json::JsonErrorCategory::Io:
      kind = IoErrorKind::Other;
      break;
    case json::JsonErrorCategory::Syntax:
    case json::JsonErrorCategory::Data:
      kind = IoErrorKind::InvalidData;
      break;
  }
  return utils::IoError::custom(kind, error.to_string());
}

namespace {

namespace fs = std::filesystem;

std::string now_millis_text() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Copies `bytes` aside beside `file`, unless an earlier copy holds them already.
utils::Result<void, utils::IoError> keep_aside(const fs::path& file, std::string_view bytes, const std::string& prefix,
                                               utils::FileOps& ops) {
  const fs::path folder = file.parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    std::error_code size_ec;
    // Sizes are compared first, so that only files of equal length are read: for a 120-byte old
    // file, a 300-byte copy is passed over unopened.
    if (fs::file_size(it->path(), size_ec) != bytes.size() || size_ec) continue;
    if (auto earlier = utils::read_file(it->path()); earlier && *earlier == bytes) return utils::ok;
  }
  fs::path aside = folder / (prefix + now_millis_text());
  // symlink_status does not follow links, so a dangling link also counts as taken. The time is
  // read again on each try: "old-5000" may be followed by "old-5001-1".
  for (int n = 1; fs::exists(fs::symlink_status(aside, ec)); ++n) {
    aside = folder / (prefix + now_millis_text() + "-" + std::to_string(n));
  }
  return utils::write_file_atomically(aside, bytes, ops);
}

}  // namespace

utils::Result<bool, utils::IoError> set_unreadable_aside(const fs::path& path, std::string_view bytes,
                                                         const SaveOptions& options, utils::FileOps& ops) {
  // Holds the result read here for as long as `existing` refers to it; with old_file set it stays
  // empty and the disk is not read.
  std::optional<utils::Result<std::string, utils::IoError>> read;
  const utils::Result<std::string, utils::IoError>& existing =
      options.old_file != nullptr ? *options.old_file : read.emplace(utils::read_file(path));
  if (!existing) {
    // What cannot be read cannot be kept aside: leave it for the user rather than replace it.
    if (existing.error().kind() != utils::IoErrorKind::NotFound) return utils::fail(existing.error());
    return false;
  }
  if (options.skip_unchanged && *existing == bytes) return true;
  const bool blank = utils::blank(*existing, " \t\r\n");  // JSON white space
  const KeepAside& aside = *options.keep_unreadable_aside;
  // `reads` must be set whenever the old file is not blank. A failed copy is returned as an error,
  // so the caller never reaches the write that would replace those bytes.
  if (!blank && !aside.reads(*existing)) {
    if (auto kept = keep_aside(path, *existing, aside.prefix, ops); !kept) {
      return utils::fail(std::move(kept).error());
    }
  }
  return false;
}

utils::IoError blocking_failure_to_io(const runtime::BlockingError&) {
  return utils::IoError::custom(utils::IoErrorKind::Other,
                                std::string(utils::kBackgroundTaskFailedMessage));
}

}  // namespace olvex::storage
