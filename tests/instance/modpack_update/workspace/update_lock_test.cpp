// The per-folder modpack operation lock: one holder per folder, released by its guard on every
// path, folders told apart by their components.

#include <gtest/gtest.h>

#include <stdexcept>

#include "instance/modpack_update/workspace/instance_dir_key.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "support/eventually.hpp"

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

TEST(UpdateLockTest, SpellingsOfOneFolderAreOneKey) {
  struct Case {
    const char* held;
    const char* other;
    bool same;
  };
  const Case cases[] = {
      {"/games/versions/a\\b", "/games/versions/a/b", true},
      {"C:\\games\\versions\\pack", "C:/games/versions/pack", true},
      {"/games/versions/pack/", "/games/versions/pack", true},
      {"/games//versions/./pack", "/games/versions/pack", true},
      {"/games/versions/Pack", "/games/versions/pack", false},
      {"/games/versions/pack", "games/versions/pack", false},
      {"/games/versions/x/../pack", "/games/versions/pack", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modpack_update::instance_dir_key(c.held) == modpack_update::instance_dir_key(c.other), c.same) << c.held << " / " << c.other;
    auto held = lock_instance_for_update(c.held);
    ASSERT_TRUE(held) << c.held;
    EXPECT_EQ(is_instance_locked_for_update(c.other), c.same) << c.held << " / " << c.other;
    EXPECT_EQ(static_cast<bool>(lock_instance_for_update(c.other)), !c.same) << c.held << " / " << c.other;
  }
}

// A holder that never reaches its release: cancelled while it waits, or failing by an
// exception. Its guard goes with its coroutine frame either way.
TEST(UpdateLockTest, AHolderCancelledMidWaitOrThrowingReleasesTheFolder) {
  const std::filesystem::path folder = "/games/versions/cancelled";
  auto runtime = runtime::Runtime::create({.workers = 2}).value();
  runtime::VirtualTime time(*runtime, runtime::VirtualTime::Mode::manual);

  auto holder = runtime->spawn([&]() -> boost::asio::awaitable<int> {
    auto lock = lock_instance_for_update(folder);
    EXPECT_TRUE(lock);
    co_await time.sleep(std::chrono::hours(1));
    co_return 0;
  });
  ASSERT_TRUE(test::eventually([&] { return time.sleepers() == 1; }));
  EXPECT_TRUE(is_instance_locked_for_update(folder));
  holder.abort();
  auto joined = std::move(holder).wait();
  ASSERT_FALSE(joined);
  EXPECT_TRUE(joined.error().is_cancelled());
  EXPECT_TRUE(lock_instance_for_update(folder));

  auto thrower = runtime->spawn([&]() -> boost::asio::awaitable<int> {
    auto lock = lock_instance_for_update(folder);
    EXPECT_TRUE(lock);
    co_await time.sleep(std::chrono::seconds(0));
    throw std::runtime_error("disk on fire");
  });
  auto thrown = std::move(thrower).wait();
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(thrown.error().is_panic());
  EXPECT_FALSE(is_instance_locked_for_update(folder));
}

}  // namespace
}  // namespace olvex::instance::modpack_update
