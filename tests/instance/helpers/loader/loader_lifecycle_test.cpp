// The loader life-cycle: the download phase the prepare command runs, the post-download install
// of the finish command (its readiness, its plan, the processors and the OptiFine step) and the
// statuses both leave on disk and in the instance map.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/loader/loader_lifecycle_steps.hpp"
#include "instance/helpers/loader/mod_loader_install.hpp"
#include "instance/helpers/loader/loader_test_support.hpp"

namespace olvex::instance::helpers::loader {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// "true", "false" or the error's text.
std::string shown(const utils::Result<bool, utils::OlvexError>& answer) {
  // Both loader steps answer with a Result<bool>; folding its three outcomes into one text lets a
  // failed comparison print the actual error instead of just "not equal".
  return answer ? (*answer ? "true" : "false") : answer.error().message;
}

using testing::status_name;
using testing::write_text;
using testing::write_zip;
using tasks::PGroupStatus;

// The only loader patch is "forge", so finish accepts this text for a Forge instance and refuses
// it for a NeoForge one. It carries no javaVersion.
constexpr const char* kForgeJson = R"({"id":"forge","patches":[{"id":"game","version":"1.20.1"},{"id":"forge","version":"47.3.0"}]})";

// The version stays 47.3.0 whatever the type, equal to the forge patch in kForgeJson.
ModLoader loader_of(ModLoaderType type, ModLoaderStatus status) { return ModLoader{status, type, "47.3.0", std::nullopt}; }

class LoaderLifecycleTest : public testing::LoaderAppTest {
 protected:
  // Only the id reaches the command, so changing other fields of the Instance passed in has no
  // effect; what add_instance or a later write stored is what counts.
  utils::Result<bool, utils::OlvexError> prepare(const Instance& instance, std::string component) {
    return run(prepare_mod_loader_install(handle(), instance.id, std::move(component)));
  }
  utils::Result<bool, utils::OlvexError> finish(const Instance& instance) {
    // The ":" is the class path separator, which the processor test expects between the library
    // and the processor's own jar in the java log.
    return run(mod_loader_install_body(handle(), instance.id, {std::chrono::seconds(20), ":"}));
  }
  // A processor jar under the libraries folder with the given manifest.
  fs::path processor_jar(const std::string& name, const std::string& manifest) {
    // The jar has to lie under libraries, since finish refuses a processor from elsewhere with
    // INVALID_SOURCE_PATH before it looks at the manifest.
    const fs::path jar = game_dir_ / "libraries" / "proc" / (name + ".jar");
    fs::create_directories(jar.parent_path());
    write_zip(jar, {{"META-INF/MANIFEST.MF", manifest}});
    return jar;
  }
};

TEST_F(LoaderLifecycleTest, PrepareRunsTheInstallerOnlyForADownloadingComponent) {
  // These are the four statuses other than Downloading. For them prepare answers false, which is
  // not an error, and leaves the record as it was, byte for byte.
  for (ModLoaderStatus status : {ModLoaderStatus::NotDownloaded, ModLoaderStatus::DownloadFailed,
                                 ModLoaderStatus::Installing, ModLoaderStatus::Installed}) {
    // The status in the name gives each round its own id and folder; a repeated name would replace
    // the earlier instance in the map.
    const Instance instance = add_instance("f" + status_name(status), kForgeJson, loader_of(ModLoaderType::Forge, status));
    const std::string before = read_text(instance.version_path / "olvexcfg.json");
    EXPECT_EQ(shown(prepare(instance, "loader")), "false") << status_name(status);
    EXPECT_EQ(read_text(instance.version_path / "olvexcfg.json"), before);
  }
  // Nothing clears the calls inside the loop, so this one check covers all four statuses.
  EXPECT_TRUE(calls.empty());

  struct Case {
    ModLoaderType type;
    std::string component;
    std::vector<std::string> installers;
  };
  // "OptiFine", "" and "modLoader" all lead to the loader; the next test reaches OptiFine with the
  // lower-case "optifine". LegacyForge shares the forge installer, while Fabric, Quilt and Unknown
  // succeed with no installer run at all.
  const Case cases[] = {
      {ModLoaderType::Forge, "OptiFine", {"forge"}},  {ModLoaderType::LegacyForge, "", {"forge"}},
      {ModLoaderType::NeoForge, "modLoader", {"neoforge"}}, {ModLoaderType::Fabric, "loader", {}},
      {ModLoaderType::Quilt, "loader", {}},           {ModLoaderType::Unknown, "loader", {}},
  };
  for (const Case& c : cases) {
    calls.clear();
    const std::string name = "p" + std::string(mod_loader_type_fmt(c.type));
    const Instance instance = add_instance(name, kForgeJson, loader_of(c.type, ModLoaderStatus::Downloading));
    auto prepared = prepare(instance, c.component);
    ASSERT_TRUE(prepared) << name << ": " << prepared.error().message;
    EXPECT_TRUE(*prepared);
    std::vector<std::string> ran;
    for (const auto& call : calls) ran.push_back(call.installer);
    EXPECT_EQ(ran, c.installers) << name;
    // A successful prepare does not advance the status: it stays Downloading, which is the state
    // finish needs to begin its own work.
    EXPECT_EQ(on_disk(instance).mod_loader.status, ModLoaderStatus::Downloading) << name;
  }
}

TEST_F(LoaderLifecycleTest, PrepareFailuresMarkTheComponentFailedOnDiskAndInTheMap) {
  // Both components start as Downloading, so the checks can tell that a failed OptiFine step marks
  // OptiFine alone and leaves the loader's status as it was.
  const Instance forge =
      add_instance("forge", kForgeJson, loader_of(ModLoaderType::Forge, ModLoaderStatus::Downloading),
                   OptiFine{"OptiFine_1.20.1_HD_U_I6.jar", "HD_U_I6", ModLoaderStatus::Downloading});
  installer_fails = "NETWORK_ERROR";
  EXPECT_EQ(prepare(forge, "optifine").error().message, "NETWORK_ERROR");
  EXPECT_EQ(on_disk(forge).optifine->status, ModLoaderStatus::DownloadFailed);
  EXPECT_EQ(in_map(forge).optifine->status, ModLoaderStatus::DownloadFailed);
  EXPECT_EQ(on_disk(forge).mod_loader.status, ModLoaderStatus::Downloading);

  // A version JSON that does not read fails the same way, before any installer.
  installer_fails.reset();
  // The failed OptiFine run above was recorded too, so the list must be emptied before it can show
  // that no installer started.
  calls.clear();
  // The version JSON is named after the instance folder, here versions/forge/forge.json.
  fs::remove(forge.version_path / "forge.json");
  EXPECT_FALSE(prepare(forge, "loader"));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(on_disk(forge).mod_loader.status, ModLoaderStatus::DownloadFailed);
  EXPECT_EQ(in_map(forge).mod_loader.status, ModLoaderStatus::DownloadFailed);

  // This instance has no OptiFine record, so asking for that component fails although its version
  // JSON is readable.
  const Instance plain = add_instance("plain", kForgeJson, loader_of(ModLoaderType::Forge, ModLoaderStatus::Downloading));
  EXPECT_EQ(prepare(plain, "optifine").error().message, "CLIENT_JSON_PARSE_ERROR");
  Instance missing = plain;
  // The command looks the instance up by id, so a changed id is enough to make it unknown.
  missing.id = "nobody";
  EXPECT_EQ(prepare(missing, "loader").error().message, "INSTANCE_NOT_FOUND_BY_ID");
}

TEST_F(LoaderLifecycleTest, FinishWaitsOnlyForTheInstancesOwnActiveLibraryGroups) {
  const Instance forge = add_instance("forge", kForgeJson, loader_of(ModLoaderType::Forge, ModLoaderStatus::Downloading));
  const std::string id = forge.id;
  // Group names have the form kind?instance id@suffix. A stopped group still counts as active, so
  // finish answers false and can be called again later.
  set_group("forge-libraries?" + id + "@17", PGroupStatus::Stopped);
  EXPECT_EQ(shown(finish(forge)), "false");
  set_group("forge-libraries?" + id + "@17", PGroupStatus::Failed);
  // The forge group is now Failed, so it is the started neoforge group that holds finish back,
  // even though the instance is a Forge one: the kind of library group is not matched to the
  // loader type.
  set_group("neoforge-libraries?" + id + "@18", PGroupStatus::Started);
  EXPECT_EQ(shown(finish(forge)), "false");
  // Waiting must not touch the status, or the next call to finish would no longer find a loader to
  // install.
  EXPECT_EQ(on_disk(forge).mod_loader.status, ModLoaderStatus::Downloading);

  set_group("neoforge-libraries?" + id + "@18", PGroupStatus::Completed);
  // Three started groups that must not hold finish back: an id that merely begins with this one,
  // another instance's id, and a kind that is not a library group. The forge group from above is
  // still Failed, so a failed group does not hold it back either.
  set_group("forge-libraries?" + id + "x@19", PGroupStatus::Started);
  set_group("forge-libraries?other@19", PGroupStatus::Started);
  set_group("loader-installer?" + id + "@20", PGroupStatus::Started);
  // No install profile: no processor to run, the loader is installed.
  auto finished = finish(forge);
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_TRUE(*finished);
  EXPECT_EQ(on_disk(forge).mod_loader.status, ModLoaderStatus::Installed);
  EXPECT_EQ(in_map(forge).mod_loader.status, ModLoaderStatus::Installed);
}

TEST_F(LoaderLifecycleTest, FinishJudgesTheLoaderBeforeOptiFine) {
  using S = ModLoaderStatus;
  const OptiFine optifine{"OptiFine_1.20.1_HD_U_I6.jar", "HD_U_I6", S::Downloading};
  struct Case {
    S loader;
    std::optional<S> optifine;
    std::string answer;  // "false" or the error
  };
  // The loader decides first: an Installing loader answers INSTALLATION_DUPLICATED although
  // OptiFine is ready, and a NotDownloaded one answers PROCESSOR_EXECUTION_FAILED although
  // OptiFine is Installing. OptiFine's own status matters only once the loader is Installed, as in
  // the last three rows.
  const Case cases[] = {
      {S::Installed, std::nullopt, "false"},
      {S::Installing, S::Downloading, "INSTALLATION_DUPLICATED"},
      {S::NotDownloaded, S::Installing, "PROCESSOR_EXECUTION_FAILED"},
      {S::DownloadFailed, std::nullopt, "PROCESSOR_EXECUTION_FAILED"},
      {S::Installed, S::Installing, "INSTALLATION_DUPLICATED"},
      {S::Installed, S::NotDownloaded, "PROCESSOR_EXECUTION_FAILED"},
      {S::Installed, S::Installed, "false"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::optional<OptiFine> of;
    if (c.optifine) of = OptiFine{optifine.filename, optifine.version, *c.optifine};
    // The counter goes up while the name is built, so the first row uses instance j0 and a failure
    // in it prints 1.
    const Instance instance = add_instance("j" + std::to_string(n++), kForgeJson, loader_of(ModLoaderType::Forge, c.loader), of);
    const std::string before = read_text(instance.version_path / "olvexcfg.json");
    auto finished = finish(instance);
    EXPECT_EQ(finished ? (*finished ? "true" : "false") : finished.error().message, c.answer) << n;
    // These refusals come before any work starts and write nothing, unlike a failure during the
    // install, which stores DownloadFailed.
    EXPECT_EQ(read_text(instance.version_path / "olvexcfg.json"), before) << n;
  }
}

TEST_F(LoaderLifecycleTest, ProcessorsRunInOrderAndAFailureEndsEveryNeededStepFailed) {
  // The extra blanks and the CRLF around the class name must be trimmed; the java log below
  // expects plain net.example.First.
  const fs::path first = processor_jar("first", "Manifest-Version: 1.0\r\nMain-Class:  net.example.First \r\n");
  const fs::path second = processor_jar("second", "Main-Class: net.example.Second\n");
  const fs::path lib = game_dir_ / "libraries" / "proc" / "dep.jar";
  write_text(lib, "dep");
  const std::string profile = R"({"processors":[
      {"jar":")" + first.string() + R"(","classpath":[")" + lib.string() + R"("],"args":["0","--in","{x}"]},
      {"jar":")" + second.string() + R"(","classpath":[],"args":["3"]},
      {"jar":")" + first.string() + R"(","classpath":[],"args":["0"]}]})";
  // OptiFine is Downloading as well, so it is part of the same plan and must end as DownloadFailed
  // even though its own step never began.
  const Instance forge =
      add_instance("forge", R"({"id":"forge","javaVersion":{"component":"java-runtime-gamma","majorVersion":17},
                                "patches":[{"id":"game"},{"id":"forge"},{"id":"optifine"}]})",
                   loader_of(ModLoaderType::Forge, ModLoaderStatus::Downloading),
                   OptiFine{"OptiFine_1.20.1_HD_U_I6.jar", "HD_U_I6", ModLoaderStatus::Downloading});
  write_text(forge.version_path / "install_profile.json", profile);

  ::testing::internal::CaptureStderr();
  // The exit code appears only on stderr, as the returned error is the general
  // PROCESSOR_EXECUTION_FAILED; hence the capture around this call.
  auto finished = finish(forge);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(finished.error().message, "PROCESSOR_EXECUTION_FAILED");
  EXPECT_NE(err.find("[forge] Processor failed with exit code: 3\n"), std::string::npos) << err;
  // The log joins the runs end to end. In each, the processor's own jar comes last on the class
  // path, after its libraries, followed by the main class and the arguments. Just two runs appear,
  // so the third processor did not start.
  EXPECT_EQ(java_log(), (std::vector<std::string>{"-cp", lib.string() + ":" + first.string(), "net.example.First", "0",
                                                  "--in", "{x}", "-cp", second.string(), "net.example.Second", "3"}));
  // Java is chosen once for the whole run rather than per processor, with the major version from
  // the version JSON's javaVersion.
  EXPECT_EQ(java_majors, (std::vector<std::int32_t>{17}));
  EXPECT_EQ(on_disk(forge).mod_loader.status, ModLoaderStatus::DownloadFailed);
  EXPECT_EQ(on_disk(forge).optifine->status, ModLoaderStatus::DownloadFailed);
  EXPECT_EQ(in_map(forge).optifine->status, ModLoaderStatus::DownloadFailed);
}

TEST_F(LoaderLifecycleTest, ProcessorsOutsideTheLibrariesOrWithoutAMainClassDoNotRun) {
  // The jar is complete and names a main class, so its place outside libraries is the only ground
  // for refusing it.
  const fs::path outside = tmp_ / "elsewhere.jar";
  write_zip(outside, {{"META-INF/MANIFEST.MF", "Main-Class: x.Y\n"}});
  const fs::path no_main = processor_jar("nomain", "Manifest-Version: 1.0\n");
  struct Case {
    std::string processor;
    std::string answer;
  };
  // A relative jar is resolved from the version folder: versions/o1/../../libraries is the game's
  // libraries folder. The third row proves that path is accepted, as it gets as far as the
  // manifest. The second uses the same jar yet reports the path error, so the class path is
  // checked before the main class.
  const Case cases[] = {
      {R"({"jar":")" + outside.string() + R"(","classpath":[],"args":[]})", "INVALID_SOURCE_PATH"},
      {R"({"jar":"../../libraries/proc/nomain.jar","classpath":[")" + outside.string() + R"("],"args":[]})",
       "INVALID_SOURCE_PATH"},
      {R"({"jar":"../../libraries/proc/nomain.jar","classpath":[],"args":[]})", "MAIN_CLASS_NOT_FOUND"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const Instance forge =
        add_instance("o" + std::to_string(n++), kForgeJson, loader_of(ModLoaderType::Forge, ModLoaderStatus::Downloading));
    write_text(forge.version_path / "install_profile.json", R"({"processors":[)" + c.processor + "]}");
    EXPECT_EQ(finish(forge).error().message, c.answer) << c.processor;
    EXPECT_EQ(on_disk(forge).mod_loader.status, ModLoaderStatus::DownloadFailed);
  }
  // The log is shared by all the rows, so being empty here means none of them started Java.
  EXPECT_TRUE(java_log().empty());
}

TEST_F(LoaderLifecycleTest, LoaderPatchMustMatchTheKind) {
  // The loader type says NeoForge but the version JSON only has a "forge" patch, so finish finds
  // no patch for the kind and marks the loader as failed.
  const Instance neo = add_instance("neo", kForgeJson, loader_of(ModLoaderType::NeoForge, ModLoaderStatus::Downloading));
  EXPECT_EQ(finish(neo).error().message, "PROCESSOR_EXECUTION_FAILED");
  EXPECT_EQ(on_disk(neo).mod_loader.status, ModLoaderStatus::DownloadFailed);
}

TEST_F(LoaderLifecycleTest, OptiFineAloneIsCopiedWithoutJavaWhenTheInstallerHasNoPatcher) {
  // With the loader Installed, OptiFine is the only step left. Its filename here is the bare
  // version text, which becomes part of both library paths below.
  const Instance instance = add_instance("of", R"({"id":"of","patches":[{"id":"game"},{"id":"optifine"}]})",
                                         loader_of(ModLoaderType::Forge, ModLoaderStatus::Installed),
                                         OptiFine{"1.20.1_HD_U_I6", "HD_U_I6", ModLoaderStatus::Downloading});
  const fs::path installer =
      game_dir_ / "libraries/net/minecraftforge/optifine/1.20.1_HD_U_I6-installer/optifine-1.20.1_HD_U_I6-installer.jar";
  const fs::path target = game_dir_ / "libraries/net/minecraftforge/optifine/1.20.1_HD_U_I6/optifine-1.20.1_HD_U_I6.jar";
  // Kept as text to show later that installing OptiFine leaves the whole loader part of the record
  // alone, not just its status.
  const std::string before_loader = *codec::encode_compact(on_disk(instance).mod_loader);
  // The installer has not been written yet. The failure stores DownloadFailed, so the status must
  // be set back before finish can be tried again.
  EXPECT_EQ(finish(instance).error().message, "LOADER_INSTALLER_NOT_FOUND");
  EXPECT_EQ(on_disk(instance).optifine->status, ModLoaderStatus::DownloadFailed);

  fs::create_directories(installer.parent_path());
  // There is no optifine/Patcher.class among the entries, so the installer is itself the library
  // and is copied byte for byte to the target.
  write_zip(installer, {{"notch/net/minecraft/client/Minecraft.class", "x"}});
  // Back to Downloading as the next prepare would leave it.
  Instance again = on_disk(instance);
  again.optifine->status = ModLoaderStatus::Downloading;
  // Only the file is rewritten here; the entry in the map is left alone.
  write_text(instance.version_path / "olvexcfg.json", *codec::encode_pretty(again));
  auto finished = finish(instance);
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_TRUE(*finished);
  EXPECT_EQ(read_text(target), read_text(installer));
  EXPECT_EQ(on_disk(instance).optifine->status, ModLoaderStatus::Installed);
  EXPECT_EQ(*codec::encode_compact(on_disk(instance).mod_loader), before_loader);
  EXPECT_TRUE(java_majors.empty());

  // With the patcher but no javaVersion in the version JSON the patcher cannot run.
  write_zip(installer, {{"optifine/Patcher.class", "x"}});
  again.optifine->status = ModLoaderStatus::Downloading;
  write_text(instance.version_path / "olvexcfg.json", *codec::encode_pretty(again));
  EXPECT_EQ(finish(instance).error().message, "PROCESSOR_EXECUTION_FAILED");
}

TEST(ManifestMainClass, FirstMainClassLineTrimmed) {
  // The first matching line wins and " a.B " is trimmed to "a.B"; the second Main-Class is
  // ignored.
  EXPECT_EQ(manifest_main_class("Manifest-Version: 1.0\r\nMain-Class:  a.B \r\nMain-Class: c.D\n"), "a.B");
  EXPECT_EQ(manifest_main_class("Main-Class: x.Y"), "x.Y");
  // The key is case-sensitive and needs a blank after its colon, so neither line counts and there
  // is no result.
  EXPECT_FALSE(manifest_main_class("main-class: x.Y\nMain-Class:x.Y\n"));
}

}  // namespace
}  // namespace olvex::instance::helpers::loader
