// The baseline an update starts from and the source it would install, against the channel fake
// and a scripted platform lookup: which baselines are refused, which source wins, and which
// loaders are refused before any request.

#include <gtest/gtest.h>

#include <fstream>

#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/link/update_source.hpp"
#include "instance/modpack_update/sources/platform_update.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using sources::UpdateSource;
using test::http::json_reply;
using test::http::status_reply;

// Resolves what an update would install and checks the stored baseline it would start from,
// without a real server. A linked view names the platform, project and installed version: campus
// views go to the faked line route, modrinth and curseforge views to the scripted lookup, and
// local views to the archive staged in their folder. The fixture records which platforms were
// asked and the fake counts requests, so the tests can show that a refusal or a local answer came
// before any network use. Views in one test share a folder, so staged files and baselines carry
// over between steps.
constexpr const char* kLatest = R"({"id":42,"version_number":"4.2","game_version":"1.20.1","loader_type":"fabric",
  "loader_version":"0.15.11","manifest":{"format":"olvex.modpack/3","files":[]}})";
// The project id "kelm/pack" contains a slash, which must be sent as %2F to stay one path segment;
// unescaped, the request would miss this route.
constexpr const char* kLinePath = "/api/modpacks/projects/kelm%2Fpack/lines/1.20.1/fabric";
const std::string kInstalled(40, 'a');
const std::string kStaged(40, 'b');

class UpdateSourceTest : public testing::ChannelFakesTest {
 protected:
  UpdateSourceTest() {
    handle().manage(sources::PlatformUpdateLookup{
        [this](shell::AppHandle, InstanceOrigin origin,
               OtherResourceSource platform) -> boost::asio::awaitable<sources::PlatformUpdateResult> {
          // Recorded before the answer is chosen, so a lookup that finds nothing newer is still
          // counted as asked.
          asked.push_back(platform);
          if (origin.version_id == "5089") co_return std::optional<UpdateSource>();
          co_return std::optional<UpdateSource>(
              UpdateSource{"5089", "Pack 2.0", UpdateSource::Archive{"https://cdn.test/p.zip", kStaged}});
        }});
  }

  // The origin is set on the view and on the instance inside it, so the two agree, as code reading
  // either one expects.
  LinkedInstance link(OriginPlatform platform, std::string version_id, ModLoaderType loader = ModLoaderType::Fabric) {
    LinkedInstance view;
    view.origin = InstanceOrigin{platform, "kelm/pack", std::move(version_id), "1.20.1", loader, true, {}};
    view.directory = folder_.path() / "versions" / "pack";
    view.instance.origin = view.origin;
    view.instance.version_path = view.directory;
    fs::create_directories(view.directory);
    return view;
  }
  // Staging takes two parts, the target record and the archive named after its hash; `as_folder`
  // puts a folder where the archive should be.
  void stage(const LinkedInstance& view, const std::string& sha1, bool as_folder = false) {
    ASSERT_TRUE(stage_local_target(view.directory, {sha1, "my build"}));
    const fs::path archive = view.directory / ".olvex-update" / "remote" / (sha1 + ".zip");
    fs::create_directories(as_folder ? archive : archive.parent_path());
    if (!as_folder) std::ofstream(archive) << "PK";
  }
  // The source's version id, "none" or the error.
  std::string resolved(const LinkedInstance& view) {
    // Separates a failed lookup from a successful one that has nothing to install.
    auto source = run(resolve_update_source(handle(), view));
    if (!source) return source.error().message;
    return *source ? (*source)->version_id : "none";
  }

  test::TempDir folder_{"olvex-update-source"};
  std::vector<OtherResourceSource> asked;
};

TEST_F(UpdateSourceTest, WhichSourceAnUpdateWouldInstall) {
  community.route(kLinePath, json_reply(kLatest));
  struct Case {
    const char* what;
    LinkedInstance view;
    std::string expected;
    std::size_t requests;
  };
  // The line's latest is version 42: installed "42" gives none, while "41" and an empty id give
  // 42, each for one request. Quilt and LiteLoader are refused with zero requests, so the loader
  // is checked before the server is asked. Local, modrinth and curseforge rows leave the community
  // server alone.
  const Case cases[] = {
      {"campus, installed is the line's latest", link(OriginPlatform::Campus, "42"), "none", 1},
      {"campus, older installed", link(OriginPlatform::Campus, "41"), "42", 1},
      {"campus, nothing installed", link(OriginPlatform::Campus, ""), "42", 1},
      {"campus with Quilt", link(OriginPlatform::Campus, "41", ModLoaderType::Quilt), "MODPACK_UPDATE_UNSUPPORTED", 0},
      {"campus with LiteLoader", link(OriginPlatform::Campus, "41", ModLoaderType::LiteLoader),
       "MODPACK_UPDATE_UNSUPPORTED", 0},
      {"local, nothing staged", link(OriginPlatform::Local, kInstalled), "none", 0},
      {"modrinth, newer file", link(OriginPlatform::Modrinth, "5000"), "5089", 0},
      {"curseforge, nothing newer", link(OriginPlatform::Curseforge, "5089"), "none", 0},
  };
  for (const Case& c : cases) {
    // Each row counts only its own requests.
    community.clear_requests();
    EXPECT_EQ(resolved(c.view), c.expected) << c.what;
    EXPECT_EQ(community.requests().size(), c.requests) << c.what;
  }
  // One entry for each of the two platform rows, in table order: campus and local never reached
  // the lookup.
  EXPECT_EQ(asked, (std::vector<OtherResourceSource>{OtherResourceSource::Modrinth, OtherResourceSource::CurseForge}));

  // The same line now answers 404, which has its own error and is not taken for "no update".
  community.route(kLinePath, status_reply(404));
  EXPECT_EQ(resolved(link(OriginPlatform::Campus, "41")), "MODPACK_UPDATE_LINE_GONE");
}

TEST_F(UpdateSourceTest, AStagedArchiveComesFirstUnlessItIsTheInstalledOneOrNoFile) {
  const LinkedInstance local = link(OriginPlatform::Local, kInstalled);
  // The staged hash equals the installed version id, so installing it would change nothing.
  stage(local, kInstalled);
  EXPECT_EQ(resolved(local), "none");
  stage(local, kStaged, true);
  EXPECT_EQ(resolved(local), "none") << "a folder in place of the archive";
  // The folder occupies the archive's name, so the file could not be written until it is removed.
  fs::remove(local.directory / ".olvex-update" / "remote" / (kStaged + ".zip"));
  stage(local, kStaged);
  auto source = run(resolve_update_source(handle(), local)).value();
  ASSERT_TRUE(source);
  EXPECT_EQ(source->version_id, kStaged);
  // The label comes from the staging record, as the archive itself holds just two bytes.
  EXPECT_EQ(source->label, "my build");
  EXPECT_EQ(community.requests().size(), 0u);
}

TEST_F(UpdateSourceTest, ABaselineOfAnotherLinkIsMissing) {
  const LinkedInstance view = link(OriginPlatform::Campus, "42");
  const BaselineOrigin own{OriginPlatform::Campus, "kelm/pack", "42"};
  struct Case {
    const char* what;
    std::uint32_t schema;
    BaselineOrigin origin;
    std::string expected;
  };
  // A baseline is accepted when its schema is 1 and platform, project and version all match the
  // link. "Kelm/pack" differs from "kelm/pack" by one capital and is refused, so ids compare by
  // exact case.
  const Case cases[] = {
      {"the link's own", 1, own, "ok"},
      {"schema 2", 2, own, "MODPACK_UPDATE_BASELINE_MISSING"},
      {"an older version", 1, {OriginPlatform::Campus, "kelm/pack", "41"}, "MODPACK_UPDATE_BASELINE_MISSING"},
      {"another project", 1, {OriginPlatform::Campus, "Kelm/pack", "42"}, "MODPACK_UPDATE_BASELINE_MISSING"},
      {"another platform", 1, {OriginPlatform::Modrinth, "kelm/pack", "42"}, "MODPACK_UPDATE_BASELINE_MISSING"},
  };
  // Must run before the loop, which leaves a baseline file in the folder.
  EXPECT_EQ(run(require_modpack_baseline(view)).error().message, "MODPACK_UPDATE_BASELINE_MISSING") << "no file";
  for (const Case& c : cases) {
    ModpackBaseline baseline = refresh_baseline_files(c.origin, BaselineLoader{ModLoaderType::Fabric, "0.15.11"}, {});
    // Set after building, so a schema other than the builder's own can be saved.
    baseline.schema = c.schema;
    ASSERT_TRUE(save_modpack_baseline(baseline, view.directory));
    auto required = run(require_modpack_baseline(view));
    EXPECT_EQ(required ? "ok" : required.error().message, c.expected) << c.what;
    if (required) {
      EXPECT_EQ(*required, baseline);
    }
  }
  // Cut-off JSON gives the same error as an absent file, so a caller handles a single "missing"
  // case.
  std::ofstream(view.directory / "olvex-modpack-baseline.json") << "{\"schema\":1,";
  EXPECT_EQ(run(require_modpack_baseline(view)).error().message, "MODPACK_UPDATE_BASELINE_MISSING") << "damaged";
}

}  // namespace
}  // namespace olvex::instance::modpack_update
