/*
 * Checks a marker read near the end of a file, the choice of base folder for a relative path, the
 * splitting of text into trimmed lines, and the reader that combines folder choice and splitting.
 * FakeDirectories decides what each folder lookup answers, and an unset folder makes that lookup
 * fail. TempDir supplies real files where bytes have to be read, while the pure path tests use
 * folder names that need not exist.
 */
#include "utils/path_helpers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/olvex-helpers-XXXXXX";
    // Throwing from the constructor fails the test before path_ is used, and the destructor does
    // not run for an object that was never completed.
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path_ / name;
    // The name may contain folders, as in "assets/game/versions.txt", and an output stream does
    // not create them.
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before its path is returned. Binary mode keeps line ends as given.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  fs::path path_;
};

class FakeDirectories final : public AppDirectories {
 public:
  // These start unset, so a lookup fails until a test assigns its folder. Leaving one unset
  // therefore also reveals which folder the tested function asked for.
  std::optional<fs::path> data, cache, resources;

  Result<fs::path, std::string> app_data_dir() const override { return answer(data, "no data"); }
  Result<fs::path, std::string> app_cache_dir() const override { return answer(cache, "no cache"); }
  Result<fs::path, std::string> resource_dir() const override {
    return answer(resources, "no resources");
  }

 private:
  static Result<fs::path, std::string> answer(const std::optional<fs::path>& dir, const char* err) {
    if (!dir) return fail(std::string(err));
    return *dir;
  }
};

TEST(DetectPortableMarker, LooksTwelveBytesBeforeTheEnd) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string bytes;
    bool portable;
  };
  const std::string body(100, 'x');
  // The marker has to start exactly twelve bytes before the end. "marked" is 112 bytes long with
  // PORT at offset 100, which matches; "eight-before-end" is 108 bytes, so offset 96 holds "xxxx";
  // "sixteen-before-end" is 116 bytes, so offset 104 holds "1234". Eleven bytes are too few to
  // have such an offset, and that answers false like a missing file does.
  const std::vector<Case> cases = {
      {"marked", body + "PORT" + "12345678", true},
      {"exactly-twelve", "PORT12345678", true},
      {"lower-case", body + "port" + "12345678", false},
      {"eight-before-end", body + "PORT" + "1234", false},
      {"sixteen-before-end", body + "PORT" + "123456789012", false},
      {"eleven-bytes", "PORT1234567", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_portable_marker(dir.write(c.name, c.bytes)), c.portable) << c.name;
  }
  EXPECT_FALSE(detect_portable_marker(dir.path() / "missing"));
  EXPECT_FALSE(detect_portable_marker(dir.path()));  // a folder cannot be read
}

TEST(ResolveAppDataPath, UsesDataFolderWhenPortableAndResourcesOtherwise) {
  FakeDirectories dirs;
  dirs.data = "/home/u/.local/share/Olvex";
  dirs.resources = "/opt/olvex";
  EXPECT_EQ(*resolve_app_data_path(dirs, "assets/db/mod_data.csv", false),
            fs::path("/opt/olvex/assets/db/mod_data.csv"));
  EXPECT_EQ(*resolve_app_data_path(dirs, "assets/skins/steve.png", true),
            fs::path("/home/u/.local/share/Olvex/assets/skins/steve.png"));

  dirs.resources.reset();
  const auto failed = resolve_app_data_path(dirs, "assets/x", false);
  ASSERT_FALSE(failed);
  // The lookup's plain text error becomes an IoError of kind Other with its text unchanged.
  // resolve_app_data_subpath, by contrast, hands the text back as it is.
  EXPECT_EQ(failed.error().kind(), IoErrorKind::Other);
  EXPECT_EQ(failed.error().to_string(), "no resources");
}

TEST(ResolveAppDataSubpath, AlwaysUsesTheDataFolder) {
  FakeDirectories dirs;
  dirs.data = "/home/u/.local/share/Olvex";
  dirs.resources = "/opt/olvex";
  // Unlike resource paths, the folders the launcher writes do not move with the build kind.
  EXPECT_EQ(*resolve_app_data_subpath(dirs, "runtime/java-runtime-gamma"),
            fs::path("/home/u/.local/share/Olvex/runtime/java-runtime-gamma"));
  EXPECT_EQ(*resolve_app_data_subpath(dirs, "UserContent/Backgrounds"),
            fs::path("/home/u/.local/share/Olvex/UserContent/Backgrounds"));
  // Only the data folder is cleared; the resource folder stays set, so the failure shows that
  // there is no fallback to it.
  dirs.data.reset();
  const auto failed = resolve_app_data_subpath(dirs, "runtime");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no data");
}

TEST(SplitResourceLines, TrimsEachLineAndKeepsEmptyOnes) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A line end closes a line and does not open another: "\n" gives one empty line, and empty text
  // gives none. Trimming comes after splitting and removes a carriage return, so "1.20\r" gives
  // "1.20".
  const std::vector<Case> cases = {
      {"a\r\n\n  b\n", {"a", "", "b"}},
      {"", {}},
      {"\n", {""}},
      {"last", {"last"}},
      {"\t1.20.1 \n1.20\r", {"1.20.1", "1.20"}},
      {"\xC2\xA0x\xE3\x80\x80\n", {"x"}},  // Unicode spaces (no-break, ideographic) go too
      {"\xE6\x97\xA5 ", {"\xE6\x97\xA5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_resource_lines(c.text), c.lines) << c.text;
}

TEST(ReadResourceOrCachedLines, ReadsFromTheRightFolderAndFailsSilently) {
  TempDir resources, cache;
  resources.write("assets/game/versions.txt", "1.20.1\r\n\n  1.19 \n");
  cache.write("game_versions.txt", "24w14a\n");
  // The first line is valid, so an empty result shows that one bad byte sequence drops the whole
  // file and not just its own line.
  cache.write("broken.txt", "ok\n\xFF\xFE\n");

  FakeDirectories dirs;
  dirs.resources = resources.path();
  dirs.cache = cache.path();

  EXPECT_EQ(read_resource_or_cached_lines(dirs, "assets/game/versions.txt", false, false),
            (std::vector<std::string>{"1.20.1", "", "1.19"}));
  EXPECT_EQ(read_resource_or_cached_lines(dirs, "game_versions.txt", true, false),
            std::vector<std::string>{"24w14a"});
  // Missing file, text that is not UTF-8, unresolvable folder: all empty.
  EXPECT_TRUE(read_resource_or_cached_lines(dirs, "missing.txt", true, false).empty());
  EXPECT_TRUE(read_resource_or_cached_lines(dirs, "broken.txt", true, false).empty());
  // The last argument selects the data folder, which is unset here, so the read fails although the
  // same file exists under the resource folder.
  EXPECT_TRUE(read_resource_or_cached_lines(dirs, "assets/game/versions.txt", false, true).empty());
}

}  // namespace
}  // namespace olvex::utils
