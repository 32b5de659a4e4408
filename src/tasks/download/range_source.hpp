#pragma once
// RangeSource: how the remote ZIP reader reaches the bytes of an archive without holding it
// whole. A source hands out the archive's last bytes together with its total length, and any
// byte range of it. Both operations take shared access, so one source can serve several reads
// at once; a source that keeps state guards it itself. Failures are one text each, passed to
// the reader's caller unchanged.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "utils/result.hpp"

namespace olvex::tasks::download {

template <class T>
using RangeResult = utils::Result<T, std::string>;

struct TailBytes {
  // The last min(n, total) bytes of the archive.
  std::string bytes;
  // The archive's length in bytes.
  std::uint64_t total = 0;
};

class RangeSource {
 public:
  virtual ~RangeSource() = default;
  virtual boost::asio::awaitable<RangeResult<TailBytes>> tail(std::uint64_t n) const = 0;
  // Exactly `length` bytes from `offset` on; the reader checks the length of what comes back.
  virtual boost::asio::awaitable<RangeResult<std::string>> range(std::uint64_t offset,
                                                                 std::uint64_t length) const = 0;
};

// The log target of the range reading code.
inline constexpr std::string_view kRangeZipLogTarget = "app_lib::instance::modpack_update::range_zip";

}  // namespace olvex::tasks::download
