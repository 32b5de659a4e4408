/*
 * Hashes a file through one reused buffer and compares the hex digest with an expected one,
 * handing failures back as text.
 */
#include "tasks/net/sha1_validation.hpp"

#include <vector>

#include "utils/chunked_file.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::tasks::net {

namespace {
// Large reads keep the digest, not the system calls, the bottleneck.
constexpr std::size_t kReadSize = 1 << 20;
}  // namespace

utils::Result<std::string, std::string> file_sha1_hex(const std::filesystem::path& path) {
  auto file = utils::ChunkedFile::open(path);
  if (!file) return utils::fail("Failed to open file " + path.string() + ": " + file.error().to_string());
  // On the heap, because 1 MiB would take a large share of a thread's stack.
  std::vector<unsigned char> buffer(kReadSize);
  auto hex = utils::sha1_hex_of(*file, buffer);
  if (!hex) return utils::fail("Failed to copy data for SHA1 validation: " + hex.error().to_string());
  return std::move(hex).value();
}

utils::Result<void, std::string> validate_file_sha1(const std::filesystem::path& path, std::string_view expected) {
  OLVEX_TRY(std::string actual, file_sha1_hex(path));
  // An expected digest in upper case or with a stray blank is a mismatch too, even when the bytes
  // agree.
  if (actual != expected) {
    return utils::fail("SHA1 mismatch for " + path.string() + ": expected " + std::string(expected) + ", got " + actual);
  }
  return utils::ok;
}

}  // namespace olvex::tasks::net
