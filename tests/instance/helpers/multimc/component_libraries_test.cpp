// Resolving the library entries of component patches: rules for this system, Maven paths and
// URLs, natives classifiers, the URL overrides, and library files that the pack carries.

#include <fstream>

#include <gtest/gtest.h>

#include "instance/helpers/multimc/component_libraries.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::helpers::multimc {
namespace {

namespace fs = std::filesystem;

// Runs single library entries, given as JSON text, through merge_multimc_libraries and checks what
// comes back. A call has three outcomes: an error text, an empty optional when the library does
// not apply to the system, or the resolved library. The fixture owns the pack files and the list
// of local libraries that the calls of one test share, so a test can look at what several calls
// left behind. This target fixes the system, its version and the default download base, so that
// results do not depend on the machine running the tests.
LibraryTarget windows_target() { return {platform::windows_profile(), "10.0.19045", "https://libraries.minecraft.net/"}; }

class ComponentLibrariesTest : public ::testing::Test {
 protected:
  // The entry must be valid JSON, since a refusal expected by a test has to come from the merge
  // and not from the parser. The check is EXPECT because the ASSERT macros return without a value,
  // which this return type does not allow.
  utils::Result<std::optional<version::LibrariesValue>, std::string> resolve(std::string_view entry) {
    auto value = json::parse(entry);
    EXPECT_TRUE(value) << entry;
    return merge_multimc_libraries(*value, pack_, dir_.path() / "libraries", locals_, windows_target());
  }
  // Writes the file under the pack folder and registers it under its pack-relative path. Both
  // halves matter: the merge finds files through the map, as the test of a listed but deleted file
  // shows.
  void pack_file(const std::string& path, const std::string& bytes) {
    const fs::path on_disk = dir_.path() / "pack" / path;
    fs::create_directories(on_disk.parent_path());
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // a test resolves the library.
    std::ofstream(on_disk, std::ios::binary) << bytes;
    pack_.files[path] = on_disk;
  }

  // Holds the pack and the libraries folder side by side, so a stored copy can be told from its
  // source.
  test::TempDir dir_{"olvex-mmc-libs"};
  PackFileSource pack_;
  // Filled by the merge across calls. GoogleTest builds a new fixture for each test, so it starts
  // empty every time.
  std::vector<LocalLibrary> locals_;
};

// The last rule that matches decides, and a non-empty list starts from "not allowed". On Windows
// the first case goes from allowed to refused, while a lone disallow for osx matches nothing and
// still leaves the library out. An empty list allows.
TEST_F(ComponentLibrariesTest, RulesForThisSystem) {
  struct Case {
    const char* rules;
    bool applies;
  };
  // The raw strings hold JSON, so a doubled backslash reaches the pattern as one. Patterns are
  // searched for, not matched whole: 0\.1 is found inside 10.0.19045.
  const Case cases[] = {
      {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "windows"}}])", false},
      {R"([{"action": "allow", "os": {"name": "osx"}}])", false},
      {R"([{"action": "allow", "os": {"arch": "x86"}}])", false},
      {R"([{"action": "allow", "os": {"name": "windows", "arch": "amd64"}}])", true},
      {R"([{"action": "allow", "os": {"arch": "x86_64"}}])", true},
      {R"([{"action": "allow", "os": {"version": "^10\\."}}])", true},
      {R"([{"action": "allow", "os": {"version": "0\\.1"}}])", true},
      {R"([{"action": "allow", "os": {"version": "^6\\.1"}}])", false},
      // A pattern made to backtrack runs in linear time and simply does not match.
      {R"([{"action": "allow", "os": {"version": "^(\\d+\\d+)+x$"}}])", false},
      // The pattern is only compiled when name and arch hold.
      {R"([{"action": "allow", "os": {"name": "linux", "version": "("}}])", false},
      {R"([{"action": "disallow", "os": {"name": "osx"}}])", false},
      {R"([])", true},
  };
  for (const Case& c : cases) {
    auto resolved = resolve(std::string(R"({"name": "a:b:1", "rules": )") + c.rules + "}");
    // The streamed error() is evaluated only when the assertion fails, so it is not called on a
    // success.
    ASSERT_TRUE(resolved) << c.rules << ": " << resolved.error();
    // A library that does not apply is a success without a value, not an error.
    EXPECT_EQ(resolved->has_value(), c.applies) << c.rules;
    if (resolved->has_value()) {
      // The rules were answered for this system during the merge, so the resolved library carries
      // none.
      EXPECT_TRUE((*resolved)->rules.empty());
    }
  }
}

// The path comes from the coordinate: com.example:lib:1.0 turns the dots of its group into slashes
// and gives com/example/lib/1.0/lib-1.0.jar. The URL is a base followed by that path, unless an
// absolute URL key replaces it whole.
TEST_F(ComponentLibrariesTest, PathsAndUrls) {
  struct Case {
    const char* entry;
    const char* path;
    const char* url;
  };
  // Trailing slashes of a base collapse into one, and unknown keys such as "extra" do not matter.
  // Both spellings of the absolute URL key are accepted.
  const Case cases[] = {
      {R"({"name": "com.example:lib:1.0", "extra": 1})", "com/example/lib/1.0/lib-1.0.jar",
       "https://libraries.minecraft.net/com/example/lib/1.0/lib-1.0.jar"},
      {R"({"name": "a:b:1", "url": "https://maven.fabricmc.net///"})", "a/b/1/b-1.jar", "https://maven.fabricmc.net/a/b/1/b-1.jar"},
      {R"({"name": "a:b:1", "url": "http://plain.example/m/"})", "a/b/1/b-1.jar", "http://plain.example/m/a/b/1/b-1.jar"},
      // The URL is made of the Maven path even when the artifact names another path.
      {R"({"name": "a:b:1", "url": "https://m/", "downloads": {"artifact": {"path": "x/y.jar"}}})", "x/y.jar",
       "https://m/a/b/1/b-1.jar"},
      {R"({"name": "a:b:1", "MMC-absoluteUrl": "https://cdn.example/b.jar"})", "a/b/1/b-1.jar", "https://cdn.example/b.jar"},
      {R"({"name": "a:b:1", "MMC-absulute_url": "https://cdn.example/c.jar"})", "a/b/1/b-1.jar", "https://cdn.example/c.jar"},
      // The first key found decides, even when it holds no text.
      {R"({"name": "a:b:1", "MMC-absoluteUrl": 5, "MMC-absulute_url": "https://cdn.example/c.jar"})", "a/b/1/b-1.jar",
       "https://libraries.minecraft.net/a/b/1/b-1.jar"},
      {R"({"name": "a:b:1", "MMC-hint": "remote"})", "a/b/1/b-1.jar", "https://libraries.minecraft.net/a/b/1/b-1.jar"},
  };
  for (const Case& c : cases) {
    auto resolved = resolve(c.entry);
    ASSERT_TRUE(resolved) << c.entry << ": " << resolved.error();
    ASSERT_TRUE(resolved->has_value()) << c.entry;
    const auto& artifact = (*resolved)->downloads->artifact;
    ASSERT_TRUE(artifact) << c.entry;
    EXPECT_EQ(artifact->path, c.path) << c.entry;
    EXPECT_EQ(artifact->url, c.url) << c.entry;
  }
  // A hint other than "local" changes nothing in the result, and it must not leak into the written
  // library either.
  auto written = resolve(R"({"name": "a:b:1", "url": "https://m/", "MMC-hint": "x"})");
  ASSERT_TRUE(written);
  EXPECT_EQ(codec::encode_compact(**written).value().find("MMC-hint"), std::string::npos);
}

// The texts are compared whole, so a change of wording or in the order of the checks shows up
// here.
TEST_F(ComponentLibrariesTest, RefusedEntries) {
  struct Case {
    const char* entry;
    const char* error;
  };
  // The order of checks is visible in the last cases. The pack is empty, yet "../b.jar" is refused
  // as unsafe and not as missing, so the path is checked before the lookup. Without "MMC-filename"
  // the name comes from the coordinate: a:b:1 is looked up as libraries/b-1.jar.
  const Case cases[] = {
      {R"({"name": ""})", "MultiMC: missing library coordinate"},
      {R"({"url": "https://m/"})", "MultiMC: missing library coordinate"},
      {R"({"name": "a:b"})", "INVALID_SOURCE_PATH"},
      {R"("a:b:1")", "invalid type: string \"a:b:1\", expected struct LibrariesValue"},
      {R"(7)", "invalid type: integer `7`, expected struct LibrariesValue"},
      {R"({"name": "a:b:1", "rules": [{"action": "maybe"}]})", "MultiMC: unknown library rule action"},
      {R"({"name": "a:b:1", "rules": [{"action": "allow", "features": {}}]})",
       "MultiMC: feature rules on component libraries are unsupported"},
      {R"({"name": "a:b:1", "rules": [{"action": "allow", "os": {"version": "("}}]})", "missing ): ("},
      // Back-references need a backtracking engine: refused with the expression library's text.
      {R"({"name": "a:b:1", "rules": [{"action": "allow", "os": {"version": "(1)\\1"}}]})", "invalid escape sequence: \\1"},
      {R"({"name": "a:b:1", "url": "ftp://m/"})", "MultiMC: invalid artifact URL"},
      {R"({"name": "a:b:1", "url": "file:///m/"})", "MultiMC: invalid artifact URL"},
      {R"({"name": "a:b:1", "url": "https://user:secret@m/"})", "MultiMC: invalid artifact URL"},
      {R"({"name": "a:b:1", "MMC-absoluteUrl": "relative/b.jar"})", "relative URL without a base"},
      {R"({"name": "a:b:1", "downloads": {"artifact": {"path": "../escape.jar"}}})",
       "MultiMC: unsafe relative path: ../escape.jar"},
      {R"({"name": "a:b:1", "natives": {"windows": "natives-windows"}, "MMC-absoluteUrl": "https://x/"})",
       "MultiMC: absolute URL overrides on native classifiers are unsupported"},
      {R"({"name": "a:b:1", "natives": {"windows": "n"}, "MMC-hint": "local"})",
       "MultiMC: local native classifiers are unsupported"},
      {R"({"name": "a:b:1", "MMC-hint": "local"})", "MultiMC: missing pack file: libraries/b-1.jar"},
      {R"({"name": "a:b:1", "MMC-hint": "local", "MMC-filename": "../b.jar"})", "MultiMC: unsafe relative path: ../b.jar"},
  };
  for (const Case& c : cases) {
    auto resolved = resolve(c.entry);
    ASSERT_FALSE(resolved) << c.entry;
    EXPECT_EQ(resolved.error(), c.error) << c.entry;
  }
}

TEST_F(ComponentLibrariesTest, NativesClassifiers) {
  // The natives map has no key for Windows, so the library is skipped without an error.
  auto skipped = resolve(R"({"name": "org.lwjgl:lwjgl:2.9.4", "natives": {"linux": "natives-linux"}})");
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_FALSE(skipped->has_value());
  // ${arch} becomes 64 on this target, so the classifier looked up below is natives-windows-64,
  // and the same text ends the jar's file name.
  auto resolved = resolve(R"({"name": "org.lwjgl:lwjgl:2.9.4", "natives": {"windows": "natives-windows-${arch}"},
      "downloads": {"artifact": {"path": "org/lwjgl/lwjgl/2.9.4/lwjgl-2.9.4.jar", "url": "https://given/x.jar"}}})");
  ASSERT_TRUE(resolved) << resolved.error();
  ASSERT_TRUE(resolved->has_value());
  const auto& downloads = *(*resolved)->downloads;
  const version::DownloadsArtifact* native = downloads.classifiers->find("natives-windows-64");
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->path, "org/lwjgl/lwjgl/2.9.4/lwjgl-2.9.4-natives-windows-64.jar");
  // The native's URL is built from the default base. The URL given for the main artifact is not
  // carried over to it.
  EXPECT_EQ(native->url, "https://libraries.minecraft.net/org/lwjgl/lwjgl/2.9.4/lwjgl-2.9.4-natives-windows-64.jar");
  // The main artifact passes as it came.
  EXPECT_EQ(downloads.artifact->url, "https://given/x.jar");

  // The running launcher passes its own profile: the same entry then picks that system's side.
  const LibraryTarget linux_target{platform::linux_profile(), "6.1.0", "https://libraries.minecraft.net/"};
  // One parsed entry serves both targets. It names natives for both systems, so the rule alone
  // keeps it off Windows.
  auto entry = json::parse(R"({"name": "org.lwjgl:lwjgl:3.3.1", "natives": {"linux": "natives-linux", "windows": "natives-windows"},
                               "rules": [{"action": "allow", "os": {"name": "linux"}}]})");
  ASSERT_TRUE(entry);
  auto on_linux = merge_multimc_libraries(*entry, pack_, dir_.path() / "libraries", locals_, linux_target);
  ASSERT_TRUE(on_linux) << on_linux.error();
  ASSERT_TRUE(on_linux->has_value());
  EXPECT_NE((*on_linux)->downloads->classifiers->find("natives-linux"), nullptr);
  auto on_windows = merge_multimc_libraries(*entry, pack_, dir_.path() / "libraries", locals_, windows_target());
  ASSERT_TRUE(on_windows);
  EXPECT_FALSE(on_windows->has_value());
}

// A local library is copied into the libraries folder under the SHA-1 of its bytes, so equal files
// end in one place whatever they are called in the pack.
TEST_F(ComponentLibrariesTest, LocalLibrariesAreStoredByDigest) {
  pack_file("libraries/b-1.jar", "jar bytes");
  pack_file("libraries/sub/renamed.jar", "jar bytes");
  // SHA-1 of "jar bytes".
  const std::string stored = "olvex-local/01c56e3ae46c962debe4976038d5ba38d1e61ef7/b-1.jar";
  // The URL has no effect on a local library: its resolved URL is empty, as the bytes come from
  // the pack.
  auto first = resolve(R"({"name": "a:b:1", "MMC-hint": "local", "url": "https://ignored/"})");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->has_value());
  const auto& artifact = *(*first)->downloads->artifact;
  EXPECT_EQ(artifact.path, stored);
  EXPECT_EQ(artifact.sha1, "01c56e3ae46c962debe4976038d5ba38d1e61ef7");
  EXPECT_EQ(artifact.url, "");
  // "jar bytes" is nine bytes long: three, a space and five.
  EXPECT_EQ(artifact.size, 9);
  std::ifstream in(dir_.path() / "libraries" / artifact.path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "jar bytes");
  // Resolving the same library again succeeds with the stored copy in place and adds no second
  // record to locals_.
  ASSERT_TRUE(resolve(R"({"name": "a:b:1", "MMC-hint": "local"})"));
  auto renamed = resolve(R"({"name": "a:b:1", "MMC-hint": "local", "MMC-filename": "sub/renamed.jar"})");
  ASSERT_TRUE(renamed) << renamed.error();
  // The stored name comes from the coordinate and not from the pack's file name, so renamed.jar
  // also ends as b-1.jar.
  EXPECT_EQ((*renamed)->downloads->artifact->path, artifact.path);
  // Three calls leave two records, one for each pack file name, both pointing at the same stored
  // file.
  EXPECT_EQ(locals_, (std::vector<LocalLibrary>{{"b-1.jar", artifact.path}, {"sub/renamed.jar", artifact.path}}));
}

TEST_F(ComponentLibrariesTest, PackFileSizeLimit) {
  pack_file("libraries/exact.jar", std::string(64, 'x'));
  // The limit is inclusive: 64 bytes pass a limit of 64 and fail a limit of 63.
  auto exact = check_pack_file_size(pack_, "libraries/exact.jar", 64);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->size(), 64u);
  auto over = check_pack_file_size(pack_, "libraries/exact.jar", 63);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "MultiMC: pack file exceeds size limit");
  // A sparse file one byte over the real limit is refused by its size alone.
  pack_file("libraries/huge.jar", "");
  fs::resize_file(pack_.files["libraries/huge.jar"], kPackLibraryLimit + 1);
  // This goes through the whole merge, which shows that the real limit is applied there and not
  // just in the helper called above.
  auto huge = resolve(R"({"name": "a:huge:1", "MMC-hint": "local", "MMC-filename": "huge.jar"})");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "MultiMC: pack file exceeds size limit");
  // No such file is registered, so the answer shows that an absolute path is refused before the
  // lookup.
  auto unsafe = check_pack_file_size(pack_, "/etc/passwd", 64);
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error(), "MultiMC: unsafe relative path: /etc/passwd");
  // Listed but gone from the disk: a file error naming the file.
  pack_.files["libraries/gone.jar"] = dir_.path() / "gone.jar";
  auto gone = check_pack_file_size(pack_, "libraries/gone.jar", 64);
  ASSERT_FALSE(gone);
  // Only the file name is checked, because the rest of the text may depend on the system.
  EXPECT_NE(gone.error().find("gone.jar"), std::string::npos) << gone.error();
}

}  // namespace
}  // namespace olvex::instance::helpers::multimc
