#pragma once
// What the download engine's tests share: one runtime to run coroutines on, a range source
// over bytes in memory that counts its calls, and a capture of the engine's log lines.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "utils/logging/logger.hpp"
#include "tasks/download/range_source.hpp"

namespace olvex::tasks::download::test {

// The runtime every test of this folder runs its coroutines on.
runtime::Runtime& test_runtime();

template <class T>
T run(boost::asio::awaitable<T> work) {
  auto done = test_runtime().block_on(std::move(work));
  if (!done) {
    ADD_FAILURE() << "the coroutine did not finish";
    std::abort();
  }
  if constexpr (!std::is_void_v<T>) return std::move(done).value();
}

class MemorySource final : public RangeSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}

  boost::asio::awaitable<RangeResult<TailBytes>> tail(std::uint64_t n) const override {
    ++tails;
    const std::uint64_t k = std::min<std::uint64_t>(n, data_.size());
    co_return TailBytes{data_.substr(data_.size() - k), data_.size()};
  }
  boost::asio::awaitable<RangeResult<std::string>> range(std::uint64_t offset, std::uint64_t length) const override {
    ++ranges;
    range_bytes += length;
    if (offset > data_.size() || length > data_.size() - offset) co_return utils::fail(std::string("past the end"));
    co_return data_.substr(offset, length);
  }

  std::string& data() { return data_; }

  mutable std::atomic<int> tails{0};
  mutable std::atomic<int> ranges{0};
  mutable std::atomic<std::uint64_t> range_bytes{0};

 private:
  std::string data_;
};

// A logger of the test's own whose lines (information and above) the test reads back.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  utils::logging::Logger* logger() { return logger_.get(); }
  std::vector<std::string> lines() const;
  // The lines that contain `part`.
  std::vector<std::string> lines_with(const std::string& part) const;

 private:
  struct Lines;
  std::shared_ptr<Lines> lines_;
  std::unique_ptr<utils::logging::Logger> logger_;
  std::filesystem::path dir_;
};

}  // namespace olvex::tasks::download::test
