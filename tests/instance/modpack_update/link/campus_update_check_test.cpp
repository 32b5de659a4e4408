// The update check's answer for each kind of link: a channel project from the primed listing or
// one request, a gone project, and the other origins through the update-source resolution.

#include <gtest/gtest.h>

#include <fstream>

#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/link/campus_update_check.hpp"
#include "instance/modpack_update/sources/campus_listing.hpp"
#include "instance/modpack_update/sources/platform_update.hpp"
#include "instance/modpack_update/workspace/local_target.hpp"
#include "runtime/virtual_time.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;

// Runs check_remote_update against a fake community server, a scripted platform lookup and a
// temporary version folder, and flattens each status to one short string that a test can compare.
// The campus listing outlives a single test, so it is cleared before and after each one; otherwise
// a listing primed here could answer elsewhere. A test builds an instance, passes it through
// check() under virtual time, then counts the community's requests to tell an answer from the
// listing from one that went to the server.
class CampusUpdateCheckTest : public testing::ChannelFakesTest {
 protected:
  CampusUpdateCheckTest() {
    clear_campus_listing();
    // Installed version "5089" gets no newer source and any other id gets 5089, so one scripted
    // lookup serves both the "available" and the "upToDate" case.
    handle().manage(PlatformUpdateLookup{
        [](shell::AppHandle, InstanceOrigin origin, OtherResourceSource) -> boost::asio::awaitable<PlatformUpdateResult> {
          if (origin.version_id == "5089") co_return std::optional<UpdateSource>();
          co_return std::optional<UpdateSource>(
              UpdateSource{"5089", "Pack 2.0", UpdateSource::Archive{"https://cdn.test/p.zip", std::string(40, 'c')}});
        }});
  }
  ~CampusUpdateCheckTest() override { clear_campus_listing(); }

  Instance instance(OriginPlatform platform, std::string version_id) {
    Instance made;
    made.id = "id";
    // Every instance of a test shares this one folder, so files staged through one of them are
    // seen by the others.
    made.version_path = dir_.path() / "versions" / "pack";
    fs::create_directories(made.version_path);
    made.origin = InstanceOrigin{platform, "kelm-pack", std::move(version_id), "1.20.1", ModLoaderType::Fabric, true, {}};
    return made;
  }
  std::string check(const Instance& of) {
    auto status = run(check_remote_update(handle(), of, time_));
    // An error comes back as its message, so a failed check shows its reason in the comparison.
    if (!status) return status.error().message;
    switch (status->kind) {
      case RemoteStatus::Kind::Available: return "available " + status->version_id + " " + status->label;
      case RemoteStatus::Kind::UpToDate: return "upToDate";
      case RemoteStatus::Kind::NoLine: return "noLine";
      case RemoteStatus::Kind::ProjectGone: return "gone";
    }
    return "?";
  }

  test::TempDir dir_{"olvex-update-check"};
  runtime::VirtualTime time_;
};

TEST_F(CampusUpdateCheckTest, EachKindOfLinkGetsItsAnswer) {
  // The one line offers version 7: an installed "6" differs and is available, "7" equals it and is
  // up to date. Both answers come without a request.
  prime_campus_listing(std::make_shared<const std::vector<CampusProject>>(std::vector<CampusProject>{
                           {42, "kelm-pack", {{7, "1.7", "1.20.1", "fabric"}}}}),
                       time_.now());
  EXPECT_EQ(check(instance(OriginPlatform::Campus, "6")), "available 7 1.7");
  EXPECT_EQ(check(instance(OriginPlatform::Campus, "7")), "upToDate");
  EXPECT_EQ(community.requests().size(), 0u);

  // After 60 s the primed listing no longer answers, so the next two campus checks cost one
  // request each.
  time_.advance(std::chrono::seconds(60));
  community.route("/api/modpacks/projects/kelm-pack", json_reply(R"({"detail":"整合包不存在"})", 404));
  EXPECT_EQ(check(instance(OriginPlatform::Campus, "7")), "gone");
  community.route("/api/modpacks/projects/kelm-pack", json_reply(R"({"id":42,"slug":"kelm-pack","lines":[]})"));
  EXPECT_EQ(check(instance(OriginPlatform::Campus, "7")), "noLine");
  EXPECT_EQ(community.requests().size(), 2u);

  EXPECT_EQ(check(instance(OriginPlatform::Curseforge, "5000")), "available 5089 Pack 2.0");
  EXPECT_EQ(check(instance(OriginPlatform::Curseforge, "5089")), "upToDate");
  EXPECT_EQ(check(instance(OriginPlatform::Local, std::string(40, 'a'))), "upToDate");
  // Without an origin there is nothing to ask about, which reads as up to date.
  Instance unlinked = instance(OriginPlatform::Campus, "7");
  unlinked.origin.reset();
  EXPECT_EQ(check(unlinked), "upToDate");
  EXPECT_EQ(community.requests().size(), 2u);
}

TEST_F(CampusUpdateCheckTest, AStagedArchiveIsAvailableWithItsIdentity) {
  const Instance local = instance(OriginPlatform::Local, std::string(40, 'a'));
  const std::string staged(40, 'b');
  ASSERT_TRUE(modpack_update::stage_local_target(local.version_path, {staged, "my build"}));
  fs::create_directories(local.version_path / ".olvex-update" / "remote");
  // Two bytes are enough: the check looks for a file named after the staged hash and does not
  // compare its contents with that hash.
  std::ofstream(local.version_path / ".olvex-update" / "remote" / (staged + ".zip")) << "PK";
  EXPECT_EQ(check(local), "available " + staged + " my build");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
