/*
 * Turns the process-wide logger into a record that tests can search. The constructor, run once
 * through get(), configures the logger with a callback that stores each message under the mutex;
 * with() and clear() take the same mutex, since log lines may come from other threads.
 */
#include "support/page_log.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "utils/json/value.hpp"
#include "support/temp_dir.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::test {

PageLog& PageLog::get() {
  static PageLog log;
  return log;
}

PageLog::PageLog() {
  // Static, so the folder holding the log file outlives this constructor.
  static TempDir dir("olvex-page-log");
  utils::logging::LoggerConfig config;
  config.log_file = dir.path() / "run.log";
  config.emit_page_event = [this](std::string_view, std::string payload) {
    auto parsed = json::parse(payload);
    const json::Value* message = parsed ? parsed->find("message") : nullptr;
    const json::Value* level = parsed ? parsed->find("level") : nullptr;
    const bool text = message != nullptr && message->is_string();
    // Warnings and errors went to standard error before the logger was configured; tests that
    // read them there still find them.
    if (text && level != nullptr && level->is_number() &&
        level->as_u64() >= static_cast<std::uint64_t>(utils::logging::page_level(utils::logging::Level::Warn))) {
      std::fputs((message->as_string() + "\n").c_str(), stderr);
    }
    std::lock_guard lock(mutex_);
    // A payload that does not parse, or has no text message, is kept whole, so that it can still
    // be searched for.
    messages_.push_back(text ? message->as_string() : payload);
  };
  EXPECT_TRUE(utils::logging::Logger::global().configure(std::move(config)));
}

std::vector<std::string> PageLog::with(const std::string& part) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const std::string& message : messages_) {
    if (message.find(part) != std::string::npos) out.push_back(message);
  }
  return out;
}

void PageLog::clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

}  // namespace olvex::test
