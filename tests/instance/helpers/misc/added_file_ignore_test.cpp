// Recording an added file the player keeps: which paths are not applicable and leave
// "ignores.json" alone, a case-only respelling replacing the older entry, and a write stopped
// or failed at every step leaving the old record or the new one.

#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/misc/added_file_ignore.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_ops.hpp"

namespace olvex::instance::helpers::misc {
namespace {

namespace fs = std::filesystem;
using modpack_update::Ignores;

void put(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

class AddedFileIgnoreTest : public ::testing::Test {
 protected:
  AddedFileIgnoreTest() {
    put(dir_ / "config/mine.toml");
    put(dir_ / "mods/extra.jar.disabled");
    put(dir_ / "mods/pack.jar");
    put(dir_ / "config/pack.toml");  // managed as "config/Pack.toml"
    put(dir_ / "config/\xC3\xBC" "ber.toml");  // managed as "config/Über.toml"
    fs::create_directories(dir_ / "kubejs");
  }
  // The record as the caller's loader gives it: here the stored one, read back.
  CurrentIgnores loader() {
    return [this] {
      ++loads_;
      return modpack_update::read_ignores(dir_.path());
    };
  }
  utils::Result<AddedFileIgnore, std::string> ignore(std::string_view relative,
                                                     utils::FileOps& ops = utils::system_file_ops()) {
    return ignore_added_file(dir_.path(), loader(), managed_, relative, ops);
  }
  bool recorded(std::string_view relative, utils::FileOps& ops = utils::system_file_ops()) {
    auto outcome = ignore(relative, ops);
    return outcome && *outcome == AddedFileIgnore::Recorded;
  }
  std::set<std::string> added() { return modpack_update::read_ignores(dir_.path()).added; }

  test::TempDir dir_{"olvex-added-ignore"};
  std::vector<std::string> managed_{"mods/pack.jar", "config/Pack.toml", "config/\xC3\x9C" "ber.toml"};
  int loads_ = 0;
};

TEST_F(AddedFileIgnoreTest, ManagedMissingOrOutsidePathsAreNotApplicable) {
  for (const char* path : {"mods/pack.jar", "config/pack.toml", "config/\xC3\xBC" "ber.toml", "config/none.toml", "kubejs",
                           "../outside.txt", "/etc/hostname"}) {
    auto outcome = ignore(path);
    ASSERT_TRUE(outcome) << path;
    EXPECT_EQ(*outcome, AddedFileIgnore::NotApplicable) << path;
  }
  EXPECT_EQ(loads_, 0);
  EXPECT_FALSE(fs::exists(modpack_update::ignores_path(dir_.path())));
}

TEST_F(AddedFileIgnoreTest, AFileOrItsDisabledFormIsRecordedAndARespellingReplacesTheEntry) {
  ASSERT_TRUE(recorded("config/mine.toml"));
  ASSERT_TRUE(recorded("mods/extra.jar"));
  EXPECT_EQ(added(), (std::set<std::string>{"config/mine.toml", "mods/extra.jar"}));
  // Another spelling of a path the record holds (a second file on a case-sensitive disk).
  put(dir_ / "Config/Mine.toml");
  ASSERT_TRUE(recorded("Config/Mine.toml"));
  EXPECT_EQ(added(), (std::set<std::string>{"Config/Mine.toml", "mods/extra.jar"}));
}

TEST_F(AddedFileIgnoreTest, AnInterruptedWriteLeavesTheOldRecordOrTheNew) {
  ASSERT_TRUE(recorded("config/mine.toml"));
  const std::set<std::string> before = added();
  const std::set<std::string> after{"config/mine.toml", "mods/extra.jar"};
  utils::StepFaultFileOps counter(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(recorded("mods/extra.jar", counter));
  const std::size_t steps = counter.steps();
  ASSERT_GT(steps, 0U);
  for (std::size_t step = 1; step <= steps; ++step) {
    for (auto mode : {utils::StepFaultFileOps::Mode::Stop, utils::StepFaultFileOps::Mode::Fail}) {
      SCOPED_TRACE(step);
      std::error_code ignored;
      fs::remove(modpack_update::ignores_path(dir_.path()), ignored);
      ASSERT_TRUE(recorded("config/mine.toml"));
      utils::StepFaultFileOps ops(step, mode);
      auto outcome = ignore("mods/extra.jar", ops);
      const std::set<std::string> seen = added();
      EXPECT_TRUE(seen == before || seen == after);
      if (!outcome) {
        EXPECT_FALSE(outcome.error().empty());
      }
    }
  }
}

}  // namespace
}  // namespace olvex::instance::helpers::misc
