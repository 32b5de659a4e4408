// Unpacking native jars and making the legacy asset copies: what is skipped, what is refused,
// and that a run stopped at any file operation never leaves a half-written file under its real
// name.

#include "launch/helpers/file_validator/game_file_preparation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;

struct JarEntry {
  std::string name;
  std::string content;
  bool link = false;
};

fs::path write_native_jar(const fs::path& path, const std::vector<JarEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  std::list<std::string> keep;
  for (const JarEntry& e : entries) {
    keep.push_back(e.content);
    zip_source_t* source = zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_RAW);
    EXPECT_GE(index, 0) << e.name;
    if (e.link) {
      EXPECT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16),
                0);
    }
  }
  EXPECT_EQ(zip_close(archive), 0);
  return path;
}

std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    out[fs::relative(entry.path(), root).generic_string()] = *utils::read_file(entry.path());
  }
  return out;
}

TEST(NativeEntryRelativePath, Table) {
  struct Case {
    std::string name;
    const char* path;  // null: unsafe
  };
  const std::vector<Case> cases = {
      {"lwjgl.dll", "lwjgl.dll"},
      {"/abs/x.so", "abs/x.so"},
      {"C:\\win\\x.dll", "win/x.dll"},
      {"a/./b/../c.so", "a/c.so"},
      {"a\\b.so", "a/b.so"},
      {"../x", nullptr},
      {"a/../../x", nullptr},
      {std::string("a\0b", 3), nullptr},
      {".", nullptr},
  };
  for (const Case& c : cases) {
    auto path = native_entry_relative_path(c.name);
    if (c.path == nullptr) {
      ASSERT_FALSE(path) << c.name;
      EXPECT_EQ(path.error(), kUnsafeNativePath);
    } else {
      ASSERT_TRUE(path) << c.name;
      EXPECT_EQ(*path, c.path);
    }
  }
}

TEST(ExtractNativeLibrary, SkipsDirectoriesMetaInfAndExcludedPrefixes) {
  test::TempDir dir;
  const fs::path jar = write_native_jar(dir.path() / "n.jar", {{"META-INF/MANIFEST.MF", "m"},
                                                               {"sub/", ""},
                                                               {"sub/liba.so", "A"},
                                                               {"skip/me.so", "S"},
                                                               {"/rooted.so", "R"},
                                                               {"top.so", "T"}});
  const fs::path natives = dir.path() / "natives";
  fs::create_directories(natives);
  ASSERT_TRUE(utils::write_file_atomically(natives / "top.so", "old"));
  ASSERT_TRUE(utils::write_file_atomically(natives / "kept.so", "K"));
  ASSERT_TRUE(extract_native_library(jar, {"skip/"}, natives));
  EXPECT_EQ(files_under(natives), (std::map<std::string, std::string>{
                                      {"kept.so", "K"}, {"rooted.so", "R"}, {"sub/liba.so", "A"}, {"top.so", "T"}}));
}

TEST(ExtractNativeLibrary, RefusesLinksAndNamesLeavingTheFolder) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<JarEntry> entries;
    std::string_view error;
  };
  const std::vector<Case> cases = {
      {"climbing", {{"ok.so", "1"}, {"../x", "evil"}}, kUnsafeNativePath},
      {"deep climbing", {{"a/../../x", "evil"}}, kUnsafeNativePath},
      {"link", {{"link.so", "/etc/passwd", true}}, kNativeSymlink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path natives = dir.path() / c.name / "natives";
    fs::create_directories(natives);
    const fs::path jar = write_native_jar(dir.path() / c.name / "n.jar", c.entries);
    auto extracted = extract_native_library(jar, {}, natives);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error(), c.error);
    EXPECT_FALSE(fs::exists(dir.path() / c.name / "x"));
    EXPECT_FALSE(fs::is_symlink(natives / "link.so"));
  }
  // A folder inside the natives folder that is a link out of it is not written through.
  const fs::path natives = dir.path() / "linked" / "natives";
  fs::create_directories(natives);
  fs::create_directories(dir.path() / "outside");
  fs::create_directory_symlink(dir.path() / "outside", natives / "out");
  auto through = extract_native_library(write_native_jar(dir.path() / "linked" / "n.jar", {{"out/x.so", "evil"}}), {},
                                        natives);
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error(), kUnsafeNativePath);
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
}

TEST(ExtractNativeLibrary, StoppedAtAnyStepLeavesOnlyWholeFiles) {
  test::TempDir dir;
  const std::string big(100000, 'b');
  const fs::path jar = write_native_jar(dir.path() / "n.jar", {{"a.so", "alpha"}, {"sub/b.so", big}, {"c.so", "c"}});
  const std::map<std::string, std::string> whole{{"a.so", "alpha"}, {"sub/b.so", big}, {"c.so", "c"}};
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(extract_native_library(jar, {}, dir.path() / "count", counting));
  ASSERT_GT(counting.steps(), 3u);
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    SCOPED_TRACE(step);
    const fs::path natives = dir.path() / ("run" + std::to_string(step));
    utils::StepFaultFileOps ops(step, utils::StepFaultFileOps::Mode::Stop);
    EXPECT_FALSE(extract_native_library(jar, {}, natives, ops));
    for (const auto& [name, content] : files_under(natives)) {
      if (fs::path(name).filename().string().starts_with(".")) continue;  // a temporary name
      ASSERT_TRUE(whole.contains(name)) << name;
      EXPECT_EQ(content, whole.at(name)) << name;
    }
    // The next run completes over what the stopped one left.
    ASSERT_TRUE(extract_native_library(jar, {}, natives));
    for (const auto& [name, content] : whole) EXPECT_EQ(*utils::read_file(natives / name), content);
  }
}

// ---- legacy asset copies ------------------------------------------------------------------

constexpr const char* kHashA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* kHashB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
constexpr const char* kHashMissing = "cccccccccccccccccccccccccccccccccccccccc";

class LegacyAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    assets_ = dir_.path() / "assets";
    game_ = dir_.path() / "game";
    for (const char* hash : {kHashA, kHashB}) {
      fs::create_directories(assets_ / "objects" / std::string(hash, 2));
      ASSERT_TRUE(utils::write_file_atomically(assets_ / "objects" / std::string(hash, 2) / hash, std::string("object ") + hash[0]));
    }
  }

  void write_index(const std::string& id) {
    fs::create_directories(assets_ / "indexes");
    const std::string text = std::string(R"({"objects":{"sounds/a.ogg":{"hash":")") + kHashA +
                             R"(","size":8},"lang/b.lang":{"hash":")" + kHashB +
                             R"(","size":8},"gone.png":{"hash":")" + kHashMissing +
                             R"(","size":1},"../../escape.txt":{"hash":")" + kHashA + R"(","size":8}}})";
    ASSERT_TRUE(utils::write_file_atomically(assets_ / "indexes" / (id + ".json"), text));
  }

  // One job when counting file operations: with several, which job creates a shared folder
  // first varies, and so does the count.
  utils::Result<void, std::string> copy(const std::string& id, utils::FileOps* ops = nullptr) {
    const std::size_t jobs = ops == nullptr ? 2 : 1;
    auto rt = runtime::Runtime::create({.workers = 2});
    EXPECT_TRUE(rt);
    auto done = (*rt)->block_on(copy_legacy_assets(
        LegacyCopy{.assets_dir = assets_, .game_dir = game_, .asset_index_id = id, .parallelism = jobs, .ops = ops}));
    EXPECT_TRUE(done);
    if (!done) return utils::fail(std::string("join failed"));
    return std::move(done).value();
  }

  test::TempDir dir_;
  fs::path assets_;
  fs::path game_;
};

TEST_F(LegacyAssetsTest, TargetsByIndexId) {
  struct Case {
    const char* id;
    bool legacy;
    bool resources;
  };
  const Case cases[] = {{"pre-1.6", true, true}, {"legacy", true, false}, {"Legacy", false, false}, {"1.12", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    fs::remove_all(assets_ / "virtual");
    fs::remove_all(game_);
    write_index(c.id);
    ASSERT_TRUE(copy(c.id));
    using Files = std::map<std::string, std::string>;
    const Files expected{{"lang/b.lang", "object b"}, {"sounds/a.ogg", "object a"}};
    EXPECT_EQ(files_under(assets_ / "virtual" / "legacy"), (c.legacy ? expected : Files{}));
    EXPECT_EQ(files_under(game_ / "resources"), (c.resources ? expected : Files{}));
    EXPECT_FALSE(fs::exists(dir_.path() / "escape.txt"));
    EXPECT_FALSE(fs::exists(assets_ / "escape.txt"));
  }
}

TEST_F(LegacyAssetsTest, ExistingCopiesStayAndAMissingIndexFails) {
  write_index("legacy");
  fs::create_directories(assets_ / "virtual" / "legacy" / "sounds");
  ASSERT_TRUE(utils::write_file_atomically(assets_ / "virtual" / "legacy" / "sounds" / "a.ogg", "mine"));
  ASSERT_TRUE(copy("legacy"));
  EXPECT_EQ(*utils::read_file(assets_ / "virtual" / "legacy" / "sounds" / "a.ogg"), "mine");
  EXPECT_EQ(*utils::read_file(assets_ / "virtual" / "legacy" / "lang" / "b.lang"), "object b");
  EXPECT_FALSE(copy("pre-1.6"));
}

TEST_F(LegacyAssetsTest, StoppedAtAnyStepNeverLeavesAHalfCopy) {
  write_index("pre-1.6");
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(copy("pre-1.6", &counting));
  const std::size_t steps = counting.steps();
  for (std::size_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE(step);
    fs::remove_all(assets_ / "virtual");
    fs::remove_all(game_);
    utils::StepFaultFileOps ops(step, utils::StepFaultFileOps::Mode::Stop);
    EXPECT_FALSE(copy("pre-1.6", &ops));
    for (const fs::path& root : {assets_ / "virtual" / "legacy", game_ / "resources"}) {
      for (const auto& [name, content] : files_under(root)) {
        if (fs::path(name).filename().string().starts_with(".")) continue;
        EXPECT_TRUE(content == "object a" || content == "object b") << name << ": " << content;
      }
    }
    ASSERT_TRUE(copy("pre-1.6"));
    EXPECT_EQ(*utils::read_file(game_ / "resources" / "sounds" / "a.ogg"), "object a");
    EXPECT_EQ(*utils::read_file(game_ / "resources" / "lang" / "b.lang"), "object b");
  }
}

}  // namespace
}  // namespace olvex::launch
