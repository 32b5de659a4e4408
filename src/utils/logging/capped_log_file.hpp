#pragma once
// The log file of a run: appended to in whole pieces, and emptied and restarted under the same
// name when the next piece would push it past its cap, so it keeps only the newest lines.
// A log file is an append-only journal, not a record, so it is written in place rather than
// through a temporary file; what keeps it sound is that each piece goes out in one write.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::utils::logging {

inline constexpr std::uint64_t kMaxLogFileBytes = 40'000;

class CappedLogFile {
 public:
  // Opens `path` for appending, creating it when missing. Fails with the system's text.
  static Result<std::unique_ptr<CappedLogFile>, std::string> open(std::filesystem::path path,
                                                                   std::uint64_t cap_bytes);
  ~CappedLogFile();
  CappedLogFile(const CappedLogFile&) = delete;
  CappedLogFile& operator=(const CappedLogFile&) = delete;

  // Writes `piece` (a line with its line feed) whole. If the file is not empty and the piece
  // would take it past the cap, the file is deleted and re-created empty first; a piece longer
  // than the cap still goes whole into the empty file. Failures are swallowed: logging never
  // fails its caller. Safe to call from any thread; pieces never interleave.
  void append(std::string_view piece) noexcept;

  // Bytes the file holds, as far as this writer knows.
  std::uint64_t size() const noexcept;
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  CappedLogFile(std::filesystem::path path, std::uint64_t cap_bytes, int fd, std::uint64_t size);
  void restart() noexcept;

  const std::filesystem::path path_;
  const std::uint64_t cap_;
  mutable std::mutex mutex_;
  int fd_;
  std::uint64_t size_;
};

}  // namespace olvex::utils::logging
