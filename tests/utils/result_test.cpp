/*
 * Checks that an error of a narrow type becomes the general error as it passes up through callers,
 * and that a result can carry a value that cannot be copied.
 */
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace olvex::utils {
namespace {

struct LowLevel {
  int code;
};
std::string olvex_message(const LowLevel& e) { return "low " + std::to_string(e.code); }

Result<int, LowLevel> parse(bool good) {
  if (!good) return fail(LowLevel{7});
  return 42;
}

Result<std::string> twice(bool good) {
  // On success v is 42 and the text is "84"; on failure the function returns here with code 7
  // turned into "low 7".
  OLVEX_TRY(int v, parse(good));
  return std::to_string(v * 2);
}

Result<void> check(bool good) {
  OLVEX_CHECK(parse(good));
  return ok;
}

TEST(Result, PassesValuesAndConvertsErrorsOnTheWayUp) {
  EXPECT_EQ(*twice(true), "84");
  auto bad = twice(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "low 7");
  EXPECT_TRUE(check(true));
  EXPECT_EQ(check(false).error().message, "low 7");
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
  ASSERT_TRUE(r);
  // The result must be moved from, since a unique_ptr cannot be copied out.
  auto p = std::move(r).value();
  EXPECT_EQ(*p, 5);
}

}  // namespace
}  // namespace olvex::utils
