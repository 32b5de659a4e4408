// Staging an instance's MultiMC components for publishing.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/modpack/publish_staging.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::helpers::modpack {
namespace {

namespace fs = std::filesystem;

// The parse result is dereferenced unchecked, so callers must pass valid JSON.
codec::SortedValue sorted(std::string_view text) { return codec::SortedValue{*json::parse(text)}; }

// Each test gets its own libraries folder holding two jars of the same file name with different
// contents, and a folder whose name looks like a jar. The staging folder is deliberately not
// created here, nor is its parent, so a test can see that staging makes both.
class PublishStagingTest : public ::testing::Test {
 protected:
  PublishStagingTest() {
    fs::create_directories(libraries_ / "com/example/lib/1.0");
    std::ofstream(libraries_ / "com/example/lib/1.0/lib-1.0.jar") << "lib one";
    fs::create_directories(libraries_ / "other");
    std::ofstream(libraries_ / "other/lib-1.0.jar") << "lib two";
    fs::create_directories(libraries_ / "folder.jar");
  }
  // Fills in the arguments the tests share: the fixture's two folders and a component list that is
  // already in key order. A test therefore names just the patches, libraries and settings it is
  // about.
  utils::Result<StagedComponents, std::string> stage(const std::map<std::string, codec::SortedValue>& patches,
                                                     const std::vector<LocalLibrary>& libraries,
                                                     const std::map<std::string, std::string>& cfg = {}) {
    return stage_publish_components(patches, libraries, cfg, sorted(R"({"components": [], "formatVersion": 1})"),
                                    libraries_, staging_);
  }
  // The members are initialised in this order, and both paths below are built from this one, so it
  // has to stay first.
  test::TempDir dir_{"olvex-publish-staging"};
  fs::path libraries_ = dir_.path() / "libraries";
  fs::path staging_ = dir_.path() / "job/staging";
};

TEST_F(PublishStagingTest, PatchesWrittenSortedAndMeasuredLibrariesMeasuredInPlace) {
  // The uid is given before formatVersion so that the file compared below can match only if the
  // keys were sorted on the way out.
  auto staged = stage({{"net.minecraftforge", sorted(R"({"uid": "net.minecraftforge", "formatVersion": 1})")}},
                      {{"lib-1.0.jar", "com/example/lib/1.0/lib-1.0.jar"}});
  ASSERT_TRUE(staged) << staged.error();
  // The exact bytes matter because digest and size are taken over them: two spaces of indent, keys
  // in order, no newline at the end.
  const std::string patch_text = "{\n  \"formatVersion\": 1,\n  \"uid\": \"net.minecraftforge\"\n}";
  const fs::path patch_file = staging_ / "net.minecraftforge.json";
  // Binary mode keeps line ends untranslated, so the comparison is byte for byte.
  std::ifstream in(patch_file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), patch_text);
  EXPECT_EQ(staged->patches.at("net.minecraftforge"),
            (StagedComponentFile{test::sha1_hex(patch_text), patch_text.size(), patch_file}));
  // The key is "libraries/" and the bare name, while the path still points into the libraries
  // folder: the jar is measured there and not copied to staging. The size 7 is the length of "lib
  // one".
  EXPECT_EQ(staged->libraries.at("libraries/lib-1.0.jar"),
            (StagedComponentFile{test::sha1_hex("lib one"), 7, libraries_ / "com/example/lib/1.0/lib-1.0.jar"}));
  EXPECT_EQ(staged->mmc_pack, sorted(R"({"components": [], "formatVersion": 1})"));

  // The same library name twice: the later one stands.
  staged = stage({}, {{"lib-1.0.jar", "com/example/lib/1.0/lib-1.0.jar"}, {"lib-1.0.jar", "other/lib-1.0.jar"}});
  ASSERT_TRUE(staged) << staged.error();
  // Both entries map to the key "libraries/lib-1.0.jar", so one record is left, and its path tells
  // which of the two won.
  ASSERT_EQ(staged->libraries.size(), 1u);
  EXPECT_EQ(staged->libraries.at("libraries/lib-1.0.jar").path, libraries_ / "other/lib-1.0.jar");
}

TEST_F(PublishStagingTest, EmptySnapshotMakesTheFolderAndKeepsTheComponentList) {
  auto staged = stage({}, {});
  ASSERT_TRUE(staged) << staged.error();
  // The folder is made even though there is no patch to write into it.
  EXPECT_TRUE(fs::is_directory(staging_));
  EXPECT_TRUE(staged->patches.empty());
  EXPECT_TRUE(staged->libraries.empty());
  EXPECT_TRUE(staged->instance_cfg.empty());
}

// Each case has one fault and expects its exact message. An id with a space, a slash or only dots
// is refused, as is a library path that is absolute or climbs with "..", and a library name with a
// space. "folder.jar" does exist, but as a folder, and so counts as missing just like "gone.jar".
TEST_F(PublishStagingTest, RefusedIdsNamesPathsAndMissingLibraries) {
  struct Case {
    std::string uid;
    LocalLibrary library;
    std::string error;
  };
  // A library that stages without error, so in the id cases the id is the sole reason for refusal.
  const LocalLibrary good{"lib-1.0.jar", "com/example/lib/1.0/lib-1.0.jar"};
  for (const Case& c : std::vector<Case>{
           {"my mod", good, "Unsupported component id: my mod"},
           {"mod/x", good, "Unsupported component id: mod/x"},
           {"..", good, "Unsupported component id: .."},
           {".", good, "Unsupported component id: ."},
           {std::string(201, 'a'), good, "Unsupported component id: " + std::string(201, 'a')},
           {"ok", {"lib-1.0.jar", "/com/lib-1.0.jar"}, "MultiMC: unsafe relative path: /com/lib-1.0.jar"},
           {"ok", {"lib-1.0.jar", "com/../../lib.jar"}, "MultiMC: unsafe relative path: com/../../lib.jar"},
           {"ok", {"lib 1.0.jar", "com/example/lib/1.0/lib-1.0.jar"}, "Unsupported library name: lib 1.0.jar"},
           {"ok", {"folder.jar", "folder.jar"}, "Local library folder.jar is missing from the libraries directory"},
           {"ok", {"gone.jar", "gone.jar"}, "Local library gone.jar is missing from the libraries directory"},
       }) {
    auto staged = stage({{c.uid, sorted("{}")}}, {c.library});
    ASSERT_FALSE(staged) << c.error;
    EXPECT_EQ(staged.error(), c.error);
  }
  // The other side of the length limit: 200 characters pass where 201 were refused above.
  EXPECT_TRUE(stage({{std::string(200, 'a'), sorted("{}")}}, {}));
}

// Key and value both have to pass. PreLaunchCommand and JavaPath hold plain text and are still
// dropped, so there the key decides. A newline, a carriage return or a NUL drops the entry, as do
// 4097 characters where 4096 are kept; non-ASCII UTF-8 is fine. A dropped entry is left out
// silently and does not fail the staging. The NUL case passes its length, 3, since a plain literal
// would end at the "a".
TEST_F(PublishStagingTest, OnlyTheTenKeysWithPlainValuesArePublished) {
  auto staged = stage({}, {},
                      {{"MaxMemAlloc", "4096"},
                       {"JvmArgs", "-Xss2M"},
                       {"PreLaunchCommand", "rm -rf ~"},
                       {"JavaPath", "/usr/bin/java"},
                       {"notes", "line\nbreak"},
                       {"IconKey", std::string(4097, 'x')},
                       {"name", std::string(4096, 'n')},
                       {"PermGen", "caf\xc3\xa9"},
                       {"OverrideJavaArgs", std::string("a\0b", 3)},
                       {"InstanceType", "cr\r"}});
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(staged->instance_cfg, (std::map<std::string, std::string>{
                                      {"JvmArgs", "-Xss2M"},
                                      {"MaxMemAlloc", "4096"},
                                      {"PermGen", "caf\xc3\xa9"},
                                      {"name", std::string(4096, 'n')}}));
}

}  // namespace
}  // namespace olvex::instance::helpers::modpack
