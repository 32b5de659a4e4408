#include "tasks/net/curl_memory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace olvex::tasks::net::detail {
namespace {

// The reserve hands out blocks of its one size only while it has some; everything else, and
// whatever comes after it runs out, is the allocator's, and both kinds go back where they came
// from.
TEST(BlockReserveTest, HandsOutItsBlocksForTheirSizeAndFallsBackToTheAllocator) {
  BlockReserve reserve(5000, 2);
  void* first = reserve.allocate(5000);
  void* second = reserve.allocate(5000);
  void* third = reserve.allocate(5000);
  void* other_size = reserve.allocate(4999);
  EXPECT_TRUE(reserve.owns(first));
  EXPECT_TRUE(reserve.owns(second));
  EXPECT_NE(first, second);
  EXPECT_FALSE(reserve.owns(third));
  EXPECT_FALSE(reserve.owns(other_size));
  EXPECT_EQ(reserve.in_use(), 2u);
  // Every block is writable over its whole size.
  for (void* block : {first, second, third}) std::memset(block, 0x5a, 5000);

  reserve.release(third);
  reserve.release(other_size);
  EXPECT_EQ(reserve.in_use(), 2u);
  reserve.release(second);
  EXPECT_EQ(reserve.in_use(), 1u);
  // The block freed last is handed out first: its pages are the ones already there.
  EXPECT_EQ(reserve.allocate(5000), second);
  reserve.release(second);
  reserve.release(first);
  EXPECT_EQ(reserve.in_use(), 0u);
  reserve.release(nullptr);
}

TEST(BlockReserveTest, ReallocatingABlockKeepsItsBytes) {
  BlockReserve reserve(64, 1);
  char* block = static_cast<char*>(reserve.allocate(64));
  ASSERT_TRUE(reserve.owns(block));
  for (int i = 0; i < 64; ++i) block[i] = static_cast<char>(i);

  // Not larger than the block: it stays where it is.
  EXPECT_EQ(reserve.reallocate(block, 32), block);
  // Larger: the bytes move to the allocator and the block is free again.
  char* grown = static_cast<char*>(reserve.reallocate(block, 200));
  ASSERT_NE(grown, nullptr);
  EXPECT_FALSE(reserve.owns(grown));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(grown[i], static_cast<char>(i)) << i;
  EXPECT_EQ(reserve.in_use(), 0u);
  // What the allocator gave grows as realloc grows it.
  char* again = static_cast<char*>(reserve.reallocate(grown, 400));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[63], static_cast<char>(63));
  reserve.release(again);
}

TEST(BlockReserveTest, WithoutBlocksEverythingIsTheAllocators) {
  BlockReserve none(64, 0);
  void* block = none.allocate(64);
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(none.owns(block));
  EXPECT_FALSE(none.owns(nullptr));
  EXPECT_EQ(none.in_use(), 0u);
  none.release(block);
}

}  // namespace
}  // namespace olvex::tasks::net::detail
