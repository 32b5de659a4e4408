// Unifying one instance folder: the record each kind of folder ends with, names that cannot be
// given, and the resumption of pending Forge, NeoForge and OptiFine installs.

#include <gtest/gtest.h>

#include <mutex>

#include "instance/helpers/client_profile_unify.hpp"
#include "instance/helpers/loader/loader_installers.hpp"
#include "refresh_test_support.hpp"

namespace olvex::instance::helpers {
namespace {

using testing::read_text;
using testing::write_instance_folder;
using testing::write_text;
namespace fs = std::filesystem;

// The status value is used directly as an index, so the five names must keep the numeric order of
// the enumerators, starting at 0. A status added to the enum needs its name at the same place
// here.
std::string variant_name(ModLoaderStatus status) {
  constexpr const char* names[] = {"NotDownloaded", "DownloadFailed", "Downloading", "Installing", "Installed"};
  return names[static_cast<int>(status)];
}

// Flattens the fields a case cares about into one line, so that a mismatch shows the whole record
// at once: name, game version, loader, OptiFine, lock and icon, parted by " | ". Id and path are
// left out because the test checks them on their own.
std::string shown(const Instance& record) {
  std::string out = record.name + " | " + record.version + " | " +
                    std::string(mod_loader_type_fmt(record.mod_loader.loader_type)) + " '" + record.mod_loader.version +
                    "' " + (variant_name(record.mod_loader.status)) + " | ";
  // The quotes keep empty values visible: an OptiFine record without a file name reads "optifine
  // '' 'HD_U_I6' Installed", which differs from "no optifine".
  out += record.optifine ? "optifine '" + record.optifine->filename + "' '" + record.optifine->version + "' " +
                               (variant_name(record.optifine->status))
                         : "no optifine";
  out += std::string(" | ") + (record.isolation_locked ? "locked" : "free") + " | " + record.icon_src;
  return out;
}

// Gives each test an app with one game directory. Tests build a folder under its "versions", run
// `unify` on it, and compare the returned record with the one saved in that folder.
class ClientProfileUnifyTest : public testing::InstanceAppTest {
 protected:
  ClientProfileUnifyTest() : game_dir_(add_game_dir("Main")) {}

  // The result has three outcomes: an error, success with an empty optional for a folder that is
  // left out, and success with a record. Tests therefore check `unified` first and `*unified`
  // second, and read the record through `**unified`.
  utils::Result<std::optional<Instance>, std::string> unify(const std::string& folder, bool recover = false) {
    const fs::path dir = game_dir_ / "versions" / folder;
    // Jar and JSON carry the folder's own name, so "x" gives versions/x/x.jar and
    // versions/x/x.json.
    InstanceFolder found{dir, dir / (folder + ".jar"), dir / (folder + ".json"), folder};
    return run(client_profile_unify(handle(), found, recover));
  }

  // Sets the launcher-wide isolation switch, which counts unless the instance's stored record has
  // `useSpecGameConfig` on.
  void global_isolation(bool on) {
    config([&](launcher_config::LauncherConfig& c) { c.global_game_config.version_isolation = on; });
  }

  fs::path game_dir_;
};

TEST_F(ClientProfileUnifyTest, TheRecordEachFolderEndsWith) {
  struct Case {
    std::string label;
    std::string json;
    std::string stored;  // "olvexcfg.json", or none when empty
    bool global_isolation;
    std::string expected;
  };
  // Names a game version but no loader library, so the files alone yield loader "Unknown" with an
  // empty version and status "Installed".
  const std::string vanilla = R"({"id":"x","clientVersion":"1.20.1"})";
  // The loader and its version come from the library coordinate:
  // "net.fabricmc:fabric-loader:0.15.7" ends up as Fabric '0.15.7'.
  const std::string fabric = R"({"id":"x","clientVersion":"1.20.1","libraries":[{"name":"net.fabricmc:fabric-loader:0.15.7"}]})";
  // Has no `clientVersion`; 1.20.1 has to come from the patch with id "game", and HD_U_I6 from the
  // one with id "optifine".
  const std::string optifine_patches =
      R"({"id":"x","patches":[{"id":"game","version":"1.20.1"},{"id":"optifine","version":"HD_U_I6"}]})";
  // The lock needs isolation in force and a modded instance, or a lock stored earlier. Fabric with
  // the global switch on ends "locked"; the same folder with its own `versionIsolation` false in
  // use ends "free"; vanilla with the switch on stays "free" unless it has a modpack version.
  const std::vector<Case> cases = {
      {"no file: the default record, default icon", vanilla, "", true,
       "x | 1.20.1 | Unknown '' Installed | no optifine | free | /images/icons/JEIcon_Release.png"},
      {"an installed loader takes what the files say", vanilla,
       R"({"modLoader":{"status":"Installed","loaderType":"Forge","version":"47.2.0"}})", true,
       "x | 1.20.1 | Unknown '' Installed | no optifine | free | /images/icons/JEIcon_Release.png"},
      {"a pending loader keeps the stored one; Fabric is not resumed", vanilla,
       R"({"modLoader":{"status":"NotDownloaded","loaderType":"Fabric","version":"0.15.7"}})", false,
       "x | 1.20.1 | Fabric '0.15.7' NotDownloaded | no optifine | free | /images/icons/JEIcon_Release.png"},
      {"an isolated instance with a loader is locked", fabric, "", true,
       "x | 1.20.1 | Fabric '0.15.7' Installed | no optifine | locked | /images/icons/Fabric.png"},
      {"not isolated: no lock", fabric, "", false,
       "x | 1.20.1 | Fabric '0.15.7' Installed | no optifine | free | /images/icons/Fabric.png"},
      {"the instance's own settings, when used, decide", fabric,
       R"({"useSpecGameConfig":true,"specGameConfig":{"versionIsolation":false}})", true,
       "x | 1.20.1 | Fabric '0.15.7' Installed | no optifine | free | /images/icons/Fabric.png"},
      {"own settings that are not used do not", fabric,
       R"({"useSpecGameConfig":false,"specGameConfig":{"versionIsolation":true}})", false,
       "x | 1.20.1 | Fabric '0.15.7' Installed | no optifine | free | /images/icons/Fabric.png"},
      {"a modpack counts as modded", vanilla, R"({"modpackVersion":"1.0.0"})", true,
       "x | 1.20.1 | Unknown '' Installed | no optifine | locked | /images/icons/JEIcon_Release.png"},
      {"a lock is never taken back", vanilla, R"({"isolationLocked":true})", false,
       "x | 1.20.1 | Unknown '' Installed | no optifine | locked | /images/icons/JEIcon_Release.png"},
      {"an installed OptiFine is rewritten from the patches", optifine_patches,
       R"({"optifine":{"filename":"OptiFine_1.20.1.jar","version":"old","status":"Installed"}})", false,
       "x | 1.20.1 | Unknown '' Installed | optifine '' 'HD_U_I6' Installed | free | /images/icons/JEIcon_Release.png"},
      {"an optifine patch alone makes no record", optifine_patches, "", true,
       "x | 1.20.1 | Unknown '' Installed | no optifine | free | /images/icons/JEIcon_Release.png"},
      {"an icon of the user's stays", vanilla, R"({"iconSrc":"/images/icons/Custom.png"})", true,
       "x | 1.20.1 | Unknown '' Installed | no optifine | free | /images/icons/Custom.png"},
      {"no game version anywhere (the jar is no archive)", R"({"id":"x"})", "", true,
       "x |  | Unknown '' Installed | no optifine | free | /images/icons/JEIcon_Release.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Unifying saves a record into the folder, so without this removal the next case would start
    // from the previous case's olvexcfg.json.
    fs::remove_all(game_dir_ / "versions" / "x");
    const fs::path folder = write_instance_folder(game_dir_, "x", c.json);
    // An empty `stored` means that no file is written at all, which is not the same input as an
    // empty file.
    if (!c.stored.empty()) write_text(folder / "olvexcfg.json", c.stored);
    global_isolation(c.global_isolation);
    auto unified = unify("x");
    ASSERT_TRUE(unified) << unified.error();
    ASSERT_TRUE(*unified);
    const Instance& record = **unified;
    EXPECT_EQ(shown(record), c.expected);
    EXPECT_TRUE(is_valid_instance_id(record.id));
    EXPECT_EQ(record.version_path, folder);
    // The returned record must equal the saved one in full, which also covers fields that `shown`
    // leaves out.
    EXPECT_EQ(stored_record(folder), record);
  }
}

// Leaving a folder out is a success with no record, not an error, and it must not touch the disk.
TEST_F(ClientProfileUnifyTest, FoldersThatAreLeftOut) {
  // The name its version JSON gives is taken by a folder with something in it.
  write_instance_folder(game_dir_, "X", R"({"id":"Y","clientVersion":"1.20.1"})");
  // The nested file makes "Y" a folder with content, so "X" cannot take the name that its JSON
  // asks for.
  write_text(game_dir_ / "versions" / "Y" / "saves" / "world" / "level.dat", "data");
  // A device name cannot be a folder's name anywhere the files may go.
  write_instance_folder(game_dir_, "device", R"({"id":"aux.txt"})");
  // The id is a number where a string is expected.
  write_instance_folder(game_dir_, "unreadable", R"({"id":7})");
  // Taken once all the folders are in place. The snapshot holds paths and contents, so a rename, a
  // new olvexcfg.json or a rewritten JSON would each show up as a difference.
  const auto before = testing::tree(game_dir_);
  for (const std::string folder : {"X", "device", "unreadable"}) {
    auto unified = unify(folder);
    ASSERT_TRUE(unified) << unified.error();
    EXPECT_FALSE(*unified) << folder;
  }
  EXPECT_EQ(testing::tree(game_dir_), before);
}

// Compare the "no game version anywhere" case above: a jar that can be opened but is no archive
// only leaves the version empty, while a missing jar fails the whole call.
TEST_F(ClientProfileUnifyTest, AClientJarThatCannotBeReadIsAnError) {
  const fs::path folder = write_instance_folder(game_dir_, "x", R"({"id":"x"})");
  // The folder helper writes a jar each time, so it has to be deleted afterwards.
  fs::remove(folder / "x.jar");
  auto unified = unify("x");
  ASSERT_FALSE(unified);
  EXPECT_EQ(unified.error(), "No such file or directory (os error 2)");
}

// Installers that record what they were asked and answer as told.
struct FakeInstallers {
  struct Call {
    std::string kind;
    ModLoaderStatus status_seen;  // the record's status as handed over
  };
  // Taken by the installers while they append. The test itself clears and reads `calls` without
  // it, before and after the call to `unify`.
  std::mutex mutex;
  std::vector<Call> calls;
  // Read through `this` when an installer runs, so a new value set between cases also reaches the
  // installers already registered.
  std::optional<std::string> fail_with;

  // The returned callable keeps a pointer to this object, which must therefore outlive every call
  // to it; `kind` and `optifine` are copied into it.
  loader::LoaderInstaller installer(std::string kind, bool optifine) {
    return [this, kind, optifine](shell::AppHandle, Instance instance, tasks::net::SourcePriority sources,
                                  version::McClientInfo client) -> boost::asio::awaitable<utils::Result<void, std::string>> {
      // The ASSERT macros cannot be used here: they leave with a plain `return`, which a coroutine
      // does not allow.
      EXPECT_FALSE(sources.empty());
      EXPECT_EQ(client.id, "x");
      std::lock_guard lock(mutex);
      // `instance.optifine` is dereferenced only for the OptiFine installer, since a record handed
      // to the others may have none. The call is noted before the failure below, so failed
      // installs are counted too.
      calls.push_back({kind, optifine ? instance.optifine->status : instance.mod_loader.status});
      if (fail_with) co_return utils::fail(*fail_with);
      co_return utils::ok;
    };
  }
};

TEST_F(ClientProfileUnifyTest, PendingForgeNeoForgeAndOptiFineInstallsAreResumed) {
  FakeInstallers fakes;
  // The three installers are told apart by position alone: Forge, NeoForge, OptiFine.
  handle().manage(loader::LoaderInstallers{fakes.installer("forge", false), fakes.installer("neoforge", false),
                                           fakes.installer("optifine", true)});
  struct Case {
    std::string label;
    std::string stored;
    bool fail;
    std::vector<std::string> calls;
    std::string loader_status;   // stored after the run
    std::string optifine_status;  // "" without OptiFine
  };
  // "NotDownloaded" and "DownloadFailed" are resumed, "Downloading" is not. A fake that succeeds
  // changes nothing itself, so the status stays at the "Downloading" set before the call. In the
  // failing case Forge breaks first, yet OptiFine is still tried, and both end as
  // "DownloadFailed".
  const std::vector<Case> cases = {
      {"Forge not downloaded", R"({"modLoader":{"status":"NotDownloaded","loaderType":"Forge","version":"47.3.0"}})",
       false, {"forge"}, "Downloading", ""},
      {"NeoForge whose download failed",
       R"({"modLoader":{"status":"DownloadFailed","loaderType":"NeoForge","version":"21.1.200"}})", false, {"neoforge"},
       "Downloading", ""},
      {"Fabric is not resumed", R"({"modLoader":{"status":"NotDownloaded","loaderType":"Fabric","version":"0.15.7"}})",
       false, {}, "NotDownloaded", ""},
      {"OptiFine whatever the loader",
       R"({"optifine":{"filename":"OptiFine.jar","version":"HD_U_I6","status":"NotDownloaded"}})", false, {"optifine"},
       "Installed", "Downloading"},
      {"a failed install is marked failed",
       R"({"modLoader":{"status":"NotDownloaded","loaderType":"Forge","version":"47.3.0"},)"
       R"("optifine":{"filename":"OptiFine.jar","version":"HD_U_I6","status":"DownloadFailed"}})",
       true, {"forge", "optifine"}, "DownloadFailed", "DownloadFailed"},
      {"an install under way is left to itself",
       R"({"modLoader":{"status":"Downloading","loaderType":"Forge","version":"47.3.0"}})", false, {}, "Downloading", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(game_dir_ / "versions" / "x");
    const fs::path folder = write_instance_folder(game_dir_, "x", R"({"id":"x","clientVersion":"1.20.1"})");
    write_text(folder / "olvexcfg.json", c.stored);
    // The fakes are shared by all cases, so both the calls and the chosen answer are reset before
    // each run.
    fakes.calls.clear();
    fakes.fail_with = c.fail ? std::optional<std::string>("installer broke") : std::nullopt;

    auto unified = unify("x");
    ASSERT_TRUE(unified) << unified.error();
    ASSERT_TRUE(*unified);
    std::vector<std::string> kinds;
    for (const auto& call : fakes.calls) {
      kinds.push_back(call.kind);
      // The installer is handed the record already marked as downloading, and saved so.
      EXPECT_EQ(call.status_seen, ModLoaderStatus::Downloading);
    }
    // Compares order as well as content: the loader's installer comes before OptiFine's.
    EXPECT_EQ(kinds, c.calls);
    const Instance stored = stored_record(folder);
    EXPECT_EQ(variant_name(stored.mod_loader.status), c.loader_status);
    EXPECT_EQ(stored.optifine ? (variant_name(stored.optifine->status)) : "", c.optifine_status);
    // The final statuses, including those set after a failure, must be in the returned record as
    // well as in the file.
    EXPECT_EQ(stored, **unified);
  }
}

}  // namespace
}  // namespace olvex::instance::helpers
