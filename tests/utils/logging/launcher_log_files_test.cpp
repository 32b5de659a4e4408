/*
 * Covers the life of launcher log files, from naming to removal by age. A file name carries its
 * creation time in seconds, the parser reads that number back, and the purge compares it with a
 * cut-off thirty days before the given clock. The purge tests fill a scratch folder, run one pass
 * at a chosen time, and then look at what remains and at the warnings a private logger has
 * collected.
 */
#include "utils/logging/launcher_log_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "utils/logging/logger.hpp"
#include "utils/logging/scratch_dir.hpp"

namespace olvex::utils::logging {
namespace {

using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

// Fixed times in seconds since the epoch keep the cut-off arithmetic independent of the real
// clock.
std::chrono::system_clock::time_point at(std::int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// Lists direct children only, files and folders alike, so a subfolder shows up by its name but not
// by what it holds.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(LauncherLogFileName, FixedOnFirstUseForTheWholeProcess) {
  // Taken before the first call in this test, so a name fixed here can carry a stamp only slightly
  // later than this value.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Each thread writes to its own element and the vector is not resized meanwhile, so no lock is
  // needed. Comparing addresses rather than text proves that the racing callers got the same
  // string object.
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &launcher_log_file_name(); });
  }
  for (auto& t : threads) t.join();
  const std::string& name = launcher_log_file_name();
  for (const auto* s : seen) EXPECT_EQ(s, &name);

  ASSERT_TRUE(name.starts_with("launcher_log_")) << name;
  const auto stamp = launcher_log_timestamp(name + ".log");
  ASSERT_TRUE(stamp) << name;
  // Another test may have asked first, so only the upper bound is tight.
  EXPECT_GT(*stamp, 1'700'000'000u);
  EXPECT_LE(*stamp, static_cast<std::uint64_t>(before) + 1);

  // Stamps count whole seconds, so a wait of 1.1 s is sure to cross a second boundary. A name
  // worked out afresh from the clock would now differ.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(launcher_log_file_name(), name);
  EXPECT_EQ(launcher_log_file_path("/logs/launcher"),
            fs::path("/logs/launcher") / (name + ".log"));
}

TEST(LauncherLogFileName, FromSeconds) {
  EXPECT_EQ(launcher_log_file_name_at(1736500000), "launcher_log_1736500000");
  EXPECT_EQ(launcher_log_file_name_at(0), "launcher_log_0");
  // A clock before the epoch is clamped to 0, which keeps a minus sign out of the name. The parser
  // rejects such a sign.
  EXPECT_EQ(launcher_log_file_name_at(-5), "launcher_log_0");
}

TEST(LauncherLogTimestamp, OnlyExactLauncherLogNames) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> stamp;
  };
  // 18446744073709551615 is the largest 64-bit unsigned value and is accepted. One more must give
  // no stamp: a wrapped result of 0 would make the file look very old to the purge.
  const Case cases[] = {
      {"launcher_log_407999.log", 407999},
      {"launcher_log_0.log", 0},
      {"launcher_log_007.log", 7},
      {"launcher_log_18446744073709551615.log", 18446744073709551615ull},
      {"launcher_log_18446744073709551616.log", std::nullopt},
      {"launcher_log_99999999999999999999999.log", std::nullopt},
      {"launcher_log_.log", std::nullopt},
      {"launcher_log_12.txt", std::nullopt},
      {"Launcher_log_12.log", std::nullopt},
      {"launcher_log_12.log.bak", std::nullopt},
      {"launcher_log_12.LOG", std::nullopt},
      {"xlauncher_log_12.log", std::nullopt},
      {"launcher_log_1a.log", std::nullopt},
      {"launcher_log_-1.log", std::nullopt},
      {"launcher_log_+1.log", std::nullopt},
      {"launcher_log_ 1.log", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher_log_timestamp(c.name), c.stamp) << c.name;
}

TEST(LauncherLogCutoff, ThirtyDaysBackOrZero) {
  // Thirty days are 2,592,000 seconds, so 3,000,000 - 2,592,000 = 408,000.
  EXPECT_EQ(launcher_log_cutoff(at(3'000'000)), 408'000u);
  EXPECT_EQ(launcher_log_cutoff(at(2'592'000)), 0u);
  // One second short of thirty days would give -1. As an unsigned number that would be huge and
  // make almost any log count as old, so the result stops at 0.
  EXPECT_EQ(launcher_log_cutoff(at(2'591'999)), 0u);
  EXPECT_EQ(launcher_log_cutoff(at(0)), 0u);
  EXPECT_EQ(launcher_log_cutoff(at(-100)), 0u);
}

TEST(LauncherLogDir, CreatedWithItsParents) {
  ScratchDir dir;
  const fs::path app_logs = dir.path() / "a" / "b" / "logs";
  auto got = get_launcher_log_dir(app_logs);
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, app_logs / "launcher");
  EXPECT_TRUE(fs::is_directory(*got));
  EXPECT_TRUE(get_launcher_log_dir(app_logs));  // already there
}

// A logger whose page events collect the warnings of the purge.
class PurgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoggerConfig config;
    // The logger's own file sits outside logs/launcher, so it neither shows up in the folder
    // listings nor meets the purge.
    config.log_file = scratch_.path() / "purge-warnings.log";
    config.emit_page_event = [this](std::string_view, std::string payload) {
      warnings_.push_back(std::move(payload));
    };
    ASSERT_TRUE(logger_.configure(std::move(config)));
    launcher_ = scratch_.path() / "logs" / "launcher";
    fs::create_directories(launcher_);
  }

  // Takes the current time as a callable, so each test picks the moment of the pass. At 3,000,000
  // the cut-off is 408,000.
  void purge_at(std::int64_t seconds) {
    purge_old_launcher_logs(scratch_.path() / "logs", [seconds] { return at(seconds); }, logger_);
  }

  // Declared first and so destroyed last: the folder outlives the logger that has a file open in
  // it.
  ScratchDir scratch_;
  fs::path launcher_;
  Logger logger_;
  std::vector<std::string> warnings_;
};

TEST_F(PurgeTest, DeletesOnlyLauncherLogFilesOlderThanTheCutoff) {
  const std::vector<std::string> keep = {
      "launcher_log_408000.log",  // equal to the cut-off
      "launcher_log_2999999.log",
      "launcher_log_.log",
      "launcher_log_12.txt",
      "Launcher_log_12.log",
      "launcher_log_12.log.bak",
      "launcher_log_99999999999999999999999.log",
      "notes.txt",
  };
  for (const auto& name : keep) write_file(launcher_ / name, "x");
  // One second below the cut-off of 408,000, so this is the youngest stamp that is still removed.
  // The comparison is strict, which is why 408000 is in the list above.
  write_file(launcher_ / "launcher_log_407999.log", "old");
  write_file(launcher_ / "launcher_log_1.log", "older");
  // Subfolders are not entered, however old what they hold.
  fs::create_directories(launcher_ / "archive");
  write_file(launcher_ / "archive" / "launcher_log_5.log", "in a subfolder");

  purge_at(3'000'000);

  std::set<std::string> expected(keep.begin(), keep.end());
  expected.insert("archive");
  EXPECT_EQ(names_in(launcher_), expected);
  EXPECT_TRUE(fs::exists(launcher_ / "archive" / "launcher_log_5.log"));
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(PurgeTest, AFolderNamedLikeAnOldLogIsKeptWithAWarning) {
  // The name parses as stamp 100, well below the cut-off, so the age check alone would pick it.
  // The removal must then fail on the folder and leave its content in place.
  fs::create_directories(launcher_ / "launcher_log_100.log");
  write_file(launcher_ / "launcher_log_100.log" / "inside", "x");
  write_file(launcher_ / "launcher_log_200.log", "old");

  purge_at(3'000'000);

  EXPECT_TRUE(fs::is_directory(launcher_ / "launcher_log_100.log"));
  EXPECT_TRUE(fs::exists(launcher_ / "launcher_log_100.log" / "inside"));
  EXPECT_FALSE(fs::exists(launcher_ / "launcher_log_200.log"));  // the pass went on
  // Exactly one warning: removing launcher_log_200.log succeeds and is not reported.
  ASSERT_EQ(warnings_.size(), 1u);
  const std::string path = (launcher_ / "launcher_log_100.log").string();
  EXPECT_NE(warnings_[0].find("[WARN] Failed to remove " + path + ": Is a directory (os error 21)"),
            std::string::npos)
      << warnings_[0];
}

TEST_F(PurgeTest, NothingIsOldBeforeThirtyDaysHavePassed) {
  write_file(launcher_ / "launcher_log_0.log", "x");
  purge_at(2'592'000);  // cut-off 0: nothing is strictly less
  // A time before the epoch gives the cut-off 0 as well, so even stamp 0 survives.
  purge_at(-5);
  EXPECT_TRUE(fs::exists(launcher_ / "launcher_log_0.log"));
}

TEST_F(PurgeTest, CreatesAMissingLauncherFolder) {
  // With no folder to scan, the pass creates it rather than failing on the missing path.
  fs::remove_all(launcher_);
  purge_at(3'000'000);
  EXPECT_TRUE(fs::is_directory(launcher_));
}

}  // namespace
}  // namespace olvex::utils::logging
