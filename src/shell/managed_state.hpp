#pragma once
// ManagedState: the registry of process-wide state, one value per type. The type is the key, not
// the content: a thin wrapper around another type is an entry of its own, which is how several
// clients of the same kind live side by side. Each value is built on the heap and stays at its
// address until the registry ends, so a fetched reference stays valid; values are never replaced
// or removed. The registry's own lock is held only while a type is looked up or inserted.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace olvex::shell {

// The readable (demangled) name of a type, as the registry reports it.
std::string type_name(const std::type_info& type);

class ManagedState {
 public:
  ManagedState() = default;
  // Values are destroyed in the reverse order of registration.
  ~ManagedState();
  ManagedState(const ManagedState&) = delete;
  ManagedState& operator=(const ManagedState&) = delete;

  // Registers the value under its own type. When that type is already registered the first
  // value stays, the new one is dropped, and the answer is false.
  template <class T>
  bool manage(T value) {
    return emplace<T>(std::move(value));
  }
  // Builds the value in place, for types that cannot be moved (anything holding a mutex).
  template <class T, class... Args>
  bool emplace(Args&&... args) {
    static_assert(std::is_same_v<T, std::remove_cvref_t<T>>, "register a plain type");
    // Built outside the lock: a constructor may itself look at the registry.
    auto value = std::make_unique<T>(std::forward<Args>(args)...);
    return insert(typeid(T), value.release(), [](void* p) { delete static_cast<T*>(p); });
  }

  // The value of T. Fetching a type that was never registered is a programming error: the
  // process stops with "state() called before manage() for <type name>".
  template <class T>
  T& state() {
    void* found = find(typeid(T));
    if (found == nullptr) missing(typeid(T));
    return *static_cast<T*>(found);
  }
  // The value of T, or nullptr when T was never registered.
  template <class T>
  T* try_state() {
    return static_cast<T*>(find(typeid(T)));
  }

  std::size_t size() const;

 private:
  using Deleter = void (*)(void*);
  struct Entry {
    void* value;
    Deleter deleter;
  };

  bool insert(const std::type_info& type, void* value, Deleter deleter);
  void* find(const std::type_info& type) const;
  [[noreturn]] static void missing(const std::type_info& type);

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, void*> by_type_;
  std::vector<Entry> in_order_;
};

}  // namespace olvex::shell
