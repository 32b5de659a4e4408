#pragma once
// A shared library opened when it is first needed instead of when the process starts.
//
// Each library the executable is linked with is mapped and relocated, with all of its own
// dependencies, before main runs; for libraries that bring a long tail (libcurl) or that only a
// few commands reach (Xlib, fontconfig) that was most of the cost of a short `olvex invoke`. Such
// a library gets a file of forwarders that define its interface and call the library's own
// functions through one of these.

#include <mutex>
#include <type_traits>

namespace olvex::utils {

class LazyLibrary {
 public:
  explicit constexpr LazyLibrary(const char* soname) noexcept : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The library's symbol `name`; null when the library cannot be opened or lacks the symbol
  // (the reason is logged, the opening's once).
  void* symbol(const char* name) const;

  // The same as a pointer to a function of the type `Fn`.
  template <class Fn>
  Fn* function(const char* name) const {
    return reinterpret_cast<Fn*>(symbol(name));
  }

  // True once the library is open; opens it.
  bool available() const { return handle() != nullptr; }

  const char* soname() const { return soname_; }

 private:
  void* handle() const;

  const char* soname_;
  mutable std::once_flag once_;
  mutable void* handle_ = nullptr;
};

}  // namespace olvex::utils

// In a file of forwarders: defines the function `name` of the library `lib` (a LazyLibrary) that
// calls the library's own `name`, looked up on the first call, or gives `fallback` when it
// cannot be found. The declaration of `name` (the library's header) fixes its type.
#define OLVEX_LAZY_REAL(lib, name) \
  static auto* const real = (lib).function<std::remove_pointer_t<decltype(&::name)>>(#name)

#define OLVEX_LAZY_FORWARD(lib, ret, name, fallback, params, args) \
  ret name params {                                                \
    OLVEX_LAZY_REAL(lib, name);                                    \
    if (real == nullptr) return fallback;                          \
    return real args;                                              \
  }

#define OLVEX_LAZY_FORWARD_VOID(lib, name, params, args) \
  void name params {                                     \
    OLVEX_LAZY_REAL(lib, name);                          \
    if (real != nullptr) real args;                      \
  }
