#include "account/cancel_oauth.hpp"

#include <gtest/gtest.h>

namespace olvex::account {
namespace {

struct FakeAccounts {
  bool is_oauth_processing = true;
};

TEST(CancelOauthTest, ClearsTheFlagOrReportsThePoisonedLock) {
  runtime::PoisonMutex<FakeAccounts> accounts;
  ASSERT_TRUE(cancel_oauth(accounts));
  EXPECT_FALSE((*accounts.lock())->is_oauth_processing);
  ASSERT_TRUE(cancel_oauth(accounts));
  EXPECT_FALSE((*accounts.lock())->is_oauth_processing);

  {
    auto guard = accounts.lock();
    (*guard)->is_oauth_processing = true;
    guard->poison();
  }
  auto cancelled = cancel_oauth(accounts);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace olvex::account
