/*
 * Recognises a compressed form by its first two bytes, inflates within a limit and deflates in one
 * pass. decompress compares the detected form with the expected one before any inflating, then
 * turns the failures of inflate_bounded into I/O errors. compress goes the other way and drives
 * zlib directly.
 */
#include "utils/nbt/compression.hpp"

#include <zlib.h>

#include <utility>

#include "utils/bounded_inflate.hpp"

namespace olvex::nbt {
namespace {

utils::NbtError inflate_error(std::string message) {
  return utils::NbtError::io_error(utils::IoError::custom(utils::IoErrorKind::InvalidData, std::move(message)));
}

}  // namespace

Compression detect_compression(std::string_view bytes) noexcept {
  if (bytes.size() >= 2) {
    // Plain char may be signed, in which case 0x8B would be negative and never match.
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
  // inflate_bounded is not involved on this path, so the limit is checked here.
  if (expected == Compression::None) {
    // An uncompressed file is taken as it stands; its first byte says whether it is NBT.
    if (bytes.size() > limit) return utils::fail(inflate_error("NBT content exceeds the size limit"));
    return std::string(bytes);
  }
  // Input under two bytes is detected as None and so fails here with the header message.
  if (found != expected) {
    return utils::fail(inflate_error(expected == Compression::Gzip ? "invalid gzip header" : "invalid zlib header"));
  }
  const auto form = expected == Compression::Gzip ? utils::InflateForm::Gzip : utils::InflateForm::Zlib;
  auto inflated = utils::inflate_bounded(bytes, form, limit);
  if (inflated) return std::move(*inflated);
  switch (inflated.error()) {
    case utils::InflateFailure::TooLarge:
      return utils::fail(inflate_error("NBT content exceeds the size limit"));
    case utils::InflateFailure::Corrupt:
    case utils::InflateFailure::Setup:
      return utils::fail(inflate_error(std::string(utils::inflate_failure_text(inflated.error()))));
    // Leaves the switch so that a stream cut short is reported as UnexpectedEof instead of
    // InvalidData.
    case utils::InflateFailure::Truncated:
      break;
  }
  return utils::fail(utils::NbtError::io_error(
      utils::IoError::custom(utils::IoErrorKind::UnexpectedEof, std::string(utils::inflate_failure_text(inflated.error())))));
}

std::string compress(std::string_view bytes, Compression form) {
  if (form == Compression::None) return std::string(bytes);
  z_stream stream{};
  // 15 selects the 32 KiB window with a zlib wrapper; adding 16 makes zlib write a gzip wrapper
  // instead.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, form == Compression::Gzip ? 15 + 16 : 15, 8,
               Z_DEFAULT_STRATEGY);
  // The bound depends on the wrapper and settings, so it is asked for after deflateInit2. It
  // leaves room for a single Z_FINISH call, and the resize below trims the excess.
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
