// The executable's digest kept in the cache folder: read once per executable, read again after
// any change the file's metadata shows, never kept while the file may still change unseen.

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "launcher_config/basic_info.hpp"

namespace olvex::launcher_config {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

const std::string kFake(64, 'f');

// Long enough for the file system's clock to have moved past the last change.
void let_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string content(char fill, std::size_t size = 100'000) { return std::string(size, fill); }

class ExeDigestCacheTest : public ::testing::Test {
 protected:
  fs::path digest_file() const { return cache_ / kExeDigestCacheName; }
  // Makes the digest file claim kFake for the executable as it stands now.
  void plant_fake_digest() {
    std::vector<std::string> lines = lines_of(digest_file());
    ASSERT_FALSE(lines.empty());
    lines.front().replace(0, 64, kFake);
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    write_text(digest_file(), text);
  }

  TempDir tmp_;
  fs::path exe_ = tmp_ / "bin" / "olvex";
  fs::path cache_ = tmp_ / "cache";
};

TEST_F(ExeDigestCacheTest, AnUnchangedExecutableIsNotReadAgain) {
  write_text(exe_, content('a'));
  let_settle();
  const std::string real = file_sha256_hex(exe_);
  EXPECT_EQ(cached_file_sha256_hex(exe_, cache_), real);
  ASSERT_EQ(lines_of(digest_file()).size(), 1u);
  EXPECT_EQ(lines_of(digest_file()).front().substr(0, 64), real);

  // What the digest file says for this very file is believed without reading it.
  plant_fake_digest();
  EXPECT_EQ(cached_file_sha256_hex(exe_, cache_), kFake);

  // Through the basic information as every start builds it.
  BasicInfoSources sources{platform::linux_profile(), "1.0.0", "6.1", exe_, false, std::nullopt, cache_};
  EXPECT_EQ(collect_basic_info(sources).exe_sha256, kFake);
  sources.cache_dir.reset();
  EXPECT_EQ(collect_basic_info(sources).exe_sha256, real);
}

TEST_F(ExeDigestCacheTest, AnyChangeOfTheExecutableIsReadAgain) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"rewritten in place at the same size, its times put back",
       [](const fs::path& exe) {
         struct stat before {};
         ASSERT_EQ(::stat(exe.c_str(), &before), 0);
         const int fd = ::open(exe.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "zz", 2, 500), 2);
         ::close(fd);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, exe.c_str(), times, 0), 0);
       }},
      {"grown", [](const fs::path& exe) { std::ofstream(exe, std::ios::app) << "more"; }},
      {"replaced by another file of the same size",
       [](const fs::path& exe) {
         write_text(exe.string() + ".new", content('b'));
         fs::rename(exe.string() + ".new", exe);
       }},
      {"touched", [](const fs::path& exe) { ASSERT_EQ(::utimensat(AT_FDCWD, exe.c_str(), nullptr, 0), 0); }},
  };
  write_text(exe_, content('a'));
  for (const Case& c : cases) {
    let_settle();
    (void)cached_file_sha256_hex(exe_, cache_);
    plant_fake_digest();
    c.change(exe_);
    let_settle();
    EXPECT_EQ(cached_file_sha256_hex(exe_, cache_), file_sha256_hex(exe_)) << c.name;
    EXPECT_EQ(lines_of(digest_file()).front().substr(0, 64), file_sha256_hex(exe_)) << c.name;
  }
}

// A busy machine can take longer than the settling margin between writing a file and reading
// it, so "just now" is a modification time a minute ahead, and "settled" one a minute behind.
void set_mtime_from_now(const fs::path& file, std::chrono::seconds offset) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto at = std::chrono::duration_cast<std::chrono::seconds>(now + offset);
  const timespec times[2] = {{at.count(), 123'456'789}, {at.count(), 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST_F(ExeDigestCacheTest, AFileChangedJustNowIsNotRemembered) {
  write_text(exe_, content('a'));
  set_mtime_from_now(exe_, std::chrono::seconds(60));
  EXPECT_EQ(cached_file_sha256_hex(exe_, cache_), file_sha256_hex(exe_));
  EXPECT_FALSE(fs::exists(digest_file()));
  set_mtime_from_now(exe_, std::chrono::seconds(-60));
  let_settle();
  EXPECT_EQ(cached_file_sha256_hex(exe_, cache_), file_sha256_hex(exe_));
  EXPECT_TRUE(fs::exists(digest_file()));
}

TEST_F(ExeDigestCacheTest, SeveralExecutablesNewestFirstAndDamagedLinesDropped) {
  write_text(digest_file(), "not a line of digests\n" + std::string(64, 'G') + " 1 2 3 4 5\n" + kFake +
                                " 1 2 3 4 5 6\n" + kFake + " 1 2 x 4 5\n");
  std::vector<fs::path> exes;
  for (int i = 0; i < 10; ++i) {
    exes.push_back(tmp_ / "bin" / ("olvex-" + std::to_string(i)));
    write_text(exes.back(), content(static_cast<char>('a' + i), 1000));
  }
  let_settle();
  for (const fs::path& exe : exes) EXPECT_EQ(cached_file_sha256_hex(exe, cache_), file_sha256_hex(exe));
  const std::vector<std::string> lines = lines_of(digest_file());
  ASSERT_EQ(lines.size(), kExeDigestCacheEntries);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, 64), file_sha256_hex(exes[exes.size() - 1 - i])) << i;
  }
}

TEST_F(ExeDigestCacheTest, FailuresOfTheDigestFileCostOnlyTheReading) {
  write_text(exe_, content('a'));
  let_settle();
  write_text(tmp_ / "blocker", "a file where the cache folder should be");
  EXPECT_EQ(cached_file_sha256_hex(exe_, tmp_ / "blocker"), file_sha256_hex(exe_));
  EXPECT_EQ(cached_file_sha256_hex(exe_, tmp_ / "blocker" / "cache"), file_sha256_hex(exe_));
  EXPECT_EQ(cached_file_sha256_hex(tmp_ / "no-such-exe", cache_), "");
  EXPECT_EQ(cached_file_sha256_hex(tmp_ / "bin", cache_), "") << "a folder cannot be read";
}

}  // namespace
}  // namespace olvex::launcher_config
