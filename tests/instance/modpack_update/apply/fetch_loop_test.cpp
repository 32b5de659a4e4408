// The commit's fetch scheduling: how many singles and batches run at once, the progress after
// each item, the first failure kept while the running items are awaited, what an item throws,
// and a stop of the job, seen between rounds or while waiting, telling the running items to stop.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/fetch_loop.hpp"
#include "runtime/runtime.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace asio = boost::asio;

asio::awaitable<void> yield() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

class LoopHost final : public ApplyHost {
 public:
  std::uint32_t concurrency = 4;
  // Set by items, which may run on other threads than the loop.
  std::atomic<bool> stop_flag = false;    // what is_cancelled answers
  std::atomic<bool> stop_signal = false;  // completes cancelled()
  std::vector<JobProgress> reports;

  Done ensure_not_running() override { return utils::ok; }
  std::uint32_t download_concurrency() override { return concurrency; }
  asio::awaitable<Done> download_blob(tasks::net::DownloadParam) override { co_return utils::ok; }
  asio::awaitable<Done> apply_loader_change(BaselineLoader) override { co_return utils::ok; }
  asio::awaitable<Done> apply_components(const StoredComponentPack&, std::filesystem::path) override {
    co_return utils::ok;
  }
  asio::awaitable<Done> finish_client(std::string) override { co_return utils::ok; }
  void report_progress(const JobProgress& progress) override { reports.push_back(progress); }
  bool is_cancelled() override { return stop_flag; }
  asio::awaitable<void> cancelled() override {
    while (!stop_signal) co_await yield();
  }
  Done begin_commit() override { return utils::ok; }
};

// What one item does: how many rounds it takes, how it ends, and what it does to the host
// when it starts.
struct Script {
  int rounds = 3;
  std::optional<std::string> failure;
  bool forever = false;
  bool sets_stop_flag = false;
  bool sends_stop = false;
  // Held, before anything else, until the named item has started or has ended.
  std::optional<std::string> after_start_of;
  std::optional<std::string> after_end_of;
};

Script lasting(int rounds, std::optional<std::string> failure = std::nullopt) {
  Script script;
  script.rounds = rounds;
  script.failure = std::move(failure);
  return script;
}
Script endless() {
  Script script;
  script.forever = true;
  return script;
}
// Asks for the stop once the other item has started (until then nothing else runs that could
// be told to stop): through the flag is_cancelled reads, or by completing cancelled().
Script stopping(bool through_flag, std::string once_started) {
  Script script = through_flag ? lasting(1) : endless();
  (through_flag ? script.sets_stop_flag : script.sends_stop) = true;
  script.after_start_of = std::move(once_started);
  return script;
}

// Items may run on several threads at once: each look and change is under the lock.
struct Observed {
  std::mutex mutex;
  int singles_now = 0, batches_now = 0, most_singles = 0, most_batches = 0;
  std::vector<std::string> started;
  std::set<std::string> ended;    // ran to their own end
  std::set<std::string> stopped;  // told to stop while running
  // Each item holds until as many of its kind ran at once, or all of its kind started: the
  // singles run on other threads than the loop, and could otherwise end before the loop has
  // started as many as it may.
  int hold_singles = 0, hold_batches = 0;
  int total_singles = 0, total_batches = 0;
  int singles_started = 0, batches_started = 0;

  bool may_go(const Script& script, bool single) {
    std::lock_guard lock(mutex);
    if (script.after_start_of && std::find(started.begin(), started.end(), *script.after_start_of) == started.end()) {
      return false;
    }
    if (script.after_end_of && !ended.contains(*script.after_end_of)) return false;
    if (single) return most_singles >= hold_singles || singles_started >= total_singles;
    return most_batches >= hold_batches || batches_started >= total_batches;
  }
};

std::string name_of(const WorkItem& item) {
  if (const auto* entry = std::get_if<FetchEntry>(&item.job)) return entry->dest.string();
  return std::get<ArchiveBatch>(item.job).archive.string();
}

WorkItem single(const std::string& name, std::uint64_t bytes = 10) { return WorkItem{FetchEntry{nullptr, name}, 1, bytes}; }
WorkItem batch(const std::string& name, std::uint64_t files = 3, std::uint64_t bytes = 30) {
  return WorkItem{ArchiveBatch{name, {}}, files, bytes};
}

FetchItemRunner runner(LoopHost& host, std::map<std::string, Script> scripts, std::shared_ptr<Observed> seen) {
  return [&host, scripts = std::move(scripts), seen](const WorkItem& item) -> asio::awaitable<Done> {
    const std::string name = name_of(item);
    const Script script = scripts.contains(name) ? scripts.at(name) : Script{};
    int& now = item.single() ? seen->singles_now : seen->batches_now;
    int& most = item.single() ? seen->most_singles : seen->most_batches;
    {
      std::lock_guard lock(seen->mutex);
      seen->started.push_back(name);
      ++(item.single() ? seen->singles_started : seen->batches_started);
      most = std::max(most, ++now);
    }
    try {
      // Bounded, so that a loop that never starts what the item waits for fails the test
      // instead of hanging it.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!seen->may_go(script, item.single())) {
        if (std::chrono::steady_clock::now() > give_up) {
          ADD_FAILURE() << name << " waited in vain";
          break;
        }
        co_await yield();
      }
      if (script.sets_stop_flag) host.stop_flag = true;
      if (script.sends_stop) host.stop_signal = true;
      for (int round = 0; script.forever || round < script.rounds; ++round) co_await yield();
    } catch (...) {
      std::lock_guard lock(seen->mutex);
      --now;
      seen->stopped.insert(name);
      throw;
    }
    {
      std::lock_guard lock(seen->mutex);
      --now;
      seen->ended.insert(name);
    }
    if (script.failure) co_return utils::fail(utils::OlvexError(*script.failure));
    co_return utils::ok;
  };
}

FetchLoopOutcome run_loop(LoopHost& host, FetchWork work, JobProgress& progress, FetchItemRunner run) {
  auto runtime = runtime::Runtime::create().value();
  auto joined = runtime->block_on(run_fetch_loop(host, std::move(work), progress, std::move(run)));
  EXPECT_TRUE(joined);
  return std::move(joined).value();
}

TEST(FetchLoopTest, SinglesRunUpToTheConcurrencyAndBatchesUpToEight) {
  struct Case {
    std::uint32_t concurrency;
    int singles, batches;
    int most_singles, most_batches;
    std::uint32_t reported_concurrency;
  };
  for (const Case& c : std::vector<Case>{{0, 5, 0, 1, 0, 1},
                                         {3, 10, 0, 3, 0, 3},
                                         {16, 4, 12, 4, 8, 16},
                                         {2, 0, 20, 0, 8, 2},
                                         {1, 0, 0, 0, 0, 1}}) {
    SCOPED_TRACE("concurrency " + std::to_string(c.concurrency) + ", " + std::to_string(c.singles) + " singles, " +
                 std::to_string(c.batches) + " batches");
    LoopHost host;
    host.concurrency = c.concurrency;
    FetchWork work;
    for (int i = 0; i < c.singles; ++i) work.singles.push_back(single("s" + std::to_string(i)));
    for (int i = 0; i < c.batches; ++i) work.batches.push_back(batch("b" + std::to_string(i)));
    auto seen = std::make_shared<Observed>();
    seen->hold_singles = c.most_singles;
    seen->hold_batches = c.most_batches;
    seen->total_singles = c.singles;
    seen->total_batches = c.batches;
    JobProgress progress{2, 2 + std::uint64_t(c.singles) + 3 * std::uint64_t(c.batches), 5, 5, ProgressStage::Locating};
    const auto outcome = run_loop(host, std::move(work), progress, runner(host, {}, seen));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.concurrency, c.reported_concurrency);
    EXPECT_EQ(seen->most_singles, c.most_singles);
    EXPECT_EQ(seen->most_batches, c.most_batches);
    EXPECT_EQ(seen->ended.size(), std::size_t(c.singles + c.batches));
    // Once at the start and once per item, counting on from what was already staged.
    ASSERT_EQ(host.reports.size(), std::size_t(1 + c.singles + c.batches));
    EXPECT_EQ(host.reports.front().done, 2U);
    EXPECT_EQ(host.reports.front().bytes_done, 5U);
    for (const auto& report : host.reports) EXPECT_EQ(report.stage, ProgressStage::Fetching);
    EXPECT_EQ(host.reports.back().done, progress.total);
    EXPECT_EQ(host.reports.back().bytes_done, 5 + 10 * std::uint64_t(c.singles) + 30 * std::uint64_t(c.batches));
    EXPECT_EQ(outcome.single_files, std::uint64_t(c.singles));
    EXPECT_EQ(outcome.single_bytes, 10 * std::uint64_t(c.singles));
    EXPECT_EQ(outcome.last_single.has_value(), c.singles > 0);
  }
}

// A single's own steps hold neither the loop nor the other singles: the first one keeps its
// thread until the second has started, which it can only do elsewhere.
TEST(FetchLoopTest, SinglesRunSideBySideOffTheLoopsStrand) {
  std::mutex mutex;
  std::condition_variable changed;
  bool second_started = false;
  bool waited_in_vain = false;
  FetchItemRunner run = [&](const WorkItem& item) -> asio::awaitable<Done> {
    if (name_of(item) == "first") {
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return second_started; })) waited_in_vain = true;
    } else {
      {
        std::lock_guard lock(mutex);
        second_started = true;
      }
      changed.notify_all();
    }
    co_return utils::ok;
  };
  LoopHost host;
  host.concurrency = 2;
  FetchWork work;
  work.singles.push_back(single("first"));
  work.singles.push_back(single("second"));
  JobProgress progress{0, 2, 0, 20, ProgressStage::Locating};
  auto runtime = runtime::Runtime::create(runtime::Runtime::Options{.workers = 4}).value();
  auto joined = runtime->block_on(run_fetch_loop(host, std::move(work), progress, std::move(run)));
  ASSERT_TRUE(joined);
  EXPECT_TRUE(joined->result);
  EXPECT_FALSE(waited_in_vain) << "the second single waited for the first one's thread";
  EXPECT_EQ(host.reports.back().done, 2U);
}

// Both failures are batches, which run on the loop's own strand, so that which of them ends
// first is fixed; the slow single holds until the later one has ended, so that it still runs
// when the failures are seen and the other single, waiting for its place, is never started.
TEST(FetchLoopTest, TheFirstFailureIsKeptAndTheRunningItemsAreAwaited) {
  LoopHost host;
  host.concurrency = 1;
  FetchWork work;
  for (const char* name : {"slow", "never started"}) work.singles.push_back(single(name));
  for (const char* name : {"fails first", "fails later", "batch ok"}) work.batches.push_back(batch(name));
  auto seen = std::make_shared<Observed>();
  Script slow = lasting(1);
  slow.after_end_of = "fails later";
  const std::map<std::string, Script> scripts = {
      {"slow", slow},
      {"fails first", lasting(2, "FIRST")},
      {"fails later", lasting(6, "SECOND")},
      {"batch ok", lasting(1)},
  };
  JobProgress progress{0, 11, 0, 110, ProgressStage::Locating};
  const auto outcome = run_loop(host, std::move(work), progress, runner(host, scripts, seen));
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error().message, "FIRST");
  EXPECT_EQ(seen->ended, (std::set<std::string>{"slow", "fails first", "fails later", "batch ok"}));
  EXPECT_TRUE(seen->stopped.empty());
  EXPECT_EQ(std::count(seen->started.begin(), seen->started.end(), "never started"), 0);
  // The items that ended well still count.
  EXPECT_EQ(host.reports.back().done, 4U);
}

// What an item throws ends it as a failure, whatever was thrown; the loop never waits for an
// end that does not come.
TEST(FetchLoopTest, AnItemThatThrowsEndsAsAFailure) {
  struct Case {
    const char* name;
    bool single;
    bool standard;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{{"a single, a standard exception", true, true, "broken"},
                                         {"a single, anything else", true, false, "a fetch item ended without a result"},
                                         {"a batch, a standard exception", false, true, "broken"},
                                         {"a batch, anything else", false, false, "a fetch item ended without a result"}}) {
    SCOPED_TRACE(c.name);
    LoopHost host;
    host.concurrency = 2;
    FetchWork work;
    if (c.single) {
      work.singles.push_back(single("throws"));
    } else {
      work.batches.push_back(batch("throws"));
    }
    FetchItemRunner run = [standard = c.standard](const WorkItem&) -> asio::awaitable<Done> {
      co_await yield();
      if (standard) throw std::runtime_error("broken");
      throw 42;
    };
    JobProgress progress{0, 3, 0, 30, ProgressStage::Locating};
    const auto outcome = run_loop(host, std::move(work), progress, std::move(run));
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().message, c.message);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(host.reports.size(), 1U) << "a failed item counted as done";
  }
}

TEST(FetchLoopTest, AStopEndsTheLoopAfterTellingTheRunningItemsToStop) {
  struct Case {
    const char* name;
    std::map<std::string, Script> scripts;
  };
  const std::vector<Case> cases = {
      {"asked between rounds", {{"s0", stopping(true, "s1")}, {"s1", endless()}}},
      {"signalled while waiting", {{"s0", stopping(false, "s1")}, {"s1", endless()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopHost host;
    host.concurrency = 2;
    FetchWork work;
    for (int i = 0; i < 5; ++i) work.singles.push_back(single("s" + std::to_string(i)));
    auto seen = std::make_shared<Observed>();
    JobProgress progress{0, 5, 0, 50, ProgressStage::Locating};
    const auto outcome = run_loop(host, std::move(work), progress, runner(host, c.scripts, seen));
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().message, "MODPACK_INSTALL_INTERRUPTED");
    EXPECT_TRUE(seen->stopped.contains("s1"));
    EXPECT_EQ(seen->singles_now, 0) << "an item still ran when the loop answered";
    EXPECT_LE(seen->started.size(), 3U);
  }
}

TEST(FetchLoopTest, AStopAlreadyAskedStartsNothing) {
  LoopHost host;
  host.stop_flag = true;
  FetchWork work;
  work.singles.push_back(single("s0"));
  auto seen = std::make_shared<Observed>();
  JobProgress progress{0, 1, 0, 10, ProgressStage::Locating};
  const auto outcome = run_loop(host, std::move(work), progress, runner(host, {}, seen));
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error().message, "MODPACK_INSTALL_INTERRUPTED");
  EXPECT_TRUE(seen->started.empty());
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
