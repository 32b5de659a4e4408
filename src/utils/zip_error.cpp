/*
 * Builds ZipError values and turns them into text. Each factory sets the kind and fills just the
 * fields that to_string reads for that kind; the rest keep their defaults, so kind must be looked
 * at before io, detail, size or limit.
 */
#include "utils/zip_error.hpp"

namespace olvex::utils {
namespace {

ZipError make(ZipErrorKind kind, std::string detail = {}) {
  ZipError error;
  error.kind = kind;
  error.detail = std::move(detail);
  return error;
}

}  // namespace

ZipError ZipError::io_error(IoError error) {
  // detail stays empty here, since the text for this kind comes from the IoError itself.
  ZipError out = make(ZipErrorKind::Io);
  out.io = std::move(error);
  return out;
}
ZipError ZipError::invalid_archive(std::string detail) {
  return make(ZipErrorKind::InvalidArchive, std::move(detail));
}
ZipError ZipError::unsupported_archive(std::string detail) {
  return make(ZipErrorKind::UnsupportedArchive, std::move(detail));
}
ZipError ZipError::file_not_found() { return make(ZipErrorKind::FileNotFound); }
ZipError ZipError::invalid_password() { return make(ZipErrorKind::InvalidPassword); }
ZipError ZipError::unsupported_compression_method(std::string method) {
  return make(ZipErrorKind::UnsupportedCompressionMethod, std::move(method));
}
// Both numbers are kept as numbers and put into words by to_string: size 300 with limit 200 reads
// "decompressed size 300 exceeds limit 200".
ZipError ZipError::size_limit_exceeded(std::uint64_t size, std::uint64_t limit) {
  ZipError out = make(ZipErrorKind::SizeLimitExceeded);
  out.size = size;
  out.limit = limit;
  return out;
}
ZipError ZipError::unknown_size() { return make(ZipErrorKind::UnknownSize); }

std::string ZipError::to_string() const {
  switch (kind) {
    case ZipErrorKind::Io: return "i/o error: " + io.to_string();
    case ZipErrorKind::InvalidArchive: return "invalid Zip archive: " + detail;
    case ZipErrorKind::UnsupportedArchive: return "unsupported Zip archive: " + detail;
    case ZipErrorKind::FileNotFound: return "specified file not found in archive";
    case ZipErrorKind::InvalidPassword: return "provided password is incorrect";
    case ZipErrorKind::UnsupportedCompressionMethod:
      return "compression method not supported: " + detail;
    case ZipErrorKind::SizeLimitExceeded:
      return "decompressed size " + std::to_string(size) + " exceeds limit " +
             std::to_string(limit);
    case ZipErrorKind::UnknownSize:
      return "decompressed size is unknown, so a size limit cannot be checked";
  }
  // Each case above returns, so this is reached only when kind holds a value outside the
  // enumerators; a new enumerator without its own case would also end up with this text.
  return "invalid Zip archive: " + detail;
}

}  // namespace olvex::utils
