#pragma once
// Files that a page, a record or an archive names. Whatever stands at such a path is opened
// without waiting (a FIFO without a writer, a device) and refused unless it is a regular file,
// so that no command hangs on it or reads a device without end; where the content has a known
// size (a skin is kilobytes), the read is bounded too.
//
//   auto bytes = read_regular_file(path, kSkinFileLimit);   // /dev/zero fails at once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

inline constexpr std::string_view kNotRegularFileMessage = "not a regular file";

// The file open for reading (closed on exec), links followed; the caller closes it. A folder
// fails as the system reports one (IsADirectory, "Is a directory (os error 21)"), anything
// else that is no regular file (a FIFO, a socket, a device) with InvalidInput "not a regular
// file"; neither is read. A path that cannot be opened gives the system's error.
Result<int, IoError> open_regular_file(const std::filesystem::path& path);

// The whole regular file (open_regular_file's refusals), which may hold at most `limit` bytes:
// a larger one fails with FileTooLarge "file is larger than <limit> bytes", without reading
// more than that.
Result<std::string, IoError> read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

// Reads `fd` to its end, or until more than `max_bytes` have come, and closes it; the one read
// loop of the file helpers (read_to_end is this without a bound).
Result<std::string, IoError> read_up_to(int fd, std::uint64_t max_bytes);

}  // namespace olvex::utils
