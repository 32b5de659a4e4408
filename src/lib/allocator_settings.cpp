#include "lib/allocator_settings.hpp"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace olvex::lib {

void set_up_allocator() noexcept {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr) return;
  ::mallopt(M_ARENA_MAX, kAllocatorArenas);
}

}  // namespace olvex::lib
