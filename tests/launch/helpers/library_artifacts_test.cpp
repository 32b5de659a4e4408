// Maven coordinates, version precedence, merging library lists and the artifact lists of a
// version, judged as the Windows launcher judges them.

#include "launch/helpers/file_validator/library_artifacts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"

namespace olvex::launch {
namespace {

// The profile is fixed rather than taken from the host, so the rules and natives below are judged
// the same on whatever system runs the tests.
RuleSystem artifacts_windows() { return RuleSystem{.profile = platform::windows_profile(), .os_version = "10.0.19045"}; }

// Text that does not decode marks the test as failed and prints the JSON, but does not stop it:
// the caller goes on with whatever was decoded into the list.
std::vector<LibrariesValue> libraries_from(const std::string& json) {
  std::vector<LibrariesValue> out;
  EXPECT_TRUE(codec::decode_text(json, out)) << json;
  return out;
}

// Sets the name alone, which is enough for the merge tests: group, artifact, version, classifier
// and extension are all read out of it.
LibrariesValue library_named(const std::string& name) {
  LibrariesValue library;
  library.name = name;
  return library;
}

TEST(ConvertLibraryNameToPath, Table) {
  struct Case {
    const char* name;
    // Handed over as the second argument, apart from any classifier inside the name itself.
    std::optional<std::string> classifier;
    const char* path;  // null: INVALID_SOURCE_PATH
  };
  // Dots in the group become folders, then come artifact and version, and the file repeats
  // artifact-version[-classifier]. The text after the first @ replaces "jar" and a second @ part
  // is dropped. With an empty artifact, as in "g::1.0", the folder stays empty and the file name
  // loses its leading dash too: "g//1.0/1.0.jar". Fewer than three parts give an error instead of
  // a partial path.
  const Case cases[] = {
      {"net.minecraftforge:forge:1.20.1-47.2.0:universal", std::nullopt,
       "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar"},
      {"org.lwjgl:lwjgl:3.3.1", "natives-windows", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar"},
      {"a.b:c:1.0@zip", std::nullopt, "a/b/c/1.0/c-1.0.zip"},
      {"a.b:c:1.0@zip@tar", std::nullopt, "a/b/c/1.0/c-1.0.zip"},
      {"g::1.0", std::nullopt, "g//1.0/1.0.jar"},
      // An extra classifier only counts for a three-part name.
      {"a:b:1:own", "extra", "a/b/1/b-1-own.jar"},
      {"a:b:1:c:d", std::nullopt, "a/b/1/b-1-c.jar"},
      {"g:a", std::nullopt, nullptr},
      {"g", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    auto path = convert_library_name_to_path(c.name, c.classifier);
    if (c.path == nullptr) {
      // Has to be an ASSERT: the next line reads the error, which exists only when the conversion
      // failed.
      ASSERT_FALSE(path) << c.name;
      EXPECT_EQ(path.error().message, "INVALID_SOURCE_PATH");
    } else {
      ASSERT_TRUE(path) << c.name;
      EXPECT_EQ(*path, c.path) << c.name;
    }
  }
}

TEST(LibraryPathUnder, PathsLeavingTheFolderAreRefused) {
  test::TempDir root;
  // The check looks at the parts of the path, not only at where it ends: "a/./b.jar" would stay
  // inside the root and is still refused, as is an empty part. "g//1.0/1.0.jar" is exactly what
  // the conversion gives for a name with an empty artifact, so such a name passes the conversion
  // and is stopped here.
  const char* refused[] = {"../x.jar", "/abs/x.jar", "g//1.0/1.0.jar", "a/../../b.jar", "a/./b.jar"};
  for (const char* relative : refused) {
    auto joined = library_path_under(root.path(), relative);
    ASSERT_FALSE(joined) << relative;
    EXPECT_EQ(joined.error().message, "INVALID_SOURCE_PATH");
  }
  auto ok = library_path_under(root.path(), "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, root.path() / "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar");
}

TEST(LibraryVersions, Precedence) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // A missing part counts as zero, so 1.20 is below 1.20.1, and numbers compare as numbers: 9 is
  // below 10, and -2 below -10. A pre-release is below its release, and a numeric identifier below
  // a textual one, so alpha.1 comes before alpha.beta. "1.2.3_beta" ranks below 0.2.0 despite its
  // leading 1, which fits the 0.1.0 fallback checked after the loop. Build text counts here,
  // unlike in semantic versioning's own precedence: 1.0.0+build is above 1.0.0.
  const Case cases[] = {
      {"1.0.0-SNAPSHOT", "1.0.0"},  {"1.20", "1.20.1"},         {"1.2.3_beta", "0.2.0"},
      {"0.14.21", "0.15.0"},        {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-2", "1.0.0-10"},      {"1.0.0-beta.11", "1.0.0-rc.1"},  {"1.0.0", "1.0.0+build"},
      {"2.0.0.1", "2.0.1"},         {"1.9.0", "1.10.0"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(compare_library_versions(parse_library_version(c.lower), parse_library_version(c.higher)) < 0)
        << c.lower << " < " << c.higher;
    // The swapped call must give the opposite sign, or the outcome of a merge would depend on
    // which list a library came from.
    EXPECT_TRUE(compare_library_versions(parse_library_version(c.higher), parse_library_version(c.lower)) > 0);
  }
  // An unreadable version is taken as 0.1.0 rather than refused, so it loses to nearly any real
  // release but can still win over a 0.0.x one.
  const LibraryVersion fallback = parse_library_version("not a version");
  EXPECT_EQ(std::tie(fallback.major, fallback.minor, fallback.patch), std::make_tuple(0ull, 1ull, 0ull));
  EXPECT_TRUE(compare_library_versions(parse_library_version("1.20"), parse_library_version("1.20.0")) == 0);
}

TEST(MergeLibrariesKeepNewest, NewestWinsAtTheFirstPlace) {
  std::vector<std::string> names;
  auto names_of = [&](const std::vector<LibrariesValue>& libraries) {
    names.clear();
    for (const auto& l : libraries) names.push_back(l.name);
    return names;
  };
  const auto a = library_named("net.fabricmc:fabric-loader:0.15.0");
  const auto b = library_named("net.fabricmc:fabric-loader:0.14.21");
  const auto x = library_named("org.ow2.asm:asm:9.6");
  // The older 0.14.21 comes second and is dropped; it neither replaces 0.15.0 nor is added at the
  // end.
  EXPECT_EQ(names_of(merge_libraries_keep_newest({a, x}, {b})),
            (std::vector<std::string>{"net.fabricmc:fabric-loader:0.15.0", "org.ow2.asm:asm:9.6"}));
  // The newer loader comes from the second list but takes the place of the one it replaces, index
  // 1, so the order of the first list holds.
  EXPECT_EQ(names_of(merge_libraries_keep_newest({x, b}, {a})),
            (std::vector<std::string>{"org.ow2.asm:asm:9.6", "net.fabricmc:fabric-loader:0.15.0"}));

  // Among equal versions the later one wins, at the earlier one's place.
  auto first = library_named("a:b:1.0");
  // The two libraries have the same name, so this field is the mark that tells afterwards which of
  // them was kept.
  first.extract.emplace();
  const auto later = library_named("a:b:1.0");
  // Both copies are in the first list and the second is empty: duplicates within one list are
  // merged as well, not just those between two.
  const auto merged = merge_libraries_keep_newest({first, x, later}, {});
  ASSERT_EQ(merged.size(), 2u);
  // No extract value means the later copy is the one that now stands at index 0.
  EXPECT_FALSE(merged[0].extract.has_value());

  // Classifier and extension are part of the key; names that do not parse are left out.
  EXPECT_EQ(names_of(merge_libraries_keep_newest({library_named("org.lwjgl:lwjgl:3.3.1"),
                                                  library_named("org.lwjgl:lwjgl:3.3.1:natives-windows"),
                                                  library_named("a:b:1.0"), library_named("a:b:1.0@zip"),
                                                  library_named("broken")},
                                                 {})),
            (std::vector<std::string>{"org.lwjgl:lwjgl:3.3.1", "org.lwjgl:lwjgl:3.3.1:natives-windows", "a:b:1.0",
                                      "a:b:1.0@zip"}));

  // A group is the same with dots or slashes; an empty classifier is still a classifier.
  EXPECT_EQ(names_of(merge_libraries_keep_newest({library_named("a.b:c:1.0"), library_named("a:b:1.0:")},
                                                 {library_named("a/b:c:2.0"), library_named("a:b:0.9")})),
            (std::vector<std::string>{"a/b:c:2.0", "a:b:1.0:", "a:b:0.9"}));
}

TEST(MergeLibrariesKeepNewest, HundredsOfLibrariesEachOnceInTheirFirstPlace) {
  // A loader profile's size: every artifact once, the second list's newer ones in the first's places.
  std::vector<LibrariesValue> first;
  std::vector<LibrariesValue> second;
  std::vector<std::string> expected;
  auto names_of = [](const std::vector<LibrariesValue>& libraries) {
    std::vector<std::string> names;
    for (const auto& l : libraries) names.push_back(l.name);
    return names;
  };
  for (int i = 0; i < 300; ++i) {
    // The group repeats every seven libraries while the artifact number does not, so the 300 keys
    // differ although many share a group.
    const std::string artifact = "com.example.g" + std::to_string(i % 7) + ":lib" + std::to_string(i);
    first.push_back(library_named(artifact + ":1." + std::to_string(i)));
    // Every third library is newer in the second list. For i = 3 the 2.0 replaces 1.3; for i = 4
    // the 0.1 loses and 1.4 stays. That makes 100 replacements spread over the whole list.
    const bool newer = i % 3 == 0;
    second.push_back(library_named(artifact + (newer ? ":2.0" : ":0.1")));
    expected.push_back(artifact + (newer ? ":2.0" : ":1." + std::to_string(i)));
  }
  // These artifacts are missing from the first list, so they follow its 300 entries in their own
  // order and the result has 350.
  for (int i = 0; i < 50; ++i) {
    second.push_back(library_named("org.extra:x" + std::to_string(i) + ":1"));
    expected.push_back("org.extra:x" + std::to_string(i) + ":1");
  }
  EXPECT_EQ(names_of(merge_libraries_keep_newest(std::move(first), std::move(second))), expected);
}

// Sorting makes the comparison independent of the order in which the lists are built. Duplicates
// are kept, so an artifact returned twice would still show.
std::vector<std::string> paths_of(const std::vector<DownloadsArtifact>& artifacts) {
  std::vector<std::string> out;
  for (const auto& a : artifacts) out.push_back(a.path);
  std::sort(out.begin(), out.end());
  return out;
}

// The ordinary list leaves out the library whose rule allows osx alone, the one without downloads,
// and each one with a natives field, even an empty one. The library with natives for linux alone
// therefore ends up in neither list on Windows. The artifact named twice is listed once.
TEST(LibraryArtifacts, OrdinaryAndNativeListsOnWindows) {
  const auto libraries = libraries_from(R"([
    {"name":"a:plain:1","downloads":{"artifact":{"path":"a/plain/1/plain-1.jar","url":"u","sha1":"s","size":1}}},
    {"name":"a:twice:1","downloads":{"artifact":{"path":"a/twice/1/twice-1.jar","url":"u","sha1":"s","size":1}}},
    {"name":"a:twice:1","downloads":{"artifact":{"path":"a/twice/1/twice-1.jar","url":"u","sha1":"s","size":1}}},
    {"name":"a:mac-only:1","rules":[{"action":"allow","os":{"name":"osx"}}],
     "downloads":{"artifact":{"path":"a/mac-only/1/m.jar","url":"u","sha1":"s","size":1}}},
    {"name":"a:native:1","natives":{"windows":"natives-windows-${arch}","linux":"natives-linux"},
     "downloads":{"artifact":{"path":"a/native/1/native-1.jar","url":"u","sha1":"s","size":1},
                  "classifiers":{"natives-windows-64":{"path":"a/native/1/native-1-natives-windows-64.jar",
                                 "url":"u","sha1":"s","size":1}}}},
    {"name":"a:linux-only-natives:1","natives":{"linux":"natives-linux"},
     "downloads":{"artifact":{"path":"a/l/1/l.jar","url":"u","sha1":"s","size":1}}},
    {"name":"a:empty-natives:1","natives":{},
     "downloads":{"artifact":{"path":"a/e/1/e.jar","url":"u","sha1":"s","size":1}}},
    {"name":"a:no-downloads:1"}
  ])");
  EXPECT_EQ(paths_of(get_library_artifacts(libraries, artifacts_windows())),
            (std::vector<std::string>{"a/plain/1/plain-1.jar", "a/twice/1/twice-1.jar"}));
  // Capturing starts after the ordinary list was built, so the text compared below comes from the
  // native list alone.
  testing::internal::CaptureStdout();
  const auto natives = get_native_library_artifacts(libraries, artifacts_windows());
  const std::string out = testing::internal::GetCapturedStdout();
  // The windows entry "natives-windows-${arch}" becomes "natives-windows-64", and that key picks
  // the classifier's file; the library's own artifact is not in the list.
  EXPECT_EQ(paths_of(natives), (std::vector<std::string>{"a/native/1/native-1-natives-windows-64.jar"}));
  // Two lines fit the two libraries whose natives lack a windows entry, the linux one and the
  // empty one. The libraries without a natives field print nothing, or there would be more lines.
  EXPECT_EQ(out, "natives is None\nnatives is None\n");
}

}  // namespace
}  // namespace olvex::launch
