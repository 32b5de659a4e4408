/*
 * Fixes the message texts of failed background work, both read directly and after conversion to
 * OlvexError.
 */
#include "utils/task_errors.hpp"

#include <gtest/gtest.h>

#include "utils/olvex_error.hpp"

namespace olvex::utils {
namespace {

TEST(TaskErrors, JoinFailureTexts) {
  EXPECT_EQ(OlvexError(TaskJoinError::cancelled(12)).message, "task 12 was cancelled");
  EXPECT_EQ(OlvexError(TaskJoinError::panicked(12)).message, "task 12 panicked");
  // The panic message is quoted and escaped, so its line end appears as a backslash and an n.
  EXPECT_EQ(OlvexError(TaskJoinError::panicked(7, "index \"3\" out of range\n")).message,
            R"(task 7 panicked with message "index \"3\" out of range\n")");
  // An empty message still prints its quotes, unlike a panic given no message.
  EXPECT_EQ(TaskJoinError::panicked(7, "").to_string(), R"(task 7 panicked with message "")");
}

TEST(TaskErrors, FixedTexts) {
  EXPECT_EQ(OlvexError(PoisonedLock{}).message, "poisoned lock: another task failed inside");
  const IoError failed = background_task_failed();
  EXPECT_EQ(failed.kind(), IoErrorKind::Other);
  EXPECT_EQ(OlvexError(failed).message, "background task failed");
}

}  // namespace
}  // namespace olvex::utils
