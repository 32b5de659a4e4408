// What the launcher does at start with a configuration file it cannot use, seen from outside:
// a FIFO in its place and a backup name that is taken already.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/host_driver.hpp"

namespace olvex::launcher_config {
namespace {

namespace fs = std::filesystem;

fs::path data_folder(const test::TempHome& home) {
  return fs::path(home.environment().at("XDG_DATA_HOME")) / "Olvex";
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(ConfigKeepAsideHostTest, AFifoInPlaceOfTheFileIsSetAsideAndTheDefaultsLoad) {
  test::TempHome home;
  fs::create_directories(data_folder(home));
  const fs::path config = data_folder(home) / "olvex.conf.json";
  ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);

  auto run = test::run_launcher({"invoke", "retrieve_launcher_config"}, home, {}, std::chrono::seconds(20));
  ASSERT_EQ(run.exit_code, 0) << "a start must not wait on the FIFO\n" << run.err;
  struct stat st {};
  ASSERT_EQ(::lstat(config.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the defaults were written in its place";
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(data_folder(home))) {
    if (entry.path().filename().string().starts_with("olvex.conf.json.corrupt-")) kept = entry.is_fifo();
  }
  EXPECT_TRUE(kept) << "the FIFO is kept aside, unread";
}

TEST(ConfigKeepAsideHostTest, ATakenBackupNameIsNeverWrittenOver) {
  test::TempHome home;
  fs::create_directories(data_folder(home));
  const fs::path config = data_folder(home) / "olvex.conf.json";
  // Backups of an earlier unreadable start in each second the run may take.
  const std::int64_t now = unix_now();
  for (std::int64_t t = now - 1; t <= now + 20; ++t) {
    std::ofstream(config.string() + ".corrupt-" + std::to_string(t)) << "earlier " << t;
  }
  std::ofstream(config) << "{ not json";

  auto run = test::run_launcher({"invoke", "retrieve_launcher_config"}, home);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (std::int64_t t = now - 1; t <= now + 20; ++t) {
    EXPECT_EQ(read_all(config.string() + ".corrupt-" + std::to_string(t)), "earlier " + std::to_string(t));
  }
  bool found = false;
  for (const auto& entry : fs::directory_iterator(data_folder(home))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("olvex.conf.json.corrupt-") && name.ends_with("-1")) {
      found = read_all(entry.path()) == "{ not json";
    }
  }
  EXPECT_TRUE(found) << "the second backup of that second has a counter";
}

}  // namespace
}  // namespace olvex::launcher_config
