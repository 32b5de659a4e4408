#pragma once
// ZipError: a failure reading or writing a ZIP archive (mods, modpacks, natives), with the
// texts that reach the pages: "invalid Zip archive: ...", "specified file not found in
// archive" and the like.

#include <cstdint>
#include <string>

#include "utils/io_error.hpp"

namespace olvex::utils {

enum class ZipErrorKind : std::uint8_t {
  Io,                            // "i/o error: " and the I/O text
  InvalidArchive,                // "invalid Zip archive: " and the detail
  UnsupportedArchive,            // "unsupported Zip archive: " and the detail
  FileNotFound,                  // "specified file not found in archive"
  InvalidPassword,               // "provided password is incorrect"
  UnsupportedCompressionMethod,  // "compression method not supported: " and the method
  SizeLimitExceeded,             // "decompressed size S exceeds limit L"
  UnknownSize,                   // "decompressed size is unknown, so a size limit cannot be checked"
};

struct ZipError {
  ZipErrorKind kind = ZipErrorKind::InvalidArchive;
  IoError io;           // Io
  std::string detail;   // InvalidArchive, UnsupportedArchive; the method's name for the method
  std::uint64_t size = 0;   // SizeLimitExceeded
  std::uint64_t limit = 0;  // SizeLimitExceeded

  static ZipError io_error(IoError error);
  static ZipError invalid_archive(std::string detail);
  static ZipError unsupported_archive(std::string detail);
  static ZipError file_not_found();
  static ZipError invalid_password();
  static ZipError unsupported_compression_method(std::string method);
  static ZipError size_limit_exceeded(std::uint64_t size, std::uint64_t limit);
  static ZipError unknown_size();

  std::string to_string() const;
};

inline std::string olvex_message(const ZipError& error) { return error.to_string(); }

}  // namespace olvex::utils
