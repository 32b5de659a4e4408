// Text baselines: what may be stored (as a table), where it lands, and a store stopped at each
// step.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/apply/text_baseline.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;

std::string sha1_of(std::string_view bytes) {
  utils::Sha1Stream digest;
  digest.update(bytes);
  return digest.finish_hex();
}

// The cast to unsigned char matters because std::toupper is undefined for negative values other
// than EOF, which a plain char can hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Two questions are kept apart: `mergeable` depends on the path and the bytes alone, while
// `stored` also needs the record's SHA-1 and size to match. Hence the rows that are mergeable and
// still refused.
TEST(TextBaselineTest, OnlyMatchingMergeableTextIsStored) {
  // 2 * 1024 * 1024 bytes, the largest size accepted; the next string is one byte over.
  const std::string limit_text(2'097'152, 'a');
  const std::string over_text(2'097'153, 'a');
  struct Case {
    const char* name;
    std::string path;
    std::string bytes;
    std::optional<std::string> sha1;  // none: the content's own
    std::optional<std::uint64_t> size;
    bool mergeable;
    bool stored;
  };
  // "key = 1\n" has 8 bytes, so the recorded 9 is wrong. The NUL row gives its length because a
  // plain literal would end at the NUL. The literal after the byte order mark is split, or the 'a'
  // would be read as part of the hex escape. A lone 0xE9 starts a UTF-8 sequence that never
  // finishes.
  const std::vector<Case> cases = {
      {"a config file", "config/a.toml", "key = 1\n", std::nullopt, std::nullopt, true, true},
      {"the extension in upper case", "config/A.TOML", "key = 1\n", std::nullopt, std::nullopt, true, true},
      {"a byte order mark", "options.txt", "\xef\xbb\xbf" "a=b\n", std::nullopt, std::nullopt, true, true},
      {"exactly 2 MiB", "big.json", limit_text, std::nullopt, std::nullopt, true, true},
      {"one byte more", "big.json", over_text, std::nullopt, std::nullopt, false, false},
      {"an upper-case SHA-1", "config/a.toml", "key = 1\n", upper(sha1_of("key = 1\n")), std::nullopt, true, false},
      {"another SHA-1", "config/a.toml", "key = 1\n", sha1_of("key = 2\n"), std::nullopt, true, false},
      {"another size", "config/a.toml", "key = 1\n", std::nullopt, 9, true, false},
      {"not a text type", "mods/a.jar", "key = 1\n", std::nullopt, std::nullopt, false, false},
      {"a NUL byte", "config/a.toml", std::string("a\0b", 3), std::nullopt, std::nullopt, false, false},
      {"not UTF-8", "config/a.toml", "caf\xe9", std::nullopt, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const TextBaselineEntry entry{c.path, c.sha1.value_or(sha1_of(c.bytes)), c.size.value_or(c.bytes.size())};
    EXPECT_EQ(is_mergeable_text(c.path, c.bytes), c.mergeable);
    auto stored = store_text_baseline(dir.path(), entry, c.bytes);
    EXPECT_EQ(stored.has_value(), c.stored);
    if (c.stored) {
      EXPECT_EQ(utils::read_file(base_copy_path(dir.path(), entry.sha1)).value(), c.bytes);
      // Exactly one item means that no temporary file stays beside the copy.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / ".olvex-update" / "base"), fs::directory_iterator()),
                1);
    } else {
      // Every refusal gives the same error, and the check comes before any folder is made, so a
      // refused store leaves no trace.
      EXPECT_EQ(stored.error().kind(), utils::IoErrorKind::InvalidData);
      EXPECT_EQ(stored.error().to_string(), "invalid text baseline");
      EXPECT_FALSE(fs::exists(dir.path() / ".olvex-update"));
    }
  }
}

// Copies are found by SHA-1 and not by path, so storing the same bytes for a second file succeeds
// and adds nothing.
TEST(TextBaselineTest, SameContentSharesOneCopy) {
  test::TempDir dir;
  const std::string bytes = "a=1\n";
  ASSERT_TRUE(store_text_baseline(dir.path(), {"config/a.cfg", sha1_of(bytes), bytes.size()}, bytes));
  ASSERT_TRUE(store_text_baseline(dir.path(), {"config/b.properties", sha1_of(bytes), bytes.size()}, bytes));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / ".olvex-update" / "base"), fs::directory_iterator()), 1);
}

TEST(TextBaselineTest, AStoreStoppedAtAnyStepLeavesNoCopyOrTheWholeOne) {
  test::TempDir dir;
  const std::string bytes(100'000, 'x');
  const TextBaselineEntry entry{"config/big.txt", sha1_of(bytes), bytes.size()};
  // Step 0 makes no operation fail. This run only counts the steps of a full store, which sets the
  // range of the loop below.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(store_text_baseline(dir.path(), entry, bytes, counting));
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    for (const auto mode : {utils::StepFaultFileOps::Mode::Fail, utils::StepFaultFileOps::Mode::Stop}) {
      SCOPED_TRACE(step);
      // Without this, a copy left by the previous round could pass for the result of this one.
      fs::remove_all(dir.path() / ".olvex-update");
      utils::StepFaultFileOps faulty(step, mode, ENOSPC);
      const auto stored = store_text_baseline(dir.path(), entry, bytes, faulty);
      const auto copy = read_base_copy(dir.path(), entry.sha1);
      ASSERT_TRUE(copy);
      // A fault does not have to fail the store, but a store that reports success must have left
      // the whole copy.
      if (stored) {
        EXPECT_EQ(*copy, bytes);
      } else {
        // Both outcomes are allowed after a failure, since the fault may hit before or after the
        // copy takes its final name. A partial copy is not.
        EXPECT_TRUE(!*copy || **copy == bytes);
        EXPECT_NE(stored.error().to_string().find("DISK_FULL"), std::string::npos) << stored.error().to_string();
      }
      // Only the Fail mode is held to cleaning up; leftovers after Stop are accepted. The folder
      // may be missing when the fault hit its creation.
      if (mode == utils::StepFaultFileOps::Mode::Fail && fs::exists(dir.path() / ".olvex-update" / "base")) {
        // The temporary copy is gone whatever failed.
        for (const auto& item : fs::directory_iterator(dir.path() / ".olvex-update" / "base")) {
          EXPECT_EQ(item.path().filename(), entry.sha1);
        }
      }
    }
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
