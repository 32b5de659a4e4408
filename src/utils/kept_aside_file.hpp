#pragma once
// What a start-up load does with a file of the user's that it cannot use: read it without
// ever blocking, and set it aside under a name of its own so that the defaults saved in its
// place do not destroy it.
//
//   auto text = read_regular_text_file(path);         // a FIFO or a device fails at once
//   if (!text || !decodes(*text)) auto kept = keep_aside(path, now_unix_seconds, ops);

#include <cstdint>
#include <filesystem>
#include <string>

#include "utils/file_kind.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

// The whole file, which must be a regular file (links to one are followed) and valid UTF-8.
// Anything else stands there (a FIFO, a socket, a device, a folder) fails with InvalidInput
// "not a regular file" without being read, so a reader never waits on it.
Result<std::string, IoError> read_regular_text_file(const std::filesystem::path& path);

// Renames the file aside as "<name>.corrupt-<unix seconds>", or "<name>.corrupt-<unix
// seconds>-<n>" with the first free n from 1 when that name is taken, so an earlier backup is
// never replaced. A regular file that cannot be renamed is copied there instead. Answers the
// backup's path, or the error when the file could be neither renamed nor copied.
Result<std::filesystem::path, IoError> keep_aside(const std::filesystem::path& path, std::int64_t now_unix_seconds,
                                                  FileOps& ops = system_file_ops());

}  // namespace olvex::utils
