/*
 * Exercises the whole logger: a record is checked by level and target, formatted, stamped by a
 * clock, and then sent to a capped file and as a JSON event to the pages. The fixture supplies a
 * fixed clock and records the events, so both outputs can be compared exactly. A logger has to be
 * configured once before it writes to its file; until then warnings and errors go to standard
 * error. The last test races several threads against a small cap to check that lines stay whole
 * and in order.
 */
#include "utils/logging/logger.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "utils/logging/scratch_dir.hpp"

namespace olvex::utils::logging {
namespace {

using testing::read_file;
using testing::ScratchDir;

struct Event {
  std::string name;
  std::string payload;
};

// A logger on a scratch file with a fixed clock, recording the page events it emits.
class LoggerTest : public ::testing::Test {
 protected:
  // Must be called by each test that wants output, since SetUp does not do it. That leaves other
  // tests free to start from an unconfigured logger or to pass a configuration of their own.
  void configure(std::uint64_t cap = kMaxLogFileBytes) {
    LoggerConfig config;
    config.log_file = file_;
    config.max_file_bytes = cap;
    config.clock = [] { return CivilTime{2025, 1, 31, 9, 5, 7}; };
    config.emit_page_event = [this](std::string_view name, std::string payload) {
      // The emitter may run on whichever thread is logging, so the list needs its own lock.
      std::lock_guard lock(events_mutex_);
      events_.push_back({std::string(name), std::move(payload)});
    };
    auto res = logger_.configure(std::move(config));
    ASSERT_TRUE(res) << res.error().message;
  }

  ScratchDir dir_;
  // Built from dir_, so it has to stay declared after it.
  std::filesystem::path file_ = dir_.path() / "launcher_log_1736500000.log";
  Logger logger_;
  std::mutex events_mutex_;
  std::vector<Event> events_;
};

TEST_F(LoggerTest, WritesTheLineToThePagesAndTheFile) {
  configure();
  OLVEX_LOG_WITH(logger_, Level::Info, "app_lib::x", "Ready");
  // The quotes are escaped twice on the way to the pages. The error's own text form turns them
  // into \", which is what the file shows, and the JSON payload then escapes that backslash and
  // quote again.
  OLVEX_LOG_WITH(logger_, Level::Error, "app_lib::x", "Task failed: {}", OlvexError("say \"hi\""));
  EXPECT_EQ(read_file(file_),
            "[2025-01-31][09:05:07][INFO] Ready\n"
            "[2025-01-31][09:05:07][ERROR] Task failed: OLVEXError(\"say \\\"hi\\\"\")\n");
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].name, "log://log");
  EXPECT_EQ(events_[0].payload, R"({"message":"[2025-01-31][09:05:07][INFO] Ready","level":3})");
  EXPECT_EQ(events_[1].payload,
            R"x({"message":"[2025-01-31][09:05:07][ERROR] Task failed: OLVEXError(\"say \\\"hi\\\"\")","level":5})x");
}

TEST_F(LoggerTest, DroppedRecordsReachNoOutputAndAreNeverFormatted) {
  configure();
  int evaluated = 0;
  // Counts its own calls, which shows whether the macro evaluates its arguments. A dropped record
  // must not pay for them, so the level and target check has to come before the argument list is
  // touched.
  auto costly = [&] { return ++evaluated; };
  OLVEX_LOG_WITH(logger_, Level::Trace, "app_lib::x", "trace {}", costly());
  OLVEX_LOG_WITH(logger_, Level::Debug, "app_lib::x", "debug {}", costly());
  OLVEX_LOG_WITH(logger_, Level::Debug, "nghttp2::frame", "frame {}", costly());
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(read_file(file_), "");
  EXPECT_TRUE(events_.empty());

  // Same target as the dropped DEBUG record, but a warning passes, and its argument is evaluated
  // exactly once.
  OLVEX_LOG_WITH(logger_, Level::Warn, "nghttp2::frame", "warn {}", costly());
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(read_file(file_), "[2025-01-31][09:05:07][WARN] warn 1\n");
}

TEST_F(LoggerTest, PagePayloadEscapesTheLine) {
  EXPECT_EQ(log_event_payload("a\"b\\c\nd\te", Level::Warn),
            R"({"message":"a\"b\\c\nd\te","level":4})");
  EXPECT_EQ(log_event_payload("", Level::Trace), R"({"message":"","level":1})");
}

TEST_F(LoggerTest, ConfigurationIsFixedOnceSet) {
  EXPECT_FALSE(logger_.configured());
  configure();
  LoggerConfig other;
  other.log_file = dir_.path() / "other.log";
  // The second call must be refused before it opens its file, otherwise other.log would be left
  // behind. The first configuration stays in force.
  auto again = logger_.configure(std::move(other));
  EXPECT_FALSE(again);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "other.log"));
  OLVEX_LOG_WITH(logger_, Level::Info, "t", "still here");
  EXPECT_EQ(read_file(file_), "[2025-01-31][09:05:07][INFO] still here\n");
}

TEST_F(LoggerTest, ConfigureFailsWhenTheFileCannotBeOpened) {
  LoggerConfig config;
  config.log_file = dir_.path() / "no-such-folder" / "x.log";
  EXPECT_FALSE(logger_.configure(std::move(config)));
  // A failed attempt must not count as the one configuration, or the logger would be fixed without
  // a file.
  EXPECT_FALSE(logger_.configured());
}

TEST(LoggerUnconfigured, OnlyWarningsAndErrorsGoToStandardError) {
  Logger logger;
  EXPECT_TRUE(logger.enabled(Level::Error, "t"));
  EXPECT_TRUE(logger.enabled(Level::Warn, "t"));
  EXPECT_FALSE(logger.enabled(Level::Info, "t"));
  EXPECT_FALSE(logger.enabled(Level::Debug, "t"));
  ::testing::internal::CaptureStderr();
  OLVEX_LOG_WITH(logger, Level::Warn, "t", "early {}", 1);
  OLVEX_LOG_WITH(logger, Level::Info, "t", "dropped");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // No clock is set here, so the time part varies and the search starts at the bracket that closes
  // it.
  EXPECT_NE(err.find("][WARN] early 1\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("dropped"), std::string::npos) << err;
}

TEST_F(LoggerTest, AnEmitterThatLogsDoesNotRecurse) {
  LoggerConfig config;
  config.log_file = file_;
  config.clock = [] { return CivilTime{2025, 1, 31, 9, 5, 7}; };
  int calls = 0;
  config.emit_page_event = [&](std::string_view, std::string) {
    ++calls;
    // Without a guard this call would emit an event of its own and recurse without end. The nested
    // record is dropped from the file too, which therefore holds just the outer line.
    OLVEX_LOG_WITH(logger_, Level::Error, "t", "from inside the emitter");
  };
  ASSERT_TRUE(logger_.configure(std::move(config)));
  OLVEX_LOG_WITH(logger_, Level::Info, "t", "outer");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(read_file(file_), "[2025-01-31][09:05:07][INFO] outer\n");
}

TEST_F(LoggerTest, ConcurrentLinesNeverInterleave) {
  // A small cap makes the file restart many times while threads race.
  configure(/*cap=*/4096);
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) {
        OLVEX_LOG_WITH(logger_, Level::Info, "t", "thread {} line {} {}", t, i,
                       std::string(static_cast<std::size_t>(i % 50), 'x'));
      }
    });
  }
  for (auto& th : threads) th.join();

  const std::string content = read_file(file_);
  // The longest line is under 100 bytes, far below the cap, so no single line can push the file
  // past it.
  EXPECT_LE(content.size(), 4096u);
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.back(), '\n');
  std::istringstream lines(content);
  std::string line;
  std::map<int, int> last_of_thread;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "[2025-01-31][09:05:07][INFO] thread %d line %d", &t, &i),
              2)
        << line;
    // When i is a multiple of 50 the run is empty and the line ends in a space, so this yields an
    // empty string, as expected.
    const std::string tail = line.substr(line.rfind(' ') + 1);
    EXPECT_EQ(tail, std::string(static_cast<std::size_t>(i % 50), 'x')) << line;
    // Each thread's lines keep their order.
    if (last_of_thread.count(t)) {
      // Gaps are allowed because a restart discards older lines, but a number may not repeat or go
      // back.
      EXPECT_GT(i, last_of_thread[t]) << line;
    }
    last_of_thread[t] = i;
  }
  // How many lines survive depends on where the last restart fell; at least the last one does.
  EXPECT_GT(count, 0);
  std::lock_guard lock(events_mutex_);
  // Restarts affect only the file, so the pages still get one event per record: 8 * 2000 = 16,000.
  EXPECT_EQ(events_.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace olvex::utils::logging
