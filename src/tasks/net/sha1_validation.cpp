#include "tasks/net/sha1_validation.hpp"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "utils/io_error.hpp"

namespace olvex::tasks::net {

namespace {
// Large reads keep the digest, not the system calls, the bottleneck.
constexpr std::size_t kReadSize = 1 << 20;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
};
}  // namespace

utils::Result<std::string, std::string> file_sha1_hex(const std::filesystem::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    return utils::fail("Failed to open file " + path.string() + ": " + utils::IoError::last_os_error().to_string());
  }
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  DigestContext digest;
  EVP_DigestInit_ex(digest.ctx, EVP_sha1(), nullptr);
  std::vector<unsigned char> buffer(kReadSize);
  for (;;) {
    ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::fail("Failed to copy data for SHA1 validation: " + utils::IoError::last_os_error().to_string());
    }
    EVP_DigestUpdate(digest.ctx, buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.ctx, md, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned i = 0; i < length; ++i) {
    hex.push_back(kHex[md[i] >> 4]);
    hex.push_back(kHex[md[i] & 0x0F]);
  }
  return hex;
}

utils::Result<void, std::string> validate_file_sha1(const std::filesystem::path& path, std::string_view expected) {
  OLVEX_TRY(std::string actual, file_sha1_hex(path));
  if (actual != expected) {
    return utils::fail("SHA1 mismatch for " + path.string() + ": expected " + std::string(expected) + ", got " + actual);
  }
  return utils::ok;
}

}  // namespace olvex::tasks::net
