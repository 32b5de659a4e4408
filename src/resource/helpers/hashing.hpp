#pragma once
// The two digests by which the resource platforms know a file: Modrinth by its SHA-1, CurseForge
// by its fingerprint (32-bit MurmurHash2, seed 1, over the content with tab, line feed,
// carriage return and space left out). Both come from the content alone and read the file in
// 64 KiB pieces through one buffer per call, whatever the file's size.
//
// The plain functions block; the spawn_ forms run them on the blocking pool for callers on the
// runtime's workers.

#include <cstdint>
#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "utils/io_error.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers {

inline constexpr std::size_t kHashChunkSize = 64 * 1024;

// 40 lower-case hex digits; the system's error when the file cannot be opened or read, and
// "not a regular file" for a FIFO, a socket or a device, which are never read.
utils::Result<std::string, utils::IoError> file_sha1_hex(const std::filesystem::path& path);

// Reads the file twice (the retained-byte count seeds the hash); the system's error when it
// cannot be opened, read or rewound.
utils::Result<std::uint32_t, utils::IoError> curseforge_file_fingerprint(const std::filesystem::path& path);

// On the blocking pool; a job the pool could not run gives "background task failed".
boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> spawn_file_sha1_hex(std::filesystem::path path);
boost::asio::awaitable<utils::Result<std::uint32_t, utils::OlvexError>> spawn_curseforge_file_fingerprint(
    std::filesystem::path path);

}  // namespace olvex::resource::helpers
