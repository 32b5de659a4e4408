// The job registry and the prepare registry: who may register over whom, the bounded wait for
// a preparation to give way, and the entries a preparation leaves (or does not) when it ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/workspace/prepare_registry.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "support/eventually.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using Registration = utils::Result<InstanceJobRegistration, std::string>;

class InstanceJobsTest : public ::testing::Test {
 protected:
  // Each test its own folder and id: the registries live for the whole test program.
  InstanceJobsTest()
      : folder_(fs::path("/games/versions") / ::testing::UnitTest::GetInstance()->current_test_info()->name()),
        id_(std::string("id-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return runtime_->spawn(std::move(work)).wait().value();
  }
  Registration acquire(InstanceJobKind kind, std::optional<std::string> key) {
    return run(acquire_instance_job(folder_, kind, std::move(key), time_));
  }

  // A preparation that registers its job and then waits until it is stopped.
  boost::asio::awaitable<PrepareAnswer> endless_preparation() {
    auto registered = co_await acquire_instance_job(folder_, InstanceJobKind::Prepare, std::nullopt, time_);
    if (!registered) co_return utils::fail(utils::OlvexError(registered.error()));
    co_await never_.sleep(std::chrono::hours(24));
    co_return std::string("plan");
  }
  runtime::JoinHandle<PrepareAnswer> start_preparation() {
    auto command = runtime_->spawn(run_prepare_task(*runtime_, id_, endless_preparation()));
    EXPECT_TRUE(test::eventually([&] { return has_prepare_task(id_) && is_instance_job_registered(folder_); }));
    return command;
  }
  static std::string answer_of(runtime::JoinHandle<PrepareAnswer> command) {
    auto joined = std::move(command).wait();
    if (!joined) return "<not joined>";
    return *joined ? **joined : joined->error().message;
  }

  fs::path folder_;
  std::string id_;
  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  // Jumps ahead whenever the runtime is idle: the pauses between attempts.
  runtime::VirtualTime time_{*runtime_};
  // Never moves: a wait that only an abort ends.
  runtime::VirtualTime never_;
};

TEST_F(InstanceJobsTest, AnExclusiveJobIsNeverRegisteredOverAndChangesNothing) {
  auto first = register_exclusive_instance_job(folder_);
  ASSERT_TRUE(first);
  // The other separator names the same directory.
  std::string other = folder_.native();
  std::replace(other.begin(), other.end(), '/', '\\');
  for (InstanceJobKind kind : {InstanceJobKind::Exclusive, InstanceJobKind::Prepare}) {
    JobRegistrationOutcome outcome = register_instance_job(other, kind);
    ASSERT_TRUE(std::holds_alternative<JobOccupied>(outcome));
    EXPECT_EQ(std::get<JobOccupied>(outcome).kind, 0);
  }
  const auto before = time_.now();
  EXPECT_EQ(acquire(InstanceJobKind::Exclusive, id_).error(), "MODPACK_UPDATE_BUSY");
  EXPECT_EQ(time_.now(), before);  // refused without a pause

  first->unregister_instance_job();
  EXPECT_FALSE(is_instance_job_registered(folder_));
  auto prepare = acquire(InstanceJobKind::Prepare, std::nullopt);
  ASSERT_TRUE(prepare);
  // A preparation met by a job that must not wait is as busy as any other.
  EXPECT_EQ(register_exclusive_instance_job(folder_).error(), "MODPACK_UPDATE_BUSY");
  JobRegistrationOutcome met = register_instance_job(folder_, InstanceJobKind::Exclusive);
  EXPECT_EQ(std::get<JobOccupied>(met).kind, 1);
}

TEST_F(InstanceJobsTest, APreparationThatNeverGivesWayEndsTheWaitAfter500Attempts) {
  auto stuck = register_instance_job(folder_, InstanceJobKind::Prepare);
  ASSERT_TRUE(std::holds_alternative<InstanceJobRegistration>(stuck));
  const auto before = time_.now();
  // The key names no registered preparation, so cancelling it stops nothing.
  EXPECT_EQ(acquire(InstanceJobKind::Exclusive, id_).error(), "MODPACK_UPDATE_BUSY");
  EXPECT_EQ(time_.now() - before, 499 * std::chrono::milliseconds(10));
  EXPECT_TRUE(is_instance_job_registered(folder_));
}

TEST_F(InstanceJobsTest, AWaitingJobPreemptsARegisteredPreparation) {
  auto command = start_preparation();
  auto recovered = acquire(InstanceJobKind::Exclusive, id_);
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_EQ(answer_of(std::move(command)), "MODPACK_UPDATE_PREPARE_CANCELLED");
  EXPECT_FALSE(has_prepare_task(id_));
  EXPECT_TRUE(is_instance_job_registered(folder_));
  recovered->unregister_instance_job();
  EXPECT_FALSE(is_instance_job_registered(folder_));
}

TEST_F(InstanceJobsTest, ASecondPreparationCancelsTheFirstAndKeepsItsOwnEntry) {
  auto first = start_preparation();
  auto second = runtime_->spawn(run_prepare_task(*runtime_, id_, endless_preparation()));
  EXPECT_EQ(answer_of(std::move(first)), "MODPACK_UPDATE_PREPARE_CANCELLED");
  ASSERT_TRUE(test::eventually([&] { return has_prepare_task(id_) && is_instance_job_registered(folder_); }));
  cancel_prepare(id_);
  EXPECT_EQ(answer_of(std::move(second)), "MODPACK_UPDATE_PREPARE_CANCELLED");
  EXPECT_FALSE(has_prepare_task(id_));
  EXPECT_FALSE(is_instance_job_registered(folder_));
}

TEST_F(InstanceJobsTest, APreparationsAnswerOrFailureReachesItsCommand) {
  auto finished = [&]() -> boost::asio::awaitable<PrepareAnswer> { co_return std::string("{\"planHash\":\"x\"}"); };
  EXPECT_EQ(answer_of(runtime_->spawn(run_prepare_task(*runtime_, id_, finished()))), "{\"planHash\":\"x\"}");
  EXPECT_FALSE(has_prepare_task(id_));

  auto failing = [&]() -> boost::asio::awaitable<PrepareAnswer> {
    auto registered = co_await acquire_instance_job(folder_, InstanceJobKind::Prepare, std::nullopt, time_);
    EXPECT_TRUE(registered);
    throw std::runtime_error("plan table torn");
  };
  const std::string answer = answer_of(runtime_->spawn(run_prepare_task(*runtime_, id_, failing())));
  EXPECT_TRUE(answer.starts_with("modpack update preparation failed: task ")) << answer;
  EXPECT_NE(answer.find("plan table torn"), std::string::npos) << answer;
  EXPECT_FALSE(has_prepare_task(id_));
  EXPECT_FALSE(is_instance_job_registered(folder_));
}

// The guard order of a job: its registration, then the operation lock around its file work. A
// job cancelled while it waits holding both leaves neither behind.
TEST_F(InstanceJobsTest, AJobCancelledMidWaitReleasesItsRegistrationAndLock) {
  auto job = runtime_->spawn([&]() -> boost::asio::awaitable<int> {
    auto registered = register_exclusive_instance_job(folder_);
    EXPECT_TRUE(registered);
    auto locked = lock_instance_for_update(folder_);
    EXPECT_TRUE(locked);
    co_await never_.sleep(std::chrono::hours(1));
    co_return 0;
  });
  ASSERT_TRUE(test::eventually([&] { return never_.sleepers() == 1; }));
  EXPECT_TRUE(is_instance_job_registered(folder_));
  EXPECT_TRUE(is_instance_locked_for_update(folder_));
  job.abort();
  auto joined = std::move(job).wait();
  ASSERT_FALSE(joined);
  EXPECT_TRUE(joined.error().is_cancelled());
  EXPECT_TRUE(register_exclusive_instance_job(folder_));
  EXPECT_TRUE(lock_instance_for_update(folder_));
}

TEST_F(InstanceJobsTest, AReplacedEntryIsLeftRunningAndOnlyItsOwnerRemovesIt) {
  auto first = runtime_->spawn(never_.sleep(std::chrono::hours(1)));
  auto second = runtime_->spawn(never_.sleep(std::chrono::hours(1)));
  store_prepare_task(id_, first.abort_handle());
  store_prepare_task(id_, second.abort_handle());
  EXPECT_FALSE(first.is_finished());
  forget_prepare_task(id_, first.id());
  EXPECT_TRUE(has_prepare_task(id_, second.id()));
  cancel_prepare(id_);
  EXPECT_FALSE(has_prepare_task(id_));
  auto stopped = std::move(second).wait();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is_cancelled());
  first.abort();
}

}  // namespace
}  // namespace olvex::instance::modpack_update
