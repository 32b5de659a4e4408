#pragma once
// Polls until a condition holds, for waiting on other threads or processes without assuming how
// fast they are; false once the limit has passed.

#include <chrono>
#include <functional>
#include <thread>

namespace olvex::test {

inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace olvex::test
