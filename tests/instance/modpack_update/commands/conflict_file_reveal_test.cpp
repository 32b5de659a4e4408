// Showing a conflicting file in its folder: paths that could leave the instance folder, read
// as Windows reads them, are refused before anything is looked up or opened; the others show
// the folder that holds the file, through a recording stand-in for the program that opens it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/commands/conflict_file_reveal.hpp"
#include "platform/opener.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using helpers::testing::write_text;

constexpr const char* kId = "3a0c0f4e-8d52-4b1e-9f3a-6c7d8e9f0a1b";

class RecordingSpawner final : public platform::Spawner {
 public:
  utils::Result<void, std::string> spawn_detached(const std::vector<std::string>& argv) override {
    calls.push_back(argv);
    if (refusal) return utils::fail(*refusal);
    return utils::ok;
  }
  std::vector<std::vector<std::string>> calls;
  std::optional<std::string> refusal;
};

class ConflictFileRevealTest : public helpers::testing::InstanceAppTest {
 protected:
  ConflictFileRevealTest() {
    version_ = tmp_ / "Main" / "versions" / "pack";
    write_text(version_ / "config" / "x.toml", "a = 1\n");
    write_text(version_ / "mods" / "a.jar", "jar");
    Instance instance;
    instance.id = kId;
    instance.name = "pack";
    instance.version_path = version_;
    auto guard = handle().state<ManagedInstanceMap>().lock();
    EXPECT_TRUE(guard);
    (*guard)->emplace(instance.id, instance);
  }

  // "ok" or the error text.
  std::string reveal(const std::string& id, const std::string& relative) {
    auto shown = reveal_modpack_conflict_file(handle(), id, relative, opener_);
    return shown ? "ok" : shown.error().message;
  }

  fs::path version_;
  std::shared_ptr<RecordingSpawner> spawner_ = std::make_shared<RecordingSpawner>();
  platform::Opener opener_{spawner_};
};

TEST_F(ConflictFileRevealTest, PathsThatCouldLeaveTheFolderAreRefusedBeforeAnyLookup) {
  // Without any instance of that id the lookup would rescan the game directories; the path's
  // refusal comes first.
  for (const char* relative : {"../x", "../other/options.txt", "..", "mods/../../x", "a\\..\\..\\x", "mods\\..",
                               "C:/x.txt", "c:x.txt", "Z:", "/x", "\\x", "\\\\server\\share\\x", "//server/share/x",
                               "\\\\?\\C:\\x", "\\\\.\\COM1"}) {
    for (const char* id : {kId, "6c2e2a6a-af74-4d3a-9b5c-8e9f0a1b2c3d"}) {
      EXPECT_EQ(reveal(id, relative), "MODPACK_UPDATE_REMOTE_INVALID") << relative << " of " << id;
    }
  }
  EXPECT_TRUE(spawner_->calls.empty());
}

TEST_F(ConflictFileRevealTest, AContainedPathShowsTheFolderThatHoldsTheFile) {
  struct Case {
    const char* relative;
    const char* folder;  // below the version folder
  };
  for (const Case& c : std::vector<Case>{
           {"config/x.toml", "config"},
           {"./mods/a.jar", "mods"},
           {"mods//a.jar", "mods"},
           {"config\\x.toml", "config"},
           {".\\mods\\.\\a.jar", "mods"},
           {"mods/a.jar/", "mods"},
       }) {
    spawner_->calls.clear();
    EXPECT_EQ(reveal(kId, c.relative), "ok") << c.relative;
    ASSERT_EQ(spawner_->calls.size(), 1u) << c.relative;
    EXPECT_EQ(spawner_->calls[0], (std::vector<std::string>{"xdg-open", fs::canonical(version_ / c.folder).string()}))
        << c.relative;
  }
}

TEST_F(ConflictFileRevealTest, AMissingFileOrInstanceOrARefusingOpenerAnswersItsText) {
  EXPECT_EQ(reveal(kId, "config/missing.toml"), "No such file or directory (os error 2)");
  EXPECT_EQ(reveal("6c2e2a6a-af74-4d3a-9b5c-8e9f0a1b2c3d", "config/x.toml"), "INSTANCE_NOT_FOUND_BY_ID");
  EXPECT_TRUE(spawner_->calls.empty());
  spawner_->refusal = "xdg-open: No such file or directory";
  EXPECT_EQ(reveal(kId, "config/x.toml"), "xdg-open: No such file or directory");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
