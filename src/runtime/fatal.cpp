/*
 * Writes the message to stderr and flushes before aborting, since abort need not flush streams.
 */
#include "runtime/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace olvex::runtime {

void fatal(std::string_view message) noexcept {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace olvex::runtime
