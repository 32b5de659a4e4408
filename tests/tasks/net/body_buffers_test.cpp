#include "tasks/net/body_buffers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace olvex::tasks::net {
namespace {

constexpr std::size_t kWindow = 4096;

std::string with_capacity(std::size_t capacity) {
  std::string buffer;
  buffer.reserve(capacity);
  buffer.assign(capacity / 2, 'x');
  return buffer;
}

// A window handed back while a body arrives is the next one handed out, emptied, with its block.
TEST(BodyBuffersTest, AWindowHandedBackIsHandedOutAgain) {
  BodyBuffers buffers(kWindow, 2);
  const std::string fresh = buffers.take();
  EXPECT_TRUE(fresh.empty());
  EXPECT_GE(fresh.capacity(), kWindow);

  BodyBuffers::Arrival arrival(buffers);
  std::string window = buffers.take();
  window.assign(kWindow, 'a');
  const char* block = window.data();
  buffers.give_back(std::move(window));
  EXPECT_EQ(buffers.kept(), 1u);
  const std::string again = buffers.take();
  EXPECT_EQ(again.data(), block);
  EXPECT_TRUE(again.empty());
  EXPECT_GE(again.capacity(), kWindow);
  EXPECT_EQ(buffers.kept(), 0u);
}

// Only blocks of a window's size are kept: a smaller one would have to grow, a much larger one
// holds more memory than a window needs.
TEST(BodyBuffersTest, KeepsOnlyBlocksOfAWindowsSize) {
  struct Case {
    std::size_t capacity;
    bool kept;
  };
  for (const Case& c : {Case{kWindow - 1, false}, Case{kWindow, true}, Case{2 * kWindow, true},
                        Case{2 * kWindow + 1, false}, Case{64 * kWindow, false}}) {
    SCOPED_TRACE(c.capacity);
    BodyBuffers buffers(kWindow, 2);
    BodyBuffers::Arrival arrival(buffers);
    buffers.give_back(with_capacity(c.capacity));
    EXPECT_EQ(buffers.kept(), c.kept ? 1u : 0u);
  }
}

// A few windows for each body arriving, none once the last has ended: nothing outlives the
// downloads that used them.
TEST(BodyBuffersTest, KeepsAFewWindowsForEachBodyArrivingAndNoneAfterTheLast) {
  BodyBuffers buffers(kWindow, 2);
  auto give_back = [&](int count) {
    for (int i = 0; i < count; ++i) buffers.give_back(with_capacity(kWindow));
  };
  give_back(1);
  EXPECT_EQ(buffers.kept(), 0u);

  std::optional<BodyBuffers::Arrival> first(std::in_place, buffers);
  give_back(3);
  EXPECT_EQ(buffers.kept(), 2u);
  {
    BodyBuffers::Arrival second(buffers);
    give_back(3);
    EXPECT_EQ(buffers.kept(), 4u);
  }
  // One body still arrives: it keeps its own few.
  EXPECT_EQ(buffers.kept(), 2u);
  first.reset();
  EXPECT_EQ(buffers.kept(), 0u);
  give_back(1);
  EXPECT_EQ(buffers.kept(), 0u);
}

}  // namespace
}  // namespace olvex::tasks::net
