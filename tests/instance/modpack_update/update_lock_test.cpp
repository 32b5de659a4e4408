// The per-folder modpack operation lock: one holder per folder, released by its guard.

#include <gtest/gtest.h>

#include "instance/modpack_update/update_lock.hpp"

namespace olvex::instance::modpack_update {
namespace {

TEST(UpdateLockTest, OneHolderPerFolderUntilItsGuardGoes) {
  const std::filesystem::path a = "/games/versions/a";
  const std::filesystem::path b = "/games/versions/b";
  {
    auto first = lock_instance_for_update(a);
    ASSERT_TRUE(first);
    EXPECT_TRUE(is_instance_locked_for_update(a));
    auto second = lock_instance_for_update(a);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "MODPACK_UPDATE_BUSY");
    // Another folder is not held up.
    EXPECT_TRUE(lock_instance_for_update(b));

    // A moved guard still holds the folder; the early release frees it for good.
    UpdateLockGuard moved = std::move(*first);
    EXPECT_TRUE(is_instance_locked_for_update(a));
    moved.unlock_instance_for_update();
    EXPECT_FALSE(is_instance_locked_for_update(a));
    auto again = lock_instance_for_update(a);
    ASSERT_TRUE(again);
  }
  EXPECT_FALSE(is_instance_locked_for_update(a));
  EXPECT_FALSE(is_instance_locked_for_update(b));
}

}  // namespace
}  // namespace olvex::instance::modpack_update
