#pragma once
// write_file_atomically (utils/atomic_file.hpp) for bytes that arrive in pieces, such as an
// archive entry copied out as a stream: the same temporary file beside the target, sync and
// rename, so a reader sees the old file or the whole new one.

#include <filesystem>
#include <functional>
#include <string_view>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

// Gives the next piece, an empty view at the end, or an error, which abandons the new file. A
// piece stays valid until the next call.
using ChunkSource = std::function<Result<std::string_view, IoError>()>;

Result<void, IoError> write_file_atomically_streamed(const std::filesystem::path& path, const ChunkSource& next,
                                                     FileOps& ops = system_file_ops());

}  // namespace olvex::utils
