// The change detail of a linked instance against the channel fake: a campus instance without its
// release record fetches it again and keeps it, an unreachable channel is asked twice and no
// more, a held operation lock sends nothing and uses no try, and a local-archive instance shows
// its own version label.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/commands/change_detail_command.hpp"
#include "instance/modpack_update/release/release_reading.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::status_reply;

// Asks change_detail_of for the changes of an instance that view() writes into a temporary folder,
// while a fake channel counts the requests. detail() runs one such call to its end; the tests then
// check the reply, the running number of requests and whether a release record was saved. Saved
// records and used tries carry over between the calls of one test, so the order of calls matters.
// The label tells where the answer came from: "1.4.0" is the channel's release, "42" the bare
// version id.
constexpr const char* kVersionPath = "/api/modpacks/versions/42";
// "abc" is the content of the pack's one file.
constexpr const char* kInstalled = R"({"id":42,"version_number":"1.4.0","game_version":"1.20.1","loader_type":"fabric",
  "loader_version":"0.15.11","manifest":{"format":"olvex.modpack/3","files":[{"path":"mods/a.jar","size":3,
  "sha1":"a9993e364706816aba3e25717850c26c9cd0d89d","source":{"kind":"pack"}}]}})";

class ChangeDetailCommandTest : public testing::ChannelFakesTest {
 protected:
  // Writes an instance that has a baseline but no release record, the state in which a campus
  // instance has to ask the channel. Calling it again rewrites the same folder.
  LinkedInstance view(OriginPlatform platform, std::optional<std::string> modpack_version = std::nullopt) {
    LinkedInstance view;
    view.origin = InstanceOrigin{platform, "kelm pack", "42", "1.20.1", ModLoaderType::Fabric, true, {}};
    view.directory = folder_.path() / "versions" / "Pack";
    view.instance.name = "Pack";
    view.instance.origin = view.origin;
    view.instance.version_path = view.directory;
    view.instance.modpack_version = std::move(modpack_version);

    ModpackBaseline baseline;
    baseline.origin = BaselineOrigin{platform, "kelm pack", "42"};
    // Hash and size match the "abc" written next, so a.jar counts as unchanged. The baseline does
    // not list own.jar, which makes it the one added file.
    baseline.files.push_back({"mods/a.jar", test::sha1_hex("abc"), 3, false, BaselineFileState::Managed});
    testing::write(view.directory / "mods/a.jar", "abc");
    testing::write(view.directory / "mods/own.jar", "mine");
    EXPECT_TRUE(save_modpack_baseline(baseline, view.directory));
    return view;
  }

  // A failed command is reported here and yields an empty reply, so the caller's checks still run.
  ChangeDetailReply detail(const LinkedInstance& linked) {
    auto reply = run(change_detail_of(handle(), linked));
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().message);
    return reply ? std::move(*reply) : ChangeDetailReply{};
  }

  fs::path release_file(const LinkedInstance& linked) const { return release::release_record_path(linked.directory); }

  test::TempDir folder_{"olvex-change-detail"};
};

TEST_F(ChangeDetailCommandTest, AReachableChannelGivesBackTheReleaseRecordOnce) {
  community.route(kVersionPath, json_reply(kInstalled));
  const LinkedInstance linked = view(OriginPlatform::Campus);
  ChangeDetailReply reply = detail(linked);
  EXPECT_EQ(reply.version_id, "42");
  EXPECT_EQ(reply.label, "1.4.0");
  EXPECT_FALSE(reply.incomplete);
  ASSERT_EQ(reply.entries.size(), 1U);
  EXPECT_EQ(reply.entries[0].path, "mods/own.jar");
  EXPECT_EQ(reply.entries[0].change_class, ChangeClass::Added);
  EXPECT_EQ(community.requests().size(), 1U);
  ASSERT_TRUE(fs::is_regular_file(release_file(linked)));
  // Reads the record back from disk, to show that the fetched release itself was stored and not
  // one derived from the baseline, whose label would be "42".
  const Release saved = release::read_release_record(linked.directory, *read_modpack_baseline(linked.directory));
  EXPECT_EQ(saved.label, "1.4.0");
  ASSERT_EQ(saved.files.size(), 1U);
  EXPECT_EQ(saved.files[0].path, "mods/a.jar");

  // The record is there now: nothing more is asked.
  EXPECT_FALSE(detail(linked).incomplete);
  EXPECT_EQ(community.requests().size(), 1U);
  // The command must let go of the operation lock when it ends, or later updates of this instance
  // would be blocked.
  EXPECT_FALSE(is_instance_locked_for_update(linked.directory));
}

TEST_F(ChangeDetailCommandTest, AnUnreachableChannelIsAskedTwiceAndABusyInstanceUsesNoTry) {
  community.route(kVersionPath, status_reply(503));
  const LinkedInstance linked = view(OriginPlatform::Campus);
  {
    // Held only inside this block. Three calls under the lock are more than the two tries allowed,
    // so had they been counted, the loop below would see no request at all.
    auto held = lock_instance_for_update(linked.directory);
    ASSERT_TRUE(held);
    for (int call = 0; call < 3; ++call) EXPECT_TRUE(detail(linked).incomplete);
    EXPECT_TRUE(community.requests().empty());
  }
  // Total requests after each call: the first two calls ask and get a 503, the third and fourth
  // find both tries used and the total stays at 2.
  for (const std::size_t asked : {1U, 2U, 2U, 2U}) {
    const ChangeDetailReply reply = detail(linked);
    EXPECT_TRUE(reply.incomplete);
    // The record derived from the baseline answers meanwhile.
    EXPECT_EQ(reply.label, "42");
    EXPECT_EQ(community.requests().size(), asked);
  }
  // A failed fetch must not leave the derived record on disk, where it would pass for the real
  // one.
  EXPECT_FALSE(fs::exists(release_file(linked)));
}

TEST_F(ChangeDetailCommandTest, ARecordThatCannotBeSavedIsUsedAndItsTryStaysCounted) {
  community.route(kVersionPath, json_reply(kInstalled));
  const LinkedInstance linked = view(OriginPlatform::Campus);
  // A folder where the record belongs: it can be neither read nor replaced.
  fs::create_directories(release_file(linked));
  struct Call {
    std::size_t asked;
    bool incomplete;
  };
  // Calls one and two each fetch the release and answer in full, although saving fails. Without a
  // saved record the tries stay used, so the third call sends nothing and falls back to the label
  // "42", marked incomplete.
  for (const Call& call : {Call{1, false}, Call{2, false}, Call{2, true}}) {
    const ChangeDetailReply reply = detail(linked);
    EXPECT_EQ(reply.incomplete, call.incomplete);
    EXPECT_EQ(reply.label, call.incomplete ? "42" : "1.4.0");
    EXPECT_EQ(community.requests().size(), call.asked);
  }
}

TEST_F(ChangeDetailCommandTest, ALocalArchiveShowsItsOwnVersionLabel) {
  struct Case {
    std::optional<std::string> installed;
    std::string label;
  };
  // An empty label is treated like a missing one: both fall back to the version id "42".
  for (const Case& c : std::vector<Case>{{"My build 3", "My build 3"}, {"", "42"}, {std::nullopt, "42"}}) {
    const ChangeDetailReply reply = detail(view(OriginPlatform::Local, c.installed));
    EXPECT_EQ(reply.label, c.label);
    // A local archive has no channel to ask, so the missing release record does not make its
    // answer incomplete.
    EXPECT_FALSE(reply.incomplete);
  }
  EXPECT_TRUE(community.requests().empty());
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
