// Differential reading: random typed trees written by prismarine-nbt (raw and gzip) read with
// the same values by our reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"
#include "utils/nbt/any_value.hpp"
#include "utils/nbt/compression.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::nbt {
namespace {

namespace fs = std::filesystem;

// Only looks for the package's folder; Node itself is not started to find out.
bool nbt_peer_installed() { return fs::exists(test::peers_folder() / "nbt" / "node_modules" / "prismarine-nbt"); }

// Numbers compare by value whatever form they took; everything else exactly, members in order.
::testing::AssertionResult same_values(const json::Value& a, const json::Value& b, const std::string& where) {
  // Two numbers are settled here, before the kinds are compared, and never reach the exact
  // comparison at the end.
  if (a.is_number() && b.is_number()) {
    const bool integers = !a.is_f64() && !b.is_f64();
    // Integers must agree on is_u64 before their values are compared, so none is compared through
    // a signed-unsigned conversion. With a floating form on either side both are read as doubles,
    // so 3 equals 3.0.
    const bool equal = integers ? (a.is_u64() == b.is_u64() && (a.is_u64() ? a.as_u64() == b.as_u64() : a.as_i64() == b.as_i64()))
                                : a.as_f64() == b.as_f64();
    if (equal) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": " << json::to_compact_string(a) << " vs " << json::to_compact_string(b);
  }
  if (a.kind() != b.kind()) {
    return ::testing::AssertionFailure() << where << ": " << json::to_compact_string(a) << " vs " << json::to_compact_string(b);
  }
  if (a.is_array()) {
    // Equal lengths are settled first, because the loop uses the indexes of a on b as well.
    if (a.as_array().size() != b.as_array().size()) return ::testing::AssertionFailure() << where << ": lengths differ";
    for (std::size_t i = 0; i < a.as_array().size(); ++i) {
      // The place grows with each step down, as in "seed 3.list[2]", so the first mismatch, which
      // ends the walk, names where it is.
      auto r = same_values(a.as_array()[i], b.as_array()[i], where + "[" + std::to_string(i) + "]");
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (a.is_object()) {
    // With equal sizes both iterators can advance together while only the one over a is tested for
    // its end.
    if (a.as_object().size() != b.as_object().size()) return ::testing::AssertionFailure() << where << ": sizes differ";
    auto ia = a.as_object().begin();
    auto ib = b.as_object().begin();
    for (; ia != a.as_object().end(); ++ia, ++ib) {
      // Members are paired by position, so the same keys in another order are a mismatch.
      if (ia->first != ib->first) return ::testing::AssertionFailure() << where << ": key " << ia->first << " vs " << ib->first;
      auto r = same_values(ia->second, ib->second, where + "." + ia->first);
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (a == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << where << ": " << json::to_compact_string(a) << " vs " << json::to_compact_string(b);
}

TEST(NbtPeer, RandomTreesWrittenByPrismarineReadWithEqualValues) {
  if (!nbt_peer_installed()) GTEST_SKIP() << "prismarine-nbt is not installed (scripts/peers.sh)";
  test::TempDir tmp;
  for (int seed = 1; seed <= 16; ++seed) {
    // Odd seeds are written raw and even ones as gzip, eight of each.
    const bool gzip = seed % 2 == 0;
    const fs::path file = tmp.path() / ("tree" + std::to_string(seed) + ".nbt");
    // One run of the peer both writes the file and prints the tree it holds, so it has to come
    // before the file is read.
    auto expected = test::run_node_json(test::peers_folder() / "nbt" / "nbt_peer.js",
                                        {"write", std::to_string(seed), file.string(), gzip ? "1" : "0"});
    ASSERT_TRUE(expected) << "seed " << seed;
    auto bytes = utils::read_file(file);
    ASSERT_TRUE(bytes);
    auto content = decompress(*bytes, gzip ? Compression::Gzip : Compression::None);
    ASSERT_TRUE(content);
    Reader reader(*content);
    // The root's kind and name must be taken off the reader first: decode_any is told the kind and
    // starts at the compound's content.
    ASSERT_EQ(*reader.kind(), tag::Compound);
    EXPECT_EQ(*reader.text(), "root");
    json::Value ours;
    auto read = decode_any(reader, tag::Compound, ours);
    ASSERT_TRUE(read) << "seed " << seed << ": " << utils::OlvexError(read.error()).message;
    // Equal values alone would not show bytes left unread behind the root.
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_TRUE(same_values(ours, *expected, "seed " + std::to_string(seed)));
  }
}

}  // namespace
}  // namespace olvex::nbt
