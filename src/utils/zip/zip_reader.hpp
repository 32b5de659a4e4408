#pragma once
// Reading single entries of a ZIP archive opened with libzip: an entry's name as text, whether
// it is a regular file, its recorded size, and its content read whole up to a cap or streamed to
// a sink. Archives come from outside, so nothing here trusts a recorded size: every read stops
// as soon as more bytes arrive than the caller allows.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::utils::zip {

// The archive at `path` opens as a file for reading: the system's text otherwise, a folder
// included (which open(2) would take), and "not a regular file" for a FIFO or a device, which
// is never opened.
Result<void, std::string> check_archive_file(const std::filesystem::path& path);

// The entry's name: its bytes when they are UTF-8, else read as code page 437.
Result<std::string, std::string> entry_name(zip_t* archive, zip_uint64_t index);

// Not a folder (a name ending in "/" or "\") and not a symbolic link (its Unix mode).
bool is_regular_entry(zip_t* archive, zip_uint64_t index);

// The uncompressed size the central directory records, when it records one.
std::optional<std::uint64_t> recorded_size(zip_t* archive, zip_uint64_t index);

// The index of the entry named exactly `name` (no case folding, no folder search).
std::optional<zip_uint64_t> find_entry(zip_t* archive, std::string_view name);

// Whether libzip would open the entry (not encrypted, a method it reads), without starting to
// read it when the answer is plain from the central directory.
Result<void, std::string> check_entry_opens(zip_t* archive, zip_uint64_t index);

// At most `limit` bytes of the entry; `limit_exceeded` is set when the entry holds more (the
// bytes answered are then the first `limit`).
struct CappedRead {
  std::string bytes;
  bool limit_exceeded = false;
};
Result<CappedRead, std::string> read_entry_capped(zip_t* archive, zip_uint64_t index, std::uint64_t limit);

// The whole entry, refused with the reader's size-limit text past `limit` bytes.
Result<std::string, std::string> read_entry(zip_t* archive, zip_uint64_t index, std::uint64_t limit);

// Streams the entry to `sink` in chunks of up to 64 KiB; answers the number of bytes read. The
// CRC-32 is checked at the end.
Result<std::uint64_t, std::string> stream_entry(zip_t* archive, zip_uint64_t index,
                                                const std::function<void(std::string_view)>& sink);

}  // namespace olvex::utils::zip
