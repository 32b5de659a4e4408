/*
 * Inflates one gzip or zlib stream into a growing string, and stops once the output passes the
 * caller's limit. The buffer may reach one byte beyond the limit, and that extra byte is what
 * tells an oversized stream from one that fits exactly. The loop leaves a zlib status and a byte
 * count, from which the result or the failure is chosen.
 */
#include "utils/bounded_inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace olvex::utils {

std::string_view inflate_failure_text(InflateFailure failure) noexcept {
  switch (failure) {
    case InflateFailure::Setup:
      return "inflate initialisation failed";
    case InflateFailure::Corrupt:
      return "corrupt deflate stream";
    case InflateFailure::Truncated:
      return "failed to fill whole buffer";
    case InflateFailure::TooLarge:
      break;
  }
  return "inflated content exceeds the size limit";
}

Result<std::string, InflateFailure> inflate_bounded(std::string_view bytes, InflateForm form, std::size_t limit) {
  // zlib counts in 32 bits; every input here is far below that.
  if (bytes.size() > std::numeric_limits<uInt>::max()) return fail(InflateFailure::TooLarge);
  z_stream stream{};
  // 15 is zlib's largest window, 32 KiB; adding 16 makes it expect a gzip wrapper in place of a
  // zlib one.
  const int window = form == InflateForm::Gzip ? 15 + 16 : 15;
  if (inflateInit2(&stream, window) != Z_OK) return fail(InflateFailure::Setup);
  std::string out;
  // A first guess that grows by doubling up to one byte past the limit, so going over it shows.
  out.resize(std::min<std::size_t>(std::max<std::size_t>(bytes.size() * 4, 4096), limit + 1));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::size_t produced = 0;
  int status = Z_OK;
  while (true) {
    // With a limit of 10000 and a small input the buffer goes 4096, 8192, 10001; once 10001 bytes
    // are full, the stream is too large.
    if (produced == out.size()) {
      if (out.size() > limit) break;
      out.resize(std::min(out.size() * 2, limit + 1));
    }
    // avail_out is narrower than size_t, so a huge buffer is filled over several rounds.
    const std::size_t room = std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // the input ended mid-stream
    if (status != Z_OK && status != Z_BUF_ERROR) break;
  }
  inflateEnd(&stream);
  // Tested before the status, since a stream may end properly on the very byte past the limit.
  if (produced > limit) return fail(InflateFailure::TooLarge);
  if (status == Z_STREAM_END) {
    out.resize(produced);
    return out;
  }
  if (status == Z_DATA_ERROR) return fail(InflateFailure::Corrupt);
  return fail(InflateFailure::Truncated);
}

}  // namespace olvex::utils
