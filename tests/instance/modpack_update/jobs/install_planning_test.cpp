// The install's planning runs its comparison and its pack locate side by side: what the locate
// asks and how its failures read, and how the two pieces end together (the first failure ends
// the step at once, the other piece dropped where it stands).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/apply/scripted_pack_source.hpp"
#include "instance/modpack_update/jobs/install_planning.hpp"
#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "support/eventually.hpp"

namespace olvex::instance::modpack_update {
namespace {

using namespace std::chrono_literals;
using apply::testing::LogLines;
using packs::PackSourceError;

class InstallPlanningTest : public ::testing::Test {
 protected:
  InstallPlanningTest() { LogLines::get().clear(); }

  utils::Result<void, std::string> run(PlanningPiece work) {
    return runtime_->spawn(std::move(work)).wait().value();
  }
  apply::PackGroup group(std::int64_t version, std::vector<std::string> sha1s) {
    return apply::PackGroup{std::make_shared<packs::PackLocator>(source_, version), std::move(sha1s)};
  }

  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  std::shared_ptr<apply::ScriptedPackSource> source_ = std::make_shared<apply::ScriptedPackSource>();
};

TEST_F(InstallPlanningTest, EachGroupIsLocatedOnceInOrderAndNoGroupsAskNothing) {
  EXPECT_TRUE(run(locate_install_packs({})));
  EXPECT_EQ(source_->calls.load(), 0);

  auto first = group(7, {"aa", "bb"});
  auto second = group(3, {"cc"});
  ASSERT_TRUE(run(locate_install_packs({first, second})));
  ASSERT_EQ(source_->asked.size(), 2U);
  EXPECT_EQ(source_->asked[0], (std::pair<std::int64_t, std::vector<std::string>>{7, {"aa", "bb"}}));
  EXPECT_EQ(source_->asked[1], (std::pair<std::int64_t, std::vector<std::string>>{3, {"cc"}}));
  // The commit asks the same locators later: they hold the answer, no second request.
  ASSERT_TRUE(run(locate_install_packs({first, second})));
  EXPECT_EQ(source_->calls.load(), 2);
}

TEST_F(InstallPlanningTest, AServiceCodePassesAndAnyOtherFailureReadsAsALocateFailure) {
  const std::pair<PackSourceError, const char*> cases[] = {
      {PackSourceError{PackSourceError::Unavailable{}}, "MODPACK_UPDATE_PACK_UNAVAILABLE"},
      {PackSourceError{PackSourceError::Conflict{"NOT_LATEST"}}, "MODPACK_UPDATE_STALE"},
      {PackSourceError::failed("MODPACK_UPDATE_PACK_UNAVAILABLE"), "MODPACK_UPDATE_PACK_UNAVAILABLE"},
      {PackSourceError::failed("MODPACK_UPDATE_"), "MODPACK_UPDATE_"},
      {PackSourceError::failed("MODPACK_UPDATE"), "MODPACK_UPDATE_LOCATE_LOCATING"},
      {PackSourceError::failed("error sending request: connection refused"), "MODPACK_UPDATE_LOCATE_LOCATING"},
      {PackSourceError::failed(""), "MODPACK_UPDATE_LOCATE_LOCATING"},
  };
  for (const auto& [failure, answer] : cases) {
    LogLines::get().clear();
    source_ = std::make_shared<apply::ScriptedPackSource>();
    source_->failures.emplace(7, failure);
    auto located = run(locate_install_packs({group(7, {"aa"}), group(8, {"bb"})}));
    ASSERT_FALSE(located) << answer;
    EXPECT_EQ(located.error(), answer);
    // The group after the failing one is never asked.
    EXPECT_EQ(source_->calls.load(), 1) << answer;
    EXPECT_EQ(LogLines::get().with("modpack pack locate failed: ").size(), 1U) << answer;
  }
  LogLines::get().clear();
  source_ = std::make_shared<apply::ScriptedPackSource>();
  source_->failures.emplace(7, PackSourceError::failed("connection reset"));
  (void)run(locate_install_packs({group(7, {"aa"})}));
  EXPECT_EQ(LogLines::get().with("modpack pack locate failed: connection reset").size(), 1U);
}

// A piece that ends after `delay` of its clock with `answer`, noting that it ended; with a
// clock that never moves it runs until it is cancelled.
PlanningPiece piece(runtime::VirtualTime& clock, std::chrono::hours delay, utils::Result<void, std::string> answer,
                    std::shared_ptr<std::atomic<int>> ended) {
  co_await clock.sleep(delay);
  ++*ended;
  co_return answer;
}

TEST_F(InstallPlanningTest, TheFirstFailureEndsTheStepWithoutWaitingForTheOtherPiece) {
  struct Case {
    const char* name;
    std::chrono::hours first_delay;
    utils::Result<void, std::string> first;
    std::chrono::hours second_delay;
    utils::Result<void, std::string> second;
    const char* failure;  // null: the step succeeds
    int first_ends;
    int second_ends;
  };
  const utils::Result<void, std::string> ok = utils::ok;
  const auto failed = [](const char* text) -> utils::Result<void, std::string> { return utils::fail(std::string(text)); };
  // A delay of 1000 h never comes: the clock below moves at most 10 h.
  const Case cases[] = {
      {"locate fails while planning", 1000h, ok, 1h, failed("MODPACK_UPDATE_LOCATE_LOCATING"),
       "MODPACK_UPDATE_LOCATE_LOCATING", 0, 1},
      {"planning fails while locating", 1h, failed("MODPACK_UPDATE_BOTH_VARIANTS"), 1000h, ok,
       "MODPACK_UPDATE_BOTH_VARIANTS", 1, 0},
      {"both succeed", 2h, ok, 1h, ok, nullptr, 1, 1},
      {"the later one fails", 1h, ok, 2h, failed("FILE_MISSING"), "FILE_MISSING", 1, 1},
      {"both fail, the first to end decides", 2h, failed("late"), 1h, failed("early"), "early", 0, 1},
  };
  for (const Case& c : cases) {
    runtime::VirtualTime clock;
    auto first_ends = std::make_shared<std::atomic<int>>(0);
    auto second_ends = std::make_shared<std::atomic<int>>(0);
    auto task = runtime_->spawn(both_or_first_failure(piece(clock, c.first_delay, c.first, first_ends),
                                                      piece(clock, c.second_delay, c.second, second_ends)));
    // The clock moves only once every piece still running waits on it, however slowly the
    // runtime's threads get to them.
    const auto settled = [&] {
      return test::eventually([&] {
        return task.is_finished() || clock.sleepers() + first_ends->load() + second_ends->load() == 2;
      });
    };
    for (int hour = 0; hour < 10 && settled() && !task.is_finished(); ++hour) clock.advance(1h);
    ASSERT_TRUE(test::eventually([&] { return task.is_finished(); })) << c.name;
    auto done = std::move(task).wait().value();
    if (c.failure == nullptr) {
      EXPECT_TRUE(done) << c.name;
    } else {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error(), c.failure) << c.name;
    }
    EXPECT_EQ(first_ends->load(), c.first_ends) << c.name;
    EXPECT_EQ(second_ends->load(), c.second_ends) << c.name;
  }
}

TEST_F(InstallPlanningTest, DroppingTheStepDropsBothPieces) {
  runtime::VirtualTime clock;
  auto first_ends = std::make_shared<std::atomic<int>>(0);
  auto second_ends = std::make_shared<std::atomic<int>>(0);
  auto task = runtime_->spawn(
      both_or_first_failure(piece(clock, 1000h, utils::ok, first_ends), piece(clock, 1000h, utils::ok, second_ends)));
  std::this_thread::sleep_for(10ms);
  task.abort();
  EXPECT_FALSE(std::move(task).wait());
  clock.advance(2000h);
  EXPECT_EQ(first_ends->load(), 0);
  EXPECT_EQ(second_ends->load(), 0);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
