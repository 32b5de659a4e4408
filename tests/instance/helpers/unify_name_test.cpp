// Renaming an instance folder after its version JSON's id: the names refused, what a finished
// rename leaves, and that a rename which fails or is cut off at any step leaves the instance
// under one whole name (the old one, or the new one when the cut came after the last step).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers_test_support.hpp"
#include "instance/helpers/unify_name.hpp"
#include "utils/file_ops.hpp"

namespace olvex::instance::helpers {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::tree;
using testing::write_text;
namespace fs = std::filesystem;

TEST(InstanceNameTest, UsableNames) {
  struct Case {
    std::string name;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"1.20.1", true},
      {"Fabric 1.20.1 (mods)", true},
      {"Überleben-ä", true},
      {"a.b.c", true},
      {"", false},
      {".", false},
      {"..", false},
      {"...", false},
      {"a/b", false},
      {"a\\b", false},
      {"a:b", false},
      {"a?b", false},
      {"a*b", false},
      {"a|b", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {std::string("a\0b", 3), false},
      {"a\tb", false},
      {"a\xc2\x85" "b", false},  // U+0085, a C1 control character
      {"name.", false},
      {"name ", false},
      {"con", false},
      {"CON", false},
      {"aux.txt", false},
      {"Nul.tar.gz", false},
      {"com1", false},
      {"lpt9.log", false},
      {"com10", true},
      {"console", true},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_usable_instance_name(c.name), c.usable) << '"' << c.name << '"';
}

class UnifyNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(old_dir_ / "Old.json", R"({"id":"New","mainClass":"net.minecraft.client.main.Main","extra":{"k":[1,2]}})");
    write_text(old_dir_ / "Old.jar", "jar bytes");
    write_text(old_dir_ / "olvexcfg.json", R"({"id":"keep"})");
    write_text(old_dir_ / "mods" / "a.jar", "mod");
  }

  TempDir tmp_;
  fs::path versions_ = tmp_ / "versions";
  fs::path old_dir_ = versions_ / "Old";
  fs::path new_dir_ = versions_ / "New";
};

TEST_F(UnifyNameTest, RenamesTheFolderItsJarAndItsVersionJson) {
  auto renamed = unify_instance_name(old_dir_, "New");
  ASSERT_TRUE(renamed) << renamed.error().text;
  EXPECT_EQ(*renamed, new_dir_);
  const std::map<std::string, std::string> expected = {
      {"New/", ""},
      {"New/New.jar", "jar bytes"},
      // Compact, every other member kept in its place.
      {"New/New.json", R"({"id":"New","mainClass":"net.minecraft.client.main.Main","extra":{"k":[1,2]}})"},
      {"New/olvexcfg.json", R"({"id":"keep"})"},
      {"New/mods/", ""},
      {"New/mods/a.jar", "mod"},
  };
  EXPECT_EQ(tree(versions_), expected);
}

TEST_F(UnifyNameTest, AnEmptyFolderOfTheNewNameIsNoConflict) {
  fs::create_directories(new_dir_);
  ASSERT_TRUE(unify_instance_name(old_dir_, "New"));
  EXPECT_FALSE(fs::exists(old_dir_));
  EXPECT_EQ(read_text(new_dir_ / "New.jar"), "jar bytes");
}

TEST_F(UnifyNameTest, RefusalsLeaveEverythingInPlace) {
  struct Case {
    std::string label;
    std::function<void()> prepare;
    std::string wanted;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"device name", [] {}, "aux.txt", "INVALID_NAME_ERROR"},
      {"path outside", [] {}, "../escaped", "INVALID_NAME_ERROR"},
      {"non-empty folder of the new name", [this] { write_text(new_dir_ / "x.txt", "x"); }, "New", "CONFLICT_NAME_ERROR"},
      {"jar of the new name inside", [this] { write_text(old_dir_ / "New.jar", "other jar"); }, "New", "CONFLICT_NAME_ERROR"},
      {"version JSON that does not parse", [this] { write_text(old_dir_ / "Old.json", "{"); }, "New",
       "EOF while parsing an object at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.prepare();
    const auto before = tree(versions_);
    auto renamed = unify_instance_name(old_dir_, c.wanted);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().text, c.error);
    EXPECT_EQ(renamed.error().failure, UnifyNameFailure::Refused);
    EXPECT_EQ(tree(versions_), before);
    fs::remove_all(new_dir_);
    fs::remove(old_dir_ / "New.jar");
    write_text(old_dir_ / "Old.json", R"({"id":"New"})");
  }
}

TEST_F(UnifyNameTest, AFolderWithoutANameIsAnInvalidSource) {
  auto renamed = unify_instance_name(fs::path("/"), "New");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().text, "INVALID_SOURCE_PATH");
}

// A failure at any step is undone at once: the old names are back and no journal stays.
TEST_F(UnifyNameTest, AFailedStepIsUndone) {
  const auto before = tree(versions_);
  utils::StepFaultFileOps counter(0, utils::StepFaultFileOps::Mode::Fail);
  {
    TempDir scratch;
    fs::copy(versions_, scratch / "versions", fs::copy_options::recursive);
    ASSERT_TRUE(unify_instance_name(scratch / "versions" / "Old", "New", counter));
  }
  ASSERT_GT(counter.steps(), 4u);
  for (std::size_t step = 1; step <= counter.steps(); ++step) {
    SCOPED_TRACE("failing step " + std::to_string(step));
    utils::StepFaultFileOps ops(step, utils::StepFaultFileOps::Mode::Fail);
    auto renamed = unify_instance_name(old_dir_, "New", ops);
    if (!renamed) {
      EXPECT_NE(renamed.error().failure, UnifyNameFailure::Unsettled) << renamed.error().text;
    }
    if (renamed) {
      // Only the journal's own removal comes after the last step; its failure leaves a
      // journal that the next scan settles as complete.
      EXPECT_TRUE(fs::exists(versions_ / kUnifyJournalName));
      auto settled = recover_interrupted_unify(versions_);
      ASSERT_TRUE(settled) << settled.error();
      EXPECT_EQ(*settled, UnifyRecovery::Completed);
      EXPECT_TRUE(fs::exists(new_dir_ / "New.json"));
      // Back to the start for the next step.
      fs::rename(new_dir_, old_dir_);
      fs::rename(old_dir_ / "New.jar", old_dir_ / "Old.jar");
      fs::rename(old_dir_ / "New.json", old_dir_ / "Old.json");  // the same compact text
    }
    EXPECT_EQ(tree(versions_), before);
  }
}

// The launcher stopped at any step: the next scan finds the journal and leaves one whole
// instance behind, never a folder with files of both names.
TEST_F(UnifyNameTest, ARenameCutOffAnywhereIsSettledByTheNextScan) {
  const auto before = tree(versions_);
  TempDir scratch;
  fs::copy(versions_, scratch / "versions", fs::copy_options::recursive);
  utils::StepFaultFileOps counter(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(unify_instance_name(scratch / "versions" / "Old", "New", counter));
  const auto after = tree(scratch / "versions");

  for (std::size_t step = 1; step <= counter.steps(); ++step) {
    SCOPED_TRACE("stopped at step " + std::to_string(step));
    TempDir run;
    const fs::path versions = run / "versions";
    fs::copy(versions_, versions, fs::copy_options::recursive);
    utils::StepFaultFileOps ops(step, utils::StepFaultFileOps::Mode::Stop);
    (void)unify_instance_name(versions / "Old", "New", ops);

    auto settled = recover_interrupted_unify(versions);
    ASSERT_TRUE(settled) << settled.error();
    auto left = tree(versions);
    // A write cut off leaves the atomic writer's temporary file beside its target.
    std::erase_if(left, [](const auto& entry) { return entry.first.ends_with(".tmp"); });
    if (*settled == UnifyRecovery::Completed) {
      EXPECT_EQ(left, after);
    } else {
      EXPECT_EQ(left, before);
    }
    EXPECT_FALSE(fs::exists(versions / kUnifyJournalName));
    EXPECT_EQ(recover_interrupted_unify(versions).value(), UnifyRecovery::None);
  }
}

TEST_F(UnifyNameTest, AJournalNamingFoldersOutsideIsRefused) {
  write_text(versions_ / kUnifyJournalName, R"({"from":"Old","to":"../../elsewhere"})");
  const auto before = tree(tmp_.path());
  auto settled = recover_interrupted_unify(versions_);
  ASSERT_FALSE(settled);
  EXPECT_EQ(tree(tmp_.path()), before);
}

}  // namespace
}  // namespace olvex::instance::helpers
