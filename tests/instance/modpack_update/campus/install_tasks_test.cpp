// The install-task map and its cancel cells: the race between a cancel and the commit, waking
// the waiters, and removal of an entry only by its own registration.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "instance/modpack_update/campus/install_tasks.hpp"

namespace olvex::instance::modpack_update {
namespace {

// Success and failure become plain strings, so one comparison checks both and the racing test can
// print what each side got.
std::string outcome(const utils::Result<void, utils::OlvexError>& result) {
  return result ? "ok" : result.error().message;
}

TEST(InstallTasksTest, ACancelBeforeTheCommitWinsAndWakesEveryWaiter) {
  const std::string id = "cancel-first";
  auto cell = std::make_shared<InstallCancelCell>();
  InstallTaskRegistration registered(id, cell);
  std::atomic<int> woken = 0;
  auto one = cell->wake.subscribe([&] { ++woken; });
  auto two = cell->wake.subscribe([&] { ++woken; });

  EXPECT_EQ(outcome(check_install_interrupted(id)), "ok");
  EXPECT_FALSE(is_cancel_requested(*cell));
  // The cancel goes through the handle found by id, which shows that the map hands out the very
  // cell the test holds.
  EXPECT_EQ(outcome(request_install_cancel(*install_task_handle(id))), "ok");
  EXPECT_EQ(woken, 2);
  EXPECT_TRUE(is_cancel_requested(*cell));
  EXPECT_EQ(outcome(check_install_interrupted(id)), "MODPACK_INSTALL_INTERRUPTED");
  // The commit has to look at the cell as it begins; the check alone would leave a gap between the
  // two calls.
  EXPECT_EQ(outcome(begin_install_commit(id)), "MODPACK_INSTALL_INTERRUPTED");
  // A second request keeps the state and wakes the waiters again.
  EXPECT_EQ(outcome(request_install_cancel(*cell)), "ok");
  EXPECT_EQ(woken, 4);
  EXPECT_TRUE(is_cancel_requested(*cell));
}

TEST(InstallTasksTest, ACommitThatBeganRefusesTheCancel) {
  const std::string id = "commit-first";
  auto cell = std::make_shared<InstallCancelCell>();
  InstallTaskRegistration registered(id, cell);
  std::atomic<int> woken = 0;
  auto waiter = cell->wake.subscribe([&] { ++woken; });

  EXPECT_EQ(outcome(begin_install_commit(id)), "ok");
  // The commit has taken the cell, so the cancel is refused, wakes nobody and leaves no request
  // behind.
  EXPECT_EQ(outcome(request_install_cancel(*cell)), "MODPACK_UPDATE_BUSY");
  EXPECT_EQ(woken, 0);
  EXPECT_FALSE(is_cancel_requested(*cell));
  EXPECT_EQ(outcome(check_install_interrupted(id)), "ok");
  // Without any cell the commit simply goes on.
  EXPECT_EQ(outcome(begin_install_commit("no-install")), "ok");
}

TEST(InstallTasksTest, OfACancelAndACommitAtTheSameTimeExactlyOneWins) {
  const std::string id = "racing";
  for (int round = 0; round < 200; ++round) {
    // Whichever side wins settles the cell for good, so each round needs a fresh one.
    auto cell = std::make_shared<InstallCancelCell>();
    InstallTaskRegistration registered(id, cell);
    std::atomic<bool> go = false;
    std::string cancel;
    std::thread canceller([&] {
      // The thread spins until the flag is set, so that both calls start close together and not
      // one thread start apart.
      while (!go.load()) {
      }
      cancel = outcome(request_install_cancel(*cell));
    });
    go = true;
    const std::string commit = outcome(begin_install_commit(id));
    // The join comes before cancel is read, because the other thread writes that string.
    canceller.join();
    const bool cancel_won = cancel == "ok" && commit == "MODPACK_INSTALL_INTERRUPTED";
    const bool commit_won = commit == "ok" && cancel == "MODPACK_UPDATE_BUSY";
    // The comparison of the two flags also fails when neither side won, for example when both
    // calls returned "ok".
    ASSERT_TRUE(cancel_won != commit_won) << "round " << round << ": cancel " << cancel << ", commit " << commit;
    EXPECT_EQ(is_cancel_requested(*cell), cancel_won);
  }
}

TEST(InstallTasksTest, OnlyTheRegistrationHoldingTheStoredCellRemovesTheEntry) {
  const std::string id = "replaced";
  auto first = std::make_shared<InstallCancelCell>();
  auto second = std::make_shared<InstallCancelCell>();
  {
    // The pointer lets the older registration end before the newer one, the reverse of normal
    // scope order.
    auto older = std::make_unique<InstallTaskRegistration>(id, first);
    InstallTaskRegistration newer(id, second);
    EXPECT_EQ(install_task_handle(id), second);
    // The map now holds the second cell, so the end of the older registration must not remove it.
    // The entry goes when the newer one leaves the block.
    older.reset();
    EXPECT_EQ(install_task_handle(id), second);
  }
  EXPECT_EQ(install_task_handle(id), nullptr);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
