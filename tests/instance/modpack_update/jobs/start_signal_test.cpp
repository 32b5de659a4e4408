/*
 * Checks that a waiting task gets true once the sender has sent, and false once the sender was
 * dropped, destroyed or overwritten without sending. The waiter runs as a task on a real runtime
 * while the test thread holds the sender, so both orders, answer first and wait first, can be
 * played through.
 */
#include "instance/modpack_update/jobs/start_signal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/runtime.hpp"
#include "shell/shell_test_app.hpp"

namespace olvex::instance::modpack_update {
namespace {

class StartSignalTest : public ::testing::Test {
 protected:
  runtime::JoinHandle<bool> waiting(StartSignalReceiver receiver) {
    // The task keeps its own copy of the receiver, so it does not depend on the caller's variable
    // staying alive.
    return runtime_->spawn([receiver]() mutable { return receiver.wait(); });
  }
  std::unique_ptr<runtime::Runtime> runtime_ = shell::test::make_runtime();
};

TEST_F(StartSignalTest, TheWaiterLearnsWhetherItMayGo) {
  for (const bool sent : {true, false}) {
    for (const bool before_wait : {true, false}) {
      SCOPED_TRACE(std::string(sent ? "sent" : "dropped") + (before_wait ? " before" : " during") + " the wait");
      auto [sender, receiver] = make_start_signal();
      if (before_wait) sent ? sender.send() : sender.drop();
      runtime::JoinHandle<bool> task = waiting(receiver);
      if (!before_wait) {
        // A slow scheduler cannot fail the check below: a task that has not begun is unfinished
        // too. The pause just gives a wait that returns too early time to show itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(task.is_finished());
        sent ? sender.send() : sender.drop();
      }
      auto answer = std::move(task).wait();
      ASSERT_TRUE(answer);
      EXPECT_EQ(*answer, sent);
    }
  }
}

TEST_F(StartSignalTest, ASenderGoneOrReplacedCountsAsDropped) {
  auto first = make_start_signal();
  auto second = make_start_signal();
  {
    // Neither send() nor drop() is called here; the end of the scope destroys the sender, and that
    // alone must answer the waiter.
    StartSignalSender gone = std::move(first.first);
  }
  EXPECT_EQ(std::move(waiting(first.second)).wait().value(), false);
  StartSignalSender sender = std::move(second.first);
  // Assigning an empty sender over a live one must end the live one's signal, or its waiter would
  // hang.
  sender = StartSignalSender();
  EXPECT_EQ(std::move(waiting(second.second)).wait().value(), false);
  // Only the first word counts.
  auto third = make_start_signal();
  third.first.send();
  third.first.drop();
  EXPECT_EQ(std::move(waiting(third.second)).wait().value(), true);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
