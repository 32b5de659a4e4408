/*
 * Hashes small files in a directory of the test's own and compares the result with an expected
 * SHA-1 text. Besides matches and mismatches, the tests pin the exact error messages and check
 * that validation leaves the file on disk untouched. The directory is made before each test and
 * removed with its contents afterwards.
 */
#include "tasks/net/sha1_validation.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace olvex::tasks::net {
namespace {

class Sha1ValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("olvex-sha1-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& content) {
    auto path = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the path is handed out.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(Sha1ValidationTest, ComparesTheLowerCaseDigestExactly) {
  auto abc = write("abc.txt", "abc");
  auto empty = write("empty", "");
  // Larger than one read, so the digest runs over several pieces.
  auto big = write("big", std::string(3 * 1024 * 1024 + 7, 'a'));
  const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
  struct Case {
    std::filesystem::path path;
    std::string expected;
    bool ok;
  };
  // The comparison is byte for byte: upper case, a trailing space or line break, and an empty text
  // all fail. An expected value therefore has to arrive trimmed and in lower case.
  const Case cases[] = {
      {abc, abc_sha1, true},
      {empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709", true},
      {big, "ba93b0c4acebfa4cd092922222c8491f8326af34", true},
      {abc, "A9993E364706816ABA3E25717850C26C9CD0D89D", false},
      {abc, abc_sha1 + " ", false},
      {abc, abc_sha1 + "\n", false},
      {abc, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto result = validate_file_sha1(c.path, c.expected);
    EXPECT_EQ(result.has_value(), c.ok);
    // The message repeats the expected text unchanged, stray space or line break included.
    if (!c.ok && c.path == abc) {
      EXPECT_EQ(result.error(), "SHA1 mismatch for " + abc.string() + ": expected " + c.expected + ", got " + abc_sha1);
    }
  }
  auto big_digest = file_sha1_hex(big);
  ASSERT_TRUE(big_digest);
  EXPECT_TRUE(validate_file_sha1(big, *big_digest));
  // Twenty digest bytes at two hex digits each.
  EXPECT_EQ(big_digest->size(), 40u);
}

TEST_F(Sha1ValidationTest, LeavesTheFileAsItWas) {
  auto path = write("keep", "content");
  auto before = std::filesystem::last_write_time(path);
  EXPECT_FALSE(validate_file_sha1(path, "0000000000000000000000000000000000000000"));
  // A mismatch is only reported; removing or replacing the file is left to the caller.
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 7u);
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

TEST_F(Sha1ValidationTest, ReportsOpenAndReadFailures) {
  auto missing = dir_ / "missing.jar";
  // The expected text does not matter here, because the failure comes before there is a digest to
  // compare.
  auto result = validate_file_sha1(missing, "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to open file " + missing.string() + ": No such file or directory (os error 2)");
  // A directory opens but cannot be read.
  auto directory = validate_file_sha1(dir_, "x");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), "Failed to copy data for SHA1 validation: Is a directory (os error 21)");
}

}  // namespace
}  // namespace olvex::tasks::net
