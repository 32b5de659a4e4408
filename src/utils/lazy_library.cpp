/*
 * Opens a shared library on the first symbol lookup and resolves names in it, logging failures.
 */
#include "utils/lazy_library.hpp"

#include <dlfcn.h>

#include "utils/logging/logger.hpp"

namespace olvex::utils {
namespace {
constexpr std::string_view kLogTarget = "app_lib";
}  // namespace

void* LazyLibrary::handle() const {
  // A failed load also completes the once call, so it is neither retried nor logged again, and
  // later callers get the stored null.
  std::call_once(once_, [this] {
    // Local: the library's symbols serve only the lookups below, never another library's.
    handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* reason = ::dlerror();
      OLVEX_LOG_ERROR(kLogTarget, "Cannot load {}: {}", soname_, reason != nullptr ? reason : "no reason given");
    }
  });
  return handle_;
}

void* LazyLibrary::symbol(const char* name) const {
  void* lib = handle();
  if (lib == nullptr) return nullptr;
  void* found = ::dlsym(lib, name);
  // Unlike a failed load, a missing symbol is logged at each lookup.
  if (found == nullptr) OLVEX_LOG_ERROR(kLogTarget, "{} has no {}", soname_, name);
  return found;
}

}  // namespace olvex::utils
