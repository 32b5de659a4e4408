#pragma once
// A whole gzip or zlib stream inflated in memory with a bound on what it may produce, so that a
// small input cannot expand without limit: the NBT files and the tunnel core's archive.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::utils {

enum class InflateForm : std::uint8_t { Gzip, Zlib };

enum class InflateFailure : std::uint8_t {
  // zlib refused to start.
  Setup,
  // Not deflate data, or a check value that does not match.
  Corrupt,
  // The input ended before the stream did.
  Truncated,
  // The stream holds more than the limit.
  TooLarge,
};

// "corrupt deflate stream", "failed to fill whole buffer" (the input ended mid-stream), "inflate
// initialisation failed"; TooLarge has no text of its own (each caller names its limit).
std::string_view inflate_failure_text(InflateFailure failure) noexcept;

// The content of the one stream at the start of `bytes` (what follows its end is ignored), at
// most `limit` bytes.
Result<std::string, InflateFailure> inflate_bounded(std::string_view bytes, InflateForm form, std::size_t limit);

}  // namespace olvex::utils
