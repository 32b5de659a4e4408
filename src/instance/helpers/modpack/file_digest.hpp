#pragma once
// A file's SHA-1 with the number of bytes it covers, read in one streaming pass through a
// buffer of 64 KiB. Blocking file work: callers run it on the blocking pool.

#include <filesystem>

#include "utils/io_error.hpp"
#include "utils/result.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::helpers::modpack {

inline constexpr std::size_t kFileDigestBuffer = 65536;

// 40 lower-case hex digits and the byte count, or the open or read error carrying a file
// fault for `path` (no root).
utils::Result<utils::Sha1Digest, utils::IoError> sha1_file_hex(const std::filesystem::path& path);

}  // namespace olvex::instance::helpers::modpack
