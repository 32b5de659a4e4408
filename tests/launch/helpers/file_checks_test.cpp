// The library checks of a launch: which archives on disk are usable, what their downloads
// look like, the order of the results, and the native jar list.

#include "launch/helpers/file_validator/file_checks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;
using tasks::net::SourceType;

// Runs the library checks against a temporary libraries folder that holds one real archive, so
// each expectation follows from a recorded path, size and sha1 set beside that file.
// validate_library_artifact judges one item and has three outcomes: an error, an empty optional
// when the file is usable, or the download parameters. validate_client_libraries does the same for
// a list on the runtime and must give results in item order whatever the parallelism.
// get_native_library_paths is checked separately, from decoded JSON and a fixed Windows rule
// system.
constexpr const char* kLibUrl = "https://libraries.minecraft.net/a/b/1.0/b-1.0.jar";

// Each test gets a fresh folder with a/b/1.0/b-1.0.jar present; the tests use other paths, such as
// a/b/2.0, for files that are missing.
class FileChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    libs_ = dir_.path() / "libraries";
    fs::create_directories(libs_ / "a/b/1.0");
    // The content is 13 bytes long, which is why a recorded size of 13 matches in the cases below
    // and 12 does not. Changing this text means changing those sizes.
    ASSERT_TRUE(utils::write_file_atomically(libs_ / "a/b/1.0/b-1.0.jar", "library bytes"));
    sha1_ = *tasks::net::file_sha1_hex(libs_ / "a/b/1.0/b-1.0.jar");
  }

  DownloadsArtifact artifact(std::string path, std::string sha1, std::int64_t size, std::string url = kLibUrl) {
    DownloadsArtifact a;
    a.path = std::move(path);
    a.sha1 = std::move(sha1);
    a.size = size;
    a.url = std::move(url);
    return a;
  }

  test::TempDir dir_;
  fs::path libs_;
  std::string sha1_;
};

TEST_F(FileChecksTest, UsableOrToFetchByPolicy) {
  std::string upper = sha1_;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    DownloadsArtifact item;
    bool verify;
    bool fetch;
  };
  // The digest counts only when verify is set: "0000" passes without it, while a wrong digest of
  // the right length forces a fetch with it. The size is compared in both modes, but zero and
  // negative values mean that none was recorded and skip the comparison.
  const std::vector<Case> cases = {
      {"present, size unrecorded, content ignored", artifact("a/b/1.0/b-1.0.jar", "0000", 0), false, false},
      {"present with its size", artifact("a/b/1.0/b-1.0.jar", "0000", 13), false, false},
      {"wrong size", artifact("a/b/1.0/b-1.0.jar", sha1_, 12), false, true},
      {"negative size is unrecorded", artifact("a/b/1.0/b-1.0.jar", "", -5), true, false},
      {"full, no sha1 recorded", artifact("a/b/1.0/b-1.0.jar", "", 13), true, false},
      {"full, matching sha1", artifact("a/b/1.0/b-1.0.jar", sha1_, 13), true, false},
      {"full, sha1 in capitals is another text", artifact("a/b/1.0/b-1.0.jar", upper, 13), true, true},
      {"full, wrong sha1", artifact("a/b/1.0/b-1.0.jar", std::string(40, 'f'), 13), true, true},
      {"missing", artifact("a/b/2.0/b-2.0.jar", sha1_, 13), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = validate_library_artifact(c.item, {.libraries_dir = libs_, .order = {}, .verify = c.verify});
    ASSERT_TRUE(outcome) << outcome.error();
    // The outer result tells whether the check itself worked; the inner optional holds a value
    // only when the file has to be fetched.
    EXPECT_EQ(outcome->has_value(), c.fetch);
    if (!c.fetch) continue;
    const auto& param = **outcome;
    // With an empty source order the recorded address is used as it is and there is nothing to
    // fall back to.
    EXPECT_EQ(param.src.text(), kLibUrl);
    EXPECT_TRUE(param.transfer_options.fallback_sources.empty());
    EXPECT_EQ(param.dest, libs_ / c.item.path);
    // The recorded digest travels with the download even when verify is off, as in the wrong size
    // case.
    EXPECT_EQ(param.sha1, std::optional<std::string>(c.item.sha1));
    EXPECT_EQ(param.transfer_options.retry_policy.max_attempts, 10u);
  }
}

TEST_F(FileChecksTest, FailuresAreNotMissingFiles) {
  struct Case {
    const char* name;
    DownloadsArtifact item;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nowhere to fetch from", artifact("a/b/2.0/b-2.0.jar", "", 0, ""), "GAME_FILES_INCOMPLETE"},
      {"leaving the folder", artifact("../outside.jar", "", 0), "INVALID_SOURCE_PATH"},
      {"absolute", artifact("/etc/passwd", "", 0), "INVALID_SOURCE_PATH"},
      {"bad address", artifact("a/b/2.0/b-2.0.jar", "", 0, "not a url"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = validate_library_artifact(c.item, {.libraries_dir = libs_, .order = {}, .verify = false});
    ASSERT_FALSE(outcome);
    // An empty expected text means that any failure will do, because the wording for a bad address
    // is not fixed here.
    if (!c.error.empty()) {
      EXPECT_EQ(outcome.error(), c.error);
    }
  }
  // Root passes permission checks, so the locked folder would not cause an error there.
  if (geteuid() != 0) {
    // A folder that cannot be searched: the existence query fails, which is an error.
    fs::create_directories(libs_ / "locked/x");
    ::chmod((libs_ / "locked").c_str(), 0);
    // The mode is restored right after the call and before the assertions, so a failed assertion
    // cannot leave behind a folder that cannot be entered for cleanup.
    auto outcome = validate_library_artifact(artifact("locked/x/y.jar", "", 0),
                                             {.libraries_dir = libs_, .order = {}, .verify = false});
    ::chmod((libs_ / "locked").c_str(), 0755);
    ASSERT_FALSE(outcome);
    // Leaving out the first letter accepts both "Permission" and "permission".
    EXPECT_NE(outcome.error().find("ermission"), std::string::npos) << outcome.error();
  }
}

TEST_F(FileChecksTest, MirrorCandidatesFollowTheSourceOrder) {
  auto outcome = validate_library_artifact(artifact("a/b/2.0/b-2.0.jar", "", 0),
                                           {.libraries_dir = libs_,
                                            .order = {SourceType::BMCLAPIMirror, SourceType::Official},
                                            .verify = false});
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->has_value());
  // The first source in the order becomes the main address and the next one its fallback, so here
  // the mirror leads and the recorded address comes second.
  EXPECT_NE((*outcome)->src.text(), kLibUrl);
  ASSERT_EQ((*outcome)->transfer_options.fallback_sources.size(), 1u);
  EXPECT_EQ((*outcome)->transfer_options.fallback_sources[0].text(), kLibUrl);
}

TEST_F(FileChecksTest, ResultsInItemOrderAndTheFirstFailureInThatOrder) {
  std::vector<DownloadsArtifact> items;
  for (int i = 0; i < 40; ++i) items.push_back(artifact("a/m/" + std::to_string(i) + "/m.jar", "", 0));
  // One usable archive among the missing ones: 41 items go in and 40 downloads come out, with the
  // gap closed and the order kept.
  items.insert(items.begin() + 5, artifact("a/b/1.0/b-1.0.jar", "", 13));
  auto rt = runtime::Runtime::create({.workers = 3});
  ASSERT_TRUE(rt);
  auto downloads = (*rt)->block_on(
      validate_client_libraries(items, {.libraries_dir = libs_, .order = {}, .verify = false, .parallelism = 3}));
  // Two layers are checked: the outer one from block_on, the inner one from the validation itself.
  ASSERT_TRUE(downloads && *downloads);
  ASSERT_EQ((*downloads)->size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ((**downloads)[i].dest, libs_ / ("a/m/" + std::to_string(i) + "/m.jar"));

  // Two items now fail with different errors. Index 30 comes before 35, so its error must be
  // reported even if a parallel job reaches the other one first.
  items[30] = artifact("a/z/1/z.jar", "", 0, "");
  items[35] = artifact("../bad.jar", "", 0);
  auto failed = (*rt)->block_on(
      validate_client_libraries(items, {.libraries_dir = libs_, .order = {}, .verify = false, .parallelism = 3}));
  ASSERT_TRUE(failed);
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error(), "GAME_FILES_INCOMPLETE");
}

TEST_F(FileChecksTest, NativeJarPathsOnWindows) {
  std::vector<LibrariesValue> libraries;
  ASSERT_TRUE(codec::decode_text(R"([
    {"name":"org.lwjgl:lwjgl-platform:2.9.4","natives":{"windows":"natives-windows-${arch}"},
     "extract":{"exclude":["META-INF/","x/"]},
     "downloads":{"classifiers":{"natives-windows-64":{"path":"","url":"u","sha1":"","size":0}}}},
    {"name":"n:with-path:1","natives":{"windows":"natives-windows"},
     "downloads":{"classifiers":{"natives-windows":{"path":"n/w/1/w.jar","url":"u","sha1":"","size":0}}}},
    {"name":"n:with-path:1","natives":{"windows":"natives-windows"},
     "downloads":{"classifiers":{"natives-windows":{"path":"n/w/1/w.jar","url":"u","sha1":"","size":0}}}},
    {"name":"n:linux-only:1","natives":{"linux":"natives-linux"}},
    {"name":"n:mac:1","natives":{"windows":"natives-windows"},"rules":[{"action":"allow","os":{"name":"osx"}}]},
    {"name":"n:plain:1"}
  ])",
                                 libraries));
  // The profile and version are fixed, so the result does not depend on the machine that runs the
  // test.
  const RuleSystem windows{.profile = platform::windows_profile(), .os_version = "10.0.19045"};
  // The notice goes to standard output, so the capture has to start before the call and the text
  // is compared exactly, with one line for the whole list.
  testing::internal::CaptureStdout();
  auto jars = get_native_library_paths(libraries, libs_, windows);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "natives is None\n");
  ASSERT_TRUE(jars);
  ASSERT_EQ(jars->size(), 3u);
  // An empty recorded path is built from the name: the dots of the group become folders, then come
  // the artifact, the version and a file name ending in the classifier, where ${arch} has become
  // 64.
  EXPECT_EQ((*jars)[0].path, libs_ / "org/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-windows-64.jar");
  EXPECT_EQ((*jars)[0].exclude, (std::vector<std::string>{"META-INF/", "x/"}));
  EXPECT_EQ((*jars)[1].path, libs_ / "n/w/1/w.jar");
  // The same library listed twice gives two entries; duplicates are not merged.
  EXPECT_EQ((*jars)[2].path, libs_ / "n/w/1/w.jar");

  // One path that climbs out of the libraries folder fails the whole call, rather than being left
  // out of the list.
  libraries[1].downloads->classifiers->find("natives-windows")->path = "../../escape.jar";
  auto refused = get_native_library_paths(libraries, libs_, windows);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "INVALID_SOURCE_PATH");
}

}  // namespace
}  // namespace olvex::launch
