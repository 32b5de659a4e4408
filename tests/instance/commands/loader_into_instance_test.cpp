// Replacing the loader of an existing instance for the modpack flows: the rebuilt version JSON,
// the record, the scheduled group and the host's pending flag, and the refusals that write
// nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "creation_test_support.hpp"
#include "instance/helpers/loader_lifecycle/loader_into_instance.hpp"
#include "instance/version/client_info.hpp"

namespace olvex::instance::helpers::loader_lifecycle {
namespace {

namespace fs = std::filesystem;
using commands::testing::read_text;

// Forge shows up in three places here: the top-level main class, the fmlloader library and the
// "forge" patch. The "game" patch keeps the plain main class and brigadier alone, so a rebuild
// that starts from it loses all three traces, which the Forge test then checks through the patch
// list and the main class.
constexpr const char* kModded = R"({"id":"Mod","mainClass":"cpw.mods.bootstraplauncher.BootstrapLauncher",
  "libraries":[{"name":"com.mojang:brigadier:1.0.18"},{"name":"net.minecraftforge:fmlloader:1.20.1-47.1.0"}],
  "patches":[{"id":"game","version":"1.20.1","mainClass":"net.minecraft.client.main.Main",
              "libraries":[{"name":"com.mojang:brigadier:1.0.18"}]},
             {"id":"forge","version":"47.1.0"}],
  "javaVersion":{"component":"java-runtime-gamma","majorVersion":17}})";

// Stands in for the owner of an install: it names the app and the instance and owns the pending
// flag. The flag is handed out by reference, so a test reads what the install stored by looking at
// pending after the run.
class TestHost final : public LoaderInstallHost {
 public:
  TestHost(shell::AppHandle app, std::string id) : app_(std::move(app)), id_(std::move(id)) {}
  shell::AppHandle app() const override { return app_; }
  std::string instance_id() const override { return id_; }
  std::atomic<bool>& loader_install_pending() override { return pending; }
  std::atomic<bool> pending{false};

 private:
  shell::AppHandle app_;
  std::string id_;
};

class LoaderIntoInstanceTest : public commands::testing::CreationAppTest {
 protected:
  // 47.3.0 has a branch and 47.2.0 has none, so the branch in the Forge record can come only from
  // the matching entry. 99.0.0 is in neither entry, which is what makes it a refusal further down.
  LoaderIntoInstanceTest() {
    loader_versions = {{ModLoaderType::Forge, "47.3.0", "", true, std::string("1.20.1-branch")},
                       {ModLoaderType::Forge, "47.2.0", "", true, std::nullopt}};
  }

  // Runs the install to its end before returning, so callers may look at the flag, the disk and
  // the groups straight away. The version is taken by value because it is moved on into the call.
  utils::Result<void, utils::OlvexError> install(TestHost& host, ModLoaderType kind, std::string version) {
    return run(install_mod_loader_into_instance(host, kind, std::move(version)));
  }
};

TEST_F(LoaderIntoInstanceTest, ForgeIsRecordedWithItsBranchAndLeftPending) {
  const Instance instance = add_instance(
      "Mod", kModded, ModLoader{ModLoaderStatus::Installed, ModLoaderType::Forge, "47.1.0", std::nullopt});
  TestHost host(handle(), instance.id);
  auto done = install(host, ModLoaderType::Forge, "47.3.0");
  ASSERT_TRUE(done) << done.error().message;
  // Forge still needs its installer, so the flag stays up and the record reads NotDownloaded; a
  // Forge install that succeeds is scheduled, not finished.
  EXPECT_TRUE(host.pending.load());
  EXPECT_EQ(version_lookups, (std::vector<std::string>{"1.20.1 Forge"}));
  EXPECT_EQ(on_disk(instance).mod_loader,
            (ModLoader{ModLoaderStatus::NotDownloaded, ModLoaderType::Forge, "47.3.0", "1.20.1-branch"}));
  // The map keeps what it had until the next refresh.
  EXPECT_EQ(in_map(instance).mod_loader.version, "47.1.0");
  const auto json = *version::read_client_info(read_text(instance.version_path / "Mod.json"));
  // Two patches go in and one comes out: "forge" 47.1.0 is dropped and nothing takes its place
  // yet.
  ASSERT_EQ(json.patches.size(), 1u);
  EXPECT_EQ(json.patches[0].id, "game");
  EXPECT_EQ(json.main_class, "net.minecraft.client.main.Main");
  // The closing "@" ends the version in the searched name, so a longer version that merely starts
  // with 47.3.0 would not be counted.
  const auto scheduled = groups("change-mod-loader?Forge 47.3.0@");
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(sources_of(scheduled[0]), (std::vector<std::string>{official.url("/installer/forge")}));
}

TEST_F(LoaderIntoInstanceTest, FabricIsPutOnAtOnceWithoutTheFabricApi) {
  const Instance instance = add_instance(
      "Mod", kModded, ModLoader{ModLoaderStatus::Installed, ModLoaderType::Forge, "47.1.0", std::nullopt});
  TestHost host(handle(), instance.id);
  // Raised beforehand, because the flag starts out false and the check below would otherwise pass
  // even if the install never touched it.
  host.pending = true;
  ASSERT_TRUE(install(host, ModLoaderType::Fabric, "0.15.11"));
  EXPECT_FALSE(host.pending.load());
  // Unlike Forge, Fabric is recorded without asking for its version list, so the record has no
  // branch.
  EXPECT_TRUE(version_lookups.empty());
  EXPECT_TRUE(fabric_api_lookups.empty());
  EXPECT_EQ(on_disk(instance).mod_loader,
            (ModLoader{ModLoaderStatus::Installed, ModLoaderType::Fabric, "0.15.11", std::nullopt}));
  const auto json = *version::read_client_info(read_text(instance.version_path / "Mod.json"));
  // The count stays at two because "fabric" takes the slot after "game" that "forge" held.
  ASSERT_EQ(json.patches.size(), 2u);
  EXPECT_EQ(json.patches[1].id, "fabric");
  EXPECT_EQ(groups("change-mod-loader?Fabric 0.15.11@").size(), 1u);
}

TEST_F(LoaderIntoInstanceTest, RefusalsWriteNothing) {
  const Instance instance = add_instance(
      "Mod", kModded, ModLoader{ModLoaderStatus::Installed, ModLoaderType::Forge, "47.1.0", std::nullopt});
  // The componentProfile is what sets this instance apart. Fabric 0.15.11 is accepted for the
  // other JSON above, so the refusal must come from the instance and not from the loader or its
  // version.
  const Instance component = add_instance(
      "Comp", R"({"id":"Comp","patches":[{"id":"game"}],"componentProfile":{"platform":"p","compatibleJavaMajors":[],
                  "compatibleJavaName":null,"mavenFiles":[]}})",
      ModLoader{});
  struct Case {
    const Instance* target;
    ModLoaderType kind;
    std::string version;
    std::string error;
  };
  Instance gone = instance;
  gone.id = "00000000-0000-4000-8000-000000000000";
  // LegacyForge asks for 47.3.0, a version that is listed for Forge, so it is the kind that is
  // refused and not the number. Forge 99.0.0 is the reverse: a supported kind with an unlisted
  // version.
  const Case cases[] = {
      {&instance, ModLoaderType::Quilt, "0.26.0", "UNSUPPORTED_MOD_LOADER"},
      {&instance, ModLoaderType::LegacyForge, "47.3.0", "UNSUPPORTED_MOD_LOADER"},
      {&instance, ModLoaderType::Unknown, "", "UNSUPPORTED_MOD_LOADER"},
      {&instance, ModLoaderType::Forge, "99.0.0", "MOD_LOADER_VERSION_PARSE_ERROR"},
      {&component, ModLoaderType::Fabric, "0.15.11", "NOT_SUPPORT_CHANGE_MOD_LOADER"},
  };
  // The sub-folder lookups may leave empty folders; no file changes.
  const auto files = [this] {
    auto all = helpers::testing::tree(game_dir_);
    // Folder entries end in "/", so dropping them leaves the files with their contents to compare.
    std::erase_if(all, [](const auto& entry) { return entry.first.back() == '/'; });
    return all;
  };
  // Taken once, before the loop, so a write by any of the five cases shows up in the single
  // comparison after it.
  const auto before = files();
  for (const Case& c : cases) {
    // A fresh host for each case starts with the flag down, so a flag raised by one refusal cannot
    // hide in the next.
    TestHost host(handle(), c.target->id);
    auto refused = install(host, c.kind, c.version);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error().message, c.error);
    EXPECT_FALSE(host.pending.load());
  }
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(groups("change-mod-loader?").empty());
  // An id neither the map nor a rescan knows.
  TestHost host(handle(), gone.id);
  EXPECT_EQ(install(host, ModLoaderType::Fabric, "0.15.11").error().message, "INSTANCE_NOT_FOUND_BY_ID");
}

}  // namespace
}  // namespace olvex::instance::helpers::loader_lifecycle
