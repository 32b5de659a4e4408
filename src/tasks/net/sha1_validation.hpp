#pragma once
// Checks a file on disk against an expected SHA-1 (40 lower-case hex digits, compared exactly).
// Blocking file work: callers run it on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "utils/chunked_file.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks::net {

// Fails with "Failed to open file {path}: {error}", "Failed to copy data for SHA1 validation:
// {error}" or "SHA1 mismatch for {path}: expected {expected}, got {actual}".
utils::Result<void, std::string> validate_file_sha1(const std::filesystem::path& path, std::string_view expected);

// The SHA-1 of a file as 40 lower-case hex digits, or the same open and read failures.
utils::Result<std::string, std::string> file_sha1_hex(const std::filesystem::path& path);

// The SHA-1 of the rest of an open file, read through `buffer`, as 40 lower-case hex digits;
// the system's error when a read fails. The loop every file digest shares.
utils::Result<std::string, utils::IoError> sha1_hex_of(utils::ChunkedFile& file, std::span<unsigned char> buffer);

// The same digest with the number of bytes it covers, from the same pass.
struct Sha1Digest {
  std::string hex;
  std::uint64_t size = 0;
};
utils::Result<Sha1Digest, utils::IoError> sha1_digest_of(utils::ChunkedFile& file, std::span<unsigned char> buffer);

}  // namespace olvex::tasks::net
