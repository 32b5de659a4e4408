#pragma once
// Checks a file on disk against an expected SHA-1 (40 lower-case hex digits, compared exactly).
// Blocking file work: callers run it on the blocking pool.

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::tasks::net {

// Fails with "Failed to open file {path}: {error}", "Failed to copy data for SHA1 validation:
// {error}" or "SHA1 mismatch for {path}: expected {expected}, got {actual}".
utils::Result<void, std::string> validate_file_sha1(const std::filesystem::path& path, std::string_view expected);

// The SHA-1 of a file as 40 lower-case hex digits, or the same open and read failures.
utils::Result<std::string, std::string> file_sha1_hex(const std::filesystem::path& path);

}  // namespace olvex::tasks::net
