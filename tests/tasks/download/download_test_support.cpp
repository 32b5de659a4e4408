#include "tasks/download/download_test_support.hpp"

#include <stdlib.h>

namespace olvex::tasks::download::test {

runtime::Runtime& test_runtime() {
  static runtime::Runtime* const instance = [] {
    runtime::Runtime::Options options;
    options.workers = 4;
    return runtime::Runtime::create(options).value().release();
  }();
  return *instance;
}

struct CapturedLog::Lines {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

CapturedLog::CapturedLog() : lines_(std::make_shared<Lines>()), logger_(std::make_unique<utils::logging::Logger>()) {
  char pattern[] = "/tmp/olvex-download-log-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  dir_ = pattern;
  utils::logging::LoggerConfig config;
  config.log_file = dir_ / "run.log";
  config.emit_page_event = [lines = lines_](std::string_view, std::string payload) {
    std::lock_guard lock(lines->mutex);
    lines->lines.push_back(std::move(payload));
  };
  if (!logger_->configure(std::move(config))) std::abort();
}

CapturedLog::~CapturedLog() {
  logger_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> CapturedLog::lines() const {
  std::lock_guard lock(lines_->mutex);
  return lines_->lines;
}

std::vector<std::string> CapturedLog::lines_with(const std::string& part) const {
  std::vector<std::string> out;
  for (const std::string& line : lines()) {
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace olvex::tasks::download::test
