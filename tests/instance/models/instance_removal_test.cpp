// Removing an instance: what leaves the disk (links never followed), the progress messages,
// the instance map and the repair of the selected instance.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "instance/models/instance_removal.hpp"
#include "launcher_config/config_file.hpp"
#include "launcher_config/config_test_support.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance {
namespace {

using launcher_config::ManagedLauncherConfig;
using launcher_config::testing::read_text;
using launcher_config::testing::RecordingEvents;
using launcher_config::testing::TempDir;
using launcher_config::testing::write_text;
namespace fs = std::filesystem;

// Removes instances from a real temporary folder and checks the disk, the instance map, the
// selected instance, the saved configuration and the messages sent. The fixture owns the map, the
// configuration, the event recorder and the clock, and context() hands them to the removal. A
// removal lists the files first and deletes them afterwards; the tests step in between the two by
// acting inside the progress channel. When it fails, the instance stays in the map and the
// selection is unchanged, even if some files are already gone.
Instance instance(const std::string& id, const fs::path& version_path) {
  Instance made;
  made.id = id;
  made.name = id;
  made.version_path = version_path;
  return made;
}

class InstanceRemovalTest : public ::testing::Test {
 protected:
  // Fills the map but creates no folders. A test that writes nothing under versions is therefore
  // removing an instance whose folder is missing.
  void SetUp() override {
    auto map = instances_.lock();
    for (const char* id : {"a", "b", "c"}) (*map)->emplace(id, instance(id, tmp_ / "versions" / id));
  }

  // The lock is released when the helper returns. It must not be held across a removal, which
  // works on the same configuration.
  void select(const std::string& id) {
    auto config = config_.lock();
    (*config)->states.shared.selected_instance_id = id;
  }
  // The guard lasts until the end of the full expression, so the string is copied out while the
  // lock is still held.
  std::string selected() { return (*config_.lock())->states.shared.selected_instance_id; }
  std::size_t instance_count() { return (*instances_.lock())->size(); }
  bool has_instance(const std::string& id) { return (*instances_.lock())->contains(id); }

  RemovalContext context() {
    RemovalContext context{instances_, config_, events_, config_path_, {}, {}};
    // The time is read from clock_, which stands still unless a test moves it. With no time
    // passing, no throttled message falls due, and the tests can compare the exact list of
    // messages.
    context.now = [this] { return clock_; };
    return context;
  }

  std::vector<InstanceDeleteProgress> messages() const {
    std::vector<InstanceDeleteProgress> out;
    for (const std::string& text : sent_) {
      InstanceDeleteProgress progress;
      // Has to be EXPECT: the ASSERT macros return without a value, which does not compile in a
      // function that returns one.
      EXPECT_TRUE(codec::decode_text(text, progress)) << text;
      out.push_back(progress);
    }
    return out;
  }

  TempDir tmp_;
  fs::path config_path_ = tmp_ / "olvex.conf.json";
  ManagedInstanceMap instances_;
  ManagedLauncherConfig config_;
  RecordingEvents events_;
  std::chrono::steady_clock::time_point clock_{};
  std::vector<std::string> sent_;
  ProgressChannel channel_ = [this](const std::string& message) { sent_.push_back(message); };
};

TEST_F(InstanceRemovalTest, DeletesFilesBeforeTheirFoldersAndReportsTheCounts) {
  const fs::path dir = tmp_ / "versions" / "a";
  write_text(dir / "a.json", "{}");
  write_text(dir / "mods" / "x.jar", "x");
  write_text(dir / "mods" / "deep" / "y.jar", "y");
  // Deleting a file needs write permission on its folder, not on the file, so a read-only file
  // must not stop the removal.
  fs::permissions(dir / "a.json", fs::perms::owner_read);
  auto ctx = context();
  ASSERT_TRUE(remove_instance_with_progress(ctx, "a", dir, channel_));
  EXPECT_FALSE(fs::exists(dir));
  // The three files are a.json, x.jar and y.jar. The folders mods and deep are removed as well but
  // do not count.
  EXPECT_EQ(messages(), (std::vector<InstanceDeleteProgress>{{"scanning", 0, 0}, {"deleting", 3, 0}, {"finalizing", 3, 3}}));
  EXPECT_EQ(sent_.front(), R"({"stage":"scanning","totalFiles":0,"deletedFiles":0})");
  EXPECT_FALSE(has_instance("a"));
  EXPECT_EQ(instance_count(), 2u);
}

TEST_F(InstanceRemovalTest, MissingFolderStillLeavesTheMapAndRepairsTheSelection) {
  select("a");
  auto ctx = context();
  ASSERT_TRUE(remove_instance_with_progress(ctx, "a", tmp_ / "versions" / "a", channel_));
  // With no folder there is nothing to delete, so the "deleting" stage is left out and the counts
  // stay at 0.
  EXPECT_EQ(messages(), (std::vector<InstanceDeleteProgress>{{"scanning", 0, 0}, {"finalizing", 0, 0}}));
  EXPECT_FALSE(has_instance("a"));
  const std::string successor = selected();
  // Which of the remaining instances is picked is left open; the checks below go by the one
  // chosen.
  EXPECT_TRUE(successor == "b" || successor == "c") << successor;
  ASSERT_EQ(events_.events.size(), 1u);
  // The value is itself JSON text inside a string: for b it is the three characters "b", quotes
  // included.
  EXPECT_EQ(events_.events[0].payload,
            json::Value::object({{"path", "states.shared.selectedInstanceId"}, {"value", "\"" + successor + "\""}}));
  // Reads the file back to show that the new selection was also saved, not just changed in memory.
  EXPECT_EQ(launcher_config::launcher_config_deserialize_str(read_text(config_path_))->states.shared.selected_instance_id, successor);
}

TEST_F(InstanceRemovalTest, RemovingTheLastSelectedInstanceClearsTheSelection) {
  { (*instances_.lock())->clear(); }
  { (*instances_.lock())->emplace("only", instance("only", tmp_ / "only")); }
  select("only");
  auto ctx = context();
  ASSERT_TRUE(remove_instance(ctx, "only", tmp_ / "only"));
  EXPECT_EQ(selected(), "");
  ASSERT_EQ(events_.events.size(), 1u);
  // An empty selection is sent as the JSON for an empty string, two quote characters, and not as
  // an empty value.
  EXPECT_EQ(events_.events[0].payload.find("value")->as_string(), "\"\"");
}

TEST_F(InstanceRemovalTest, RemovingAnotherInstanceLeavesTheConfigurationAlone) {
  select("b");
  auto ctx = context();
  ASSERT_TRUE(remove_instance(ctx, "a", tmp_ / "versions" / "a"));
  EXPECT_EQ(selected(), "b");
  EXPECT_TRUE(events_.events.empty());
  EXPECT_FALSE(fs::exists(config_path_)) << "nothing saved";
  EXPECT_TRUE(sent_.empty()) << "the silent form sends nothing";
}

TEST_F(InstanceRemovalTest, LinksAreRemovedAsLinksAndTheirTargetsStay) {
  const fs::path outside = tmp_ / "outside";
  write_text(outside / "keep.txt", "keep");
  const fs::path dir = tmp_ / "versions" / "a";
  write_text(dir / "file.txt", "x");
  fs::create_directory_symlink(outside, dir / "saves");
  fs::create_symlink(outside / "keep.txt", dir / "link.txt");
  auto ctx = context();
  ASSERT_TRUE(remove_instance_with_progress(ctx, "a", dir, channel_));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep");
  // The count of 3 is file.txt and the two links. The link to a folder counts once, and what lies
  // behind it is not counted.
  EXPECT_EQ(messages().back(), (InstanceDeleteProgress{"finalizing", 3, 3})) << "links count as files";

  const fs::path linked_root = tmp_ / "versions" / "b";
  fs::create_directories(linked_root.parent_path());
  fs::create_directory_symlink(outside, linked_root);
  ASSERT_TRUE(remove_instance(ctx, "b", linked_root));
  // symlink_status looks at the link itself, so a link left behind would be found whether or not
  // its target exists.
  EXPECT_FALSE(fs::exists(fs::symlink_status(linked_root)));
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep") << "a linked instance folder loses only the link";
}

TEST_F(InstanceRemovalTest, AFolderSwappedForALinkAfterTheScanIsRemovedAsTheLink) {
  const fs::path outside = tmp_ / "outside";
  write_text(outside / "inner.txt", "keep");
  // The target has the same names as the listed folder. Deleting the listed paths through the link
  // would therefore hit real files here, and the test would notice.
  write_text(outside / "deeper" / "more.txt", "keep");
  const fs::path dir = tmp_ / "versions" / "a";
  write_text(dir / "saves" / "inner.txt", "x");
  write_text(dir / "saves" / "deeper" / "more.txt", "x");
  auto ctx = context();
  // Once the list is made, the listed folder becomes a link to a folder of the same shape.
  const ProgressChannel swapping = [&](const std::string& message) {
    sent_.push_back(message);
    // Acts on the "deleting" message, which is sent once the list is complete. The clock stands
    // still, so there is one such message and the swap happens once.
    if (message.find("\"deleting\"") == std::string::npos) return;
    fs::rename(dir / "saves", tmp_ / "moved-away");
    fs::create_directory_symlink(outside, dir / "saves");
  };
  ASSERT_TRUE(remove_instance_with_progress(ctx, "a", dir, swapping));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
  EXPECT_EQ(read_text(outside / "inner.txt"), "keep");
  EXPECT_EQ(read_text(outside / "deeper" / "more.txt"), "keep");
  // The total comes from the list made before the swap, so it is still 2, although the two files
  // were moved away in the meantime.
  EXPECT_EQ(messages().back(), (InstanceDeleteProgress{"finalizing", 2, 2}));
  EXPECT_FALSE(has_instance("a"));
}

TEST_F(InstanceRemovalTest, UnreadableFolderFailsBeforeAnythingIsDeleted) {
  // Root is not held back by permission bits, so the scan would succeed and there would be no
  // failure to check.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  select("a");
  const fs::path dir = tmp_ / "versions" / "a";
  write_text(dir / "first.txt", "1");
  write_text(dir / "locked" / "inner.txt", "2");
  fs::permissions(dir / "locked", fs::perms::none);
  auto ctx = context();
  const auto removed = remove_instance_with_progress(ctx, "a", dir, channel_);
  // Given back before the first ASSERT, which may leave the test early; otherwise the temporary
  // folder could not be cleared.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().message.find("Permission denied"), std::string::npos) << removed.error().message;
  // This file is readable and could have been deleted. It survives because the whole scan has to
  // succeed before the first deletion.
  EXPECT_TRUE(fs::exists(dir / "first.txt"));
  EXPECT_TRUE(has_instance("a"));
  EXPECT_EQ(selected(), "a");
  EXPECT_EQ(messages().size(), 1u) << "no message after the failure";
}

TEST_F(InstanceRemovalTest, DeletionFailureKeepsWhatWasDeletedAndTheInstance) {
  select("a");
  const fs::path dir = tmp_ / "versions" / "a";
  write_text(dir / "busy" / "inner.txt", "2");
  auto ctx = context();
  // Something writes into the folder once the list is made: the folder is no longer empty when
  // its turn comes, as with a file another program holds.
  const ProgressChannel intruding = [&](const std::string& message) {
    sent_.push_back(message);
    // late.txt is not on the list, so it is not deleted, and removing the folder busy then fails
    // because it still has an entry.
    if (message.find("\"deleting\"") != std::string::npos) write_text(dir / "busy" / "late.txt", "late");
  };
  const auto removed = remove_instance_with_progress(ctx, "a", dir, intruding);
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().message.find("Directory not empty"), std::string::npos) << removed.error().message;
  EXPECT_FALSE(fs::exists(dir / "busy" / "inner.txt")) << "what was deleted stays deleted";
  EXPECT_TRUE(fs::exists(dir / "busy" / "late.txt"));
  // The files are partly gone, but the instance stays in the map and selected, so the removal can
  // be asked for again.
  EXPECT_TRUE(has_instance("a"));
  EXPECT_EQ(selected(), "a");
  EXPECT_EQ(messages().back().stage, "deleting") << "no message after the failure";
  EXPECT_TRUE(events_.events.empty());
}

TEST_F(InstanceRemovalTest, ProgressIsThrottledToOneMessagePerInterval) {
  const fs::path dir = tmp_ / "versions" / "a";
  for (int i = 0; i < 10; ++i) write_text(dir / ("f" + std::to_string(i)), "x");
  auto ctx = context();
  // Every reading of the clock advances it by 20 ms: a message is due on every third reading.
  ctx.now = [this] {
    clock_ += std::chrono::milliseconds(20);
    return clock_;
  };
  ASSERT_TRUE(remove_instance_with_progress(ctx, "a", dir, channel_));
  const auto sent = messages();
  // Five is the sum of the lower bounds: two scanning messages, two deleting ones and the final
  // one.
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent.front(), (InstanceDeleteProgress{"scanning", 0, 0}));
  EXPECT_EQ(sent.back(), (InstanceDeleteProgress{"finalizing", 10, 10}));
  std::size_t scanning = 0;
  std::size_t deleting = 0;
  for (const auto& m : sent) {
    // The comparison counts as 1 or 0, so this adds up the messages of one stage.
    scanning += m.stage == "scanning";
    deleting += m.stage == "deleting";
  }
  EXPECT_GE(scanning, 2u) << "the scan reports while it runs";
  // Division of whole numbers makes 11 / 2 = 5, so at most six messages are allowed. Sending one
  // for each of the ten files would exceed that.
  EXPECT_LE(scanning, 1u + 11u / 2u);
  EXPECT_GE(deleting, 2u) << "the deletion reports while it runs";
  EXPECT_LE(deleting, 1u + 11u / 2u);
}

TEST(InstanceMapTest, RemovePicksARemainingInstance) {
  // With two entries the pick is certain: removing a leaves just b. An unknown id removes nothing
  // and still yields b, and emptying the map yields an empty id.
  InstanceMap map{{"a", instance("a", {})}, {"b", instance("b", {})}};
  EXPECT_EQ(remove_instance_and_pick_fallback(map, "a"), "b");
  EXPECT_EQ(remove_instance_and_pick_fallback(map, "missing"), "b");
  EXPECT_EQ(remove_instance_and_pick_fallback(map, "b"), "");
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace olvex::instance
