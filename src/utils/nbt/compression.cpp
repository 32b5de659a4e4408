#include "utils/nbt/compression.hpp"

#include <zlib.h>

#include <algorithm>

namespace olvex::nbt {
namespace {

utils::NbtError inflate_error(std::string message) {
  return utils::NbtError::io_error(utils::IoError::custom(utils::IoErrorKind::InvalidData, std::move(message)));
}

}  // namespace

Compression detect_compression(std::string_view bytes) noexcept {
  if (bytes.size() >= 2) {
    const auto a = static_cast<unsigned char>(bytes[0]);
    const auto b = static_cast<unsigned char>(bytes[1]);
    if (a == 0x1F && b == 0x8B) return Compression::Gzip;
    if (a == 0x78 && (b == 0x01 || b == 0x5E || b == 0x9C || b == 0xDA)) return Compression::Zlib;
  }
  return Compression::None;
}

utils::Result<std::string, utils::NbtError> decompress(std::string_view bytes, Compression expected,
                                                       std::size_t limit) {
  const Compression found = detect_compression(bytes);
  if (expected == Compression::None) {
    // An uncompressed file is taken as it stands; its first byte says whether it is NBT.
    if (bytes.size() > limit) return utils::fail(inflate_error("NBT content exceeds the size limit"));
    return std::string(bytes);
  }
  if (found != expected) {
    return utils::fail(inflate_error(expected == Compression::Gzip ? "invalid gzip header" : "invalid zlib header"));
  }
  z_stream stream{};
  const int window = expected == Compression::Gzip ? 15 + 16 : 15;
  if (inflateInit2(&stream, window) != Z_OK) return utils::fail(inflate_error("inflate initialisation failed"));
  std::string out;
  out.resize(std::min<std::size_t>(std::max<std::size_t>(bytes.size() * 4, 4096), limit + 1));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::size_t produced = 0;
  int status = Z_OK;
  while (true) {
    if (produced == out.size()) {
      if (out.size() > limit) break;
      out.resize(std::min(out.size() * 2, limit + 1));
    }
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(out.size() - produced);
    status = inflate(&stream, Z_NO_FLUSH);
    produced = out.size() - stream.avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // the input ended mid-stream
    if (status != Z_OK && status != Z_BUF_ERROR) break;
  }
  inflateEnd(&stream);
  if (produced > limit) return utils::fail(inflate_error("NBT content exceeds the size limit"));
  if (status != Z_STREAM_END) {
    if (status == Z_DATA_ERROR) return utils::fail(inflate_error("corrupt deflate stream"));
    return utils::fail(utils::NbtError::io_error(
        utils::IoError::custom(utils::IoErrorKind::UnexpectedEof, "failed to fill whole buffer")));
  }
  out.resize(produced);
  return out;
}

std::string compress(std::string_view bytes, Compression form) {
  if (form == Compression::None) return std::string(bytes);
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, form == Compression::Gzip ? 15 + 16 : 15, 8,
               Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace olvex::nbt
