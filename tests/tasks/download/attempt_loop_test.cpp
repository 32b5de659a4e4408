#include "tasks/download/attempt_loop.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "runtime/virtual_time.hpp"
#include "tasks/download/download_test_support.hpp"

namespace olvex::tasks::download {
namespace {

using namespace std::chrono_literals;
using utils::url::Url;

struct Outcome {
  std::optional<RetryAction> failure;  // none: success
};
constexpr Outcome kOk{};
constexpr Outcome kRetry{RetryAction::Retry};
constexpr Outcome kNext{RetryAction::NextSource};
constexpr Outcome kAbort{RetryAction::Abort};

struct Attempt {
  std::string url;
  std::int64_t at_seconds;
  friend bool operator==(const Attempt&, const Attempt&) = default;
};

std::ostream& operator<<(std::ostream& out, const Attempt& a) { return out << a.url << "@" << a.at_seconds << "s"; }

// Runs the loop in virtual time over an attempt operation that answers from a script, one
// outcome per call, and notes which URL each attempt went to and when.
struct LoopRun {
  utils::Result<void, std::string> result;
  std::vector<Attempt> attempts;
  std::vector<std::string> warnings;
};

LoopRun run_loop(std::vector<std::string> urls, std::uint64_t limit, std::vector<Outcome> script) {
  runtime::VirtualTime time(test::test_runtime());
  test::CapturedLog log;
  auto state = std::make_shared<LoopRun>();
  auto calls = std::make_shared<std::size_t>(0);
  const runtime::TimePoint start = time.now();
  AttemptOperation attempt = [&time, state, calls, script, start](Url url) -> boost::asio::awaitable<AttemptResult<void>> {
    const std::size_t n = (*calls)++;
    state->attempts.push_back(
        {url.text(), std::chrono::duration_cast<std::chrono::seconds>(time.now() - start).count()});
    const Outcome outcome = n < script.size() ? script[n] : kRetry;
    if (!outcome.failure) co_return utils::ok;
    co_return utils::fail(DownloadAttemptError{"failure " + std::to_string(n + 1), false, *outcome.failure});
  };
  std::vector<Url> candidates;
  for (const std::string& u : urls) candidates.push_back(Url::parse(u).value());
  state->result = test::run(download_attempt_loop(std::move(candidates), limit, std::move(attempt), time, log.logger()));
  for (const std::string& line : log.lines()) {
    if (line.find("Download failed") != std::string::npos) state->warnings.push_back(line);
  }
  return std::move(*state);
}

const std::string A = "https://a.example/f.jar";
const std::string B = "https://b.example/f.jar";
const std::string C = "https://c.example/f.jar";

TEST(AttemptLimitTest, FollowsThePolicyAndTheCandidates) {
  EXPECT_EQ(attempt_limit(net::DownloadRetryPolicy::standard(), 1), 8u);
  EXPECT_EQ(attempt_limit(net::DownloadRetryPolicy::standard(), 11), 11u);
  EXPECT_EQ(attempt_limit(net::DownloadRetryPolicy::resumable(2), 3), 3u);
  EXPECT_EQ(attempt_limit(net::DownloadRetryPolicy::resumable(0), 1), 1u);
  EXPECT_EQ(attempt_limit(net::DownloadRetryPolicy::resumable(20), 2), 20u);
  EXPECT_EQ(attempt_pause(0), 1s);
  EXPECT_EQ(attempt_pause(1), 2s);
  EXPECT_EQ(attempt_pause(2), 4s);
  EXPECT_EQ(attempt_pause(3), 8s);
  EXPECT_EQ(attempt_pause(1000), 8s);
}

TEST(AttemptLoopTest, OneSourceThatAlwaysFailsGetsEightAttemptsAndSevenPauses) {
  LoopRun run = run_loop({A}, 8, {});
  EXPECT_EQ(run.attempts, (std::vector<Attempt>{{A, 0}, {A, 1}, {A, 3}, {A, 7}, {A, 15}, {A, 23}, {A, 31}, {A, 39}}));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(), "failure 8");
  ASSERT_EQ(run.warnings.size(), 8u);
  EXPECT_NE(run.warnings[0].find("Download failed (attempt 1/8 from https://a.example/f.jar, Retry): failure 1"),
            std::string::npos)
      << run.warnings[0];
  EXPECT_NE(run.warnings[7].find("(attempt 8/8 from"), std::string::npos);
}

TEST(AttemptLoopTest, TriesTheSourcesInRoundRobinAndSkipsTheDeadOnes) {
  struct Case {
    const char* what;
    std::vector<std::string> urls;
    std::uint64_t limit;
    std::vector<Outcome> script;
    std::vector<Attempt> attempts;
    std::optional<std::string> error;  // none: success
    std::size_t warnings;
  };
  const Case cases[] = {
      {"each of three once under a limit of three", {A, B, C}, 3, {}, {{A, 0}, {B, 1}, {C, 3}}, "failure 3", 3},
      {"a limit of one", {A}, 1, {}, {{A, 0}}, "failure 1", 1},
      {"every source given up, attempts left", {A, B, C}, 8, {kNext, kNext, kNext}, {{A, 0}, {B, 0}, {C, 0}},
       "failure 3", 3},
      {"abort at once", {A, B}, 8, {kAbort}, {{A, 0}}, "failure 1", 1},
      {"a dead source is skipped after a pause", {A, B, C}, 8, {kNext, kRetry, kRetry, kOk},
       {{A, 0}, {B, 0}, {C, 2}, {B, 6}}, std::nullopt, 3},
      {"a retry, then another source works", {A, B}, 8, {kRetry, kOk}, {{A, 0}, {B, 1}}, std::nullopt, 1},
      {"success at once", {A}, 8, {kOk}, {{A, 0}}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    LoopRun run = run_loop(c.urls, c.limit, c.script);
    EXPECT_EQ(run.attempts, c.attempts) << c.what;
    if (c.error) {
      ASSERT_FALSE(run.result) << c.what;
      EXPECT_EQ(run.result.error(), *c.error) << c.what;
    } else {
      EXPECT_TRUE(run.result) << c.what;
    }
    EXPECT_EQ(run.warnings.size(), c.warnings) << c.what;
  }
  LoopRun aborted = run_loop({A, B}, 8, {kAbort});
  ASSERT_EQ(aborted.warnings.size(), 1u);
  EXPECT_NE(aborted.warnings[0].find("(attempt 1/8 from https://a.example/f.jar, Abort): failure 1"), std::string::npos);
}

TEST(AttemptLoopTest, NoSourceMeansNoAttempt) {
  LoopRun run = run_loop({}, 8, {});
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(), "no download source available");
  EXPECT_TRUE(run.attempts.empty());
  EXPECT_TRUE(run.warnings.empty());
}

}  // namespace
}  // namespace olvex::tasks::download
