/*
 * Keeps each value in two places: a map by type for lookup, and a list that holds the deleters and
 * fixes the order of destruction.
 */
#include "shell/managed_state.hpp"

#include <cxxabi.h>

#include <cstdlib>

#include "runtime/fatal.hpp"

namespace olvex::shell {

std::string type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return type.name();
  std::string name(demangled);
  std::free(demangled);
  return name;
}

ManagedState::~ManagedState() {
  // A value registered later may refer to an earlier one, so the later one goes first.
  for (auto it = in_order_.rbegin(); it != in_order_.rend(); ++it) it->deleter(it->value);
}

// Owns the value from entry on: it is either stored in both containers or deleted, also when an
// allocation throws.
bool ManagedState::insert(const std::type_info& type, void* value, Deleter deleter) {
  std::unique_lock lock(mutex_);
  if (by_type_.find(type) != by_type_.end()) {
    // The first registration wins; the newcomer is dropped outside the lock.
    lock.unlock();
    deleter(value);
    return false;
  }
  try {
    // Reserving first means that a throw here or in emplace leaves no type in the map without its
    // entry in the list.
    in_order_.reserve(in_order_.size() + 1);
    by_type_.emplace(type, value);
  } catch (...) {
    lock.unlock();
    deleter(value);
    throw;
  }
  in_order_.push_back({value, deleter});  // cannot fail after the reserve
  return true;
}

void* ManagedState::find(const std::type_info& type) const {
  std::lock_guard lock(mutex_);
  auto it = by_type_.find(type);
  return it == by_type_.end() ? nullptr : it->second;
}

void ManagedState::missing(const std::type_info& type) {
  runtime::fatal("state() called before manage() for " + type_name(type));
}

std::size_t ManagedState::size() const {
  std::lock_guard lock(mutex_);
  return by_type_.size();
}

}  // namespace olvex::shell
