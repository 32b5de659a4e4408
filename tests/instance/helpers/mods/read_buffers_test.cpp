// Files read into buffers handed from one file to the next: each read gives exactly that file's
// bytes, whatever the buffer held before.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "instance/helpers/mods/read_buffers.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::helpers::mods {
namespace {

namespace fs = std::filesystem;

TEST(ReadBuffers, EachReadGivesExactlyItsFileWhateverTheBufferHeld) {
  test::TempDir tmp;
  const std::string big(200000, 'x');
  std::ofstream(tmp.path() / "big.jar", std::ios::binary) << big;
  std::ofstream(tmp.path() / "small.jar", std::ios::binary) << "PK";
  std::ofstream(tmp.path() / "empty.jar", std::ios::binary);
  ReadBufferPool pool;
  std::string buffer = pool.take();
  ASSERT_TRUE(read_whole_file_into(tmp.path() / "big.jar", buffer));
  EXPECT_EQ(buffer, big);
  pool.give(std::move(buffer));
  buffer = pool.take();
  EXPECT_GE(buffer.capacity(), big.size());
  ASSERT_TRUE(read_whole_file_into(tmp.path() / "small.jar", buffer));
  EXPECT_EQ(buffer, "PK");
  ASSERT_TRUE(read_whole_file_into(tmp.path() / "empty.jar", buffer));
  EXPECT_EQ(buffer, "");
  // A slightly bigger file gets room for itself, not twice the old room.
  std::ofstream(tmp.path() / "bigger.jar", std::ios::binary) << big << "yy";
  ASSERT_TRUE(read_whole_file_into(tmp.path() / "bigger.jar", buffer));
  EXPECT_EQ(buffer, big + "yy");
  EXPECT_LT(buffer.capacity(), big.size() + 1000);
  EXPECT_FALSE(read_whole_file_into(tmp.path() / "missing.jar", buffer));
  EXPECT_FALSE(read_whole_file_into(tmp.path(), buffer));
  // A FIFO named like a mod is passed over at once instead of holding the listing.
  ASSERT_EQ(::mkfifo((tmp.path() / "pipe.jar").c_str(), 0600), 0);
  EXPECT_FALSE(read_whole_file_into(tmp.path() / "pipe.jar", buffer));
  EXPECT_TRUE(pool.take().empty());
}

}  // namespace
}  // namespace olvex::instance::helpers::mods
