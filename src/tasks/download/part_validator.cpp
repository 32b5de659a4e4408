/*
 * Keeps the validator of a partial download in a small file beside the destination, so that a
 * later request can tell whether the server still has the same version. A validator is picked from
 * the response headers, written out, read back and compared with the headers of a later answer.
 * The same fitness check guards both picking and reading back, so a damaged or overlong file
 * counts as no validator. File errors are not reported: the functions answer with nothing or
 * simply return.
 */
#include "tasks/download/part_validator.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace olvex::tasks::download {
namespace {

constexpr std::size_t kLongestValidator = 1024;

// Control characters other than tab are refused, since the value goes into a request header. The
// unsigned cast matters: where char is signed, bytes from 0x80 up would be negative and fail the
// 0x20 test.
bool fit_for_request(std::string_view value) {
  if (value.empty() || value.size() > kLongestValidator) return false;
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path validator_path(const std::filesystem::path& destination) {
  std::filesystem::path path = destination;
  // += extends the file name without adding a separator: "a.zip" becomes "a.zip.part.validator" in
  // the same directory.
  path += ".part.validator";
  return path;
}

// A strong ETag wins; a weak or unfit one falls through to Last-Modified.
std::optional<std::string> response_validator(const net::Headers& headers) {
  if (auto etag = headers.get("ETag"); etag && !etag->starts_with("W/") && fit_for_request(*etag)) {
    return std::string(*etag);
  }
  if (auto modified = headers.get("Last-Modified"); modified && fit_for_request(*modified)) return std::string(*modified);
  return std::nullopt;
}

// Compares like with like: a kept "abc" in quotes is held against ETag, a kept date against
// Last-Modified. An answer without that header proves nothing and gives false.
bool names_other_version(const std::string& kept, const net::Headers& headers) {
  // An entity tag is quoted (a weak one, never kept, starts with "W/"); a date never is.
  const bool entity_tag = kept.starts_with('"');
  const auto answered = headers.get(entity_tag ? "ETag" : "Last-Modified");
  return answered && *answered != kept;
}

std::optional<std::string> read_part_validator(const std::filesystem::path& destination) {
  const std::filesystem::path path = validator_path(destination);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  // One byte more than the limit, so that an overlong file shows up as 1025 bytes and is refused
  // instead of passing as its first 1024.
  std::string value(kLongestValidator + 1, '\0');
  std::size_t got = 0;
  while (got < value.size()) {
    const ssize_t n = ::read(fd, value.data() + got, value.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  value.resize(got);
  if (!fit_for_request(value)) return std::nullopt;
  return value;
}

void keep_part_validator(const std::filesystem::path& destination, const std::optional<std::string>& validator) {
  // Without a new validator the old file has to go, or it would vouch for bytes of a version it
  // does not describe.
  if (!validator) {
    remove_part_validator(destination);
    return;
  }
  const std::filesystem::path path = validator_path(destination);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  std::string_view rest = *validator;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  // A validator written only in part must not pass for the whole one.
  if (!rest.empty()) ::unlink(path.c_str());
}

void remove_part_validator(const std::filesystem::path& destination) {
  ::unlink(validator_path(destination).c_str());
}

}  // namespace olvex::tasks::download
