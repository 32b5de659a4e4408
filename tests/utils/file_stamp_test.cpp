/*
 * Checks when is_settled accepts a file's time stamps as old enough, given the current time in
 * nanoseconds. The later of the two times decides, and stamps that both fall on whole seconds need
 * a longer wait.
 */
#include "utils/file_stamp.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace olvex::utils {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;

TEST(FileStampTest, SettledOnceTheClockHasMovedPastTheLastChange) {
  // The 123 ms part lets rows reach a whole second by subtracting it: now - 123 ms - 1 s is
  // exactly 1,699,999,999 s.
  const std::int64_t now = 1'700'000'000 * kSecond + 123 * kMs;
  struct Case {
    const char* name;
    std::int64_t mtime;
    std::int64_t ctime;
    bool settled;
  };
  // One fine-grained stamp is enough to lift the longer wait, as the last row shows.
  const Case cases[] = {
      {"changed within the tick", now - 5 * kMs, now - 5 * kMs, false},
      {"changed a while ago", now - 500 * kMs, now - 500 * kMs, true},
      {"old content, metadata changed just now", now - 60 * kSecond, now - 5 * kMs, false},
      {"a time in the future", now + 10 * kSecond, now + 10 * kSecond, false},
      {"whole seconds, one second ago", now - 123 * kMs - 1 * kSecond, now - 123 * kMs - 1 * kSecond, false},
      {"whole seconds, three seconds ago", now - 123 * kMs - 3 * kSecond, now - 123 * kMs - 3 * kSecond, true},
      {"whole-second mtime, fine ctime", now - 123 * kMs - 1 * kSecond, now - 500 * kMs, true},
  };
  for (const Case& c : cases) {
    FileStamp stamp;
    stamp.mtime_ns = c.mtime;
    stamp.ctime_ns = c.ctime;
    EXPECT_EQ(is_settled(stamp, now), c.settled) << c.name;
  }
}

}  // namespace
}  // namespace olvex::utils
