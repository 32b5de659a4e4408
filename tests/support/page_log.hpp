#pragma once
// The messages the process-wide logger writes, for tests that check a module's log lines. The
// logger can be configured once per process, so the first use configures it (to a file of its
// own and a page emitter that keeps each message) and every later use reads the same record.

#include <mutex>
#include <string>
#include <vector>

namespace olvex::test {

class PageLog {
 public:
  static PageLog& get();

  // The messages that hold `part`, in the order they were written.
  std::vector<std::string> with(const std::string& part) const;
  void clear();

 private:
  PageLog();
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace olvex::test
