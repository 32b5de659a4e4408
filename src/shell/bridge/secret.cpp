/*
 * Draws credentials from the kernel as hex text and compares them without an early exit on
 * content.
 */
#include "shell/bridge/secret.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include <openssl/crypto.h>

#include "utils/hex.hpp"
#include "utils/io_error.hpp"

namespace olvex::shell::bridge {

utils::Result<std::string, std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  std::size_t filled = 0;
  while (filled < raw.size()) {
    // getrandom may hand over fewer bytes than asked, so each call continues after those already
    // filled.
    const ssize_t got = ::getrandom(raw.data() + filled, raw.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return utils::fail(utils::os_error_text("cannot draw random bytes", errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string text = utils::hex_lower(raw);
  // A plain memset before the vector is freed could be optimized away; this call is not.
  OPENSSL_cleanse(raw.data(), raw.size());
  return text;
}

bool constant_time_equal(std::string_view a, std::string_view b) noexcept {
  // The length of a credential is no secret (it is fixed); the content is.
  if (a.size() != b.size()) return false;
  // Two empty texts count as equal, which is why Secret::matches() refuses an empty secret itself.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

utils::Result<Secret, std::string> Secret::generate() {
  OLVEX_TRY(std::string text, random_hex(kCredentialBytes));
  return Secret(std::move(text));
}

}  // namespace olvex::shell::bridge
