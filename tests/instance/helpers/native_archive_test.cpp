// Unpacking native-library jars: which entries are skipped, which names are refused, that no
// file lands outside the natives folder through a link, that the safe jars unpack as `unzip`
// unpacks them, and that a run stopped at any file operation leaves only whole files.

#include "instance/helpers/native_archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::helpers {
namespace {

namespace fs = std::filesystem;
using test::tree_listing;
using test::write_zip;
using test::ZipItem;
using Listing = std::vector<std::pair<std::string, std::string>>;

TEST(NativeEntryComponents, Table) {
  struct Case {
    std::string name;
    std::optional<std::string> path;  // none: unsafe
  };
  // A ".." removes the part before it, so a/../x.dll gives x.dll, while a/../../x would climb
  // above the start and is refused. A name that leaves nothing, like a/.., is refused too. A
  // leading drive or slash is dropped, but a colon further in is not accepted. con.dll and COM1
  // are device names on Windows, whatever their case or extension. A part may have 255 bytes, not
  // 256.
  const std::vector<Case> cases = {
      {"lwjgl.dll", "lwjgl.dll"},
      {"/x.dll", "x.dll"},
      {"a/../x.dll", "x.dll"},
      {"C:\\win\\x.dll", "win/x.dll"},
      {"a/./b/../c.so", "a/c.so"},
      {"a\\b.so", "a/b.so"},
      {std::string(255, 'n'), std::string(255, 'n')},
      {"../x.dll", std::nullopt},
      {"a/../../x", std::nullopt},
      {"lib/con.dll", std::nullopt},
      {"lib/COM1", std::nullopt},
      {"lib/a:b.so", std::nullopt},
      {"lib/x.so.", std::nullopt},
      {"lib/x?.so", std::nullopt},
      {"lib/\x01.so", std::nullopt},
      {std::string(256, 'n'), std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"a/..", std::nullopt},
  };
  for (const Case& c : cases) {
    auto path = native_entry_components(c.name);
    if (!c.path) {
      ASSERT_FALSE(path) << c.name;
      EXPECT_EQ(path.error(), kUnsafeNativePath);
      continue;
    }
    ASSERT_TRUE(path) << c.name;
    std::string joined;
    // The parts are joined with a slash between them and none in front, so a leading separator in
    // the name would not show up in the result.
    for (const std::string& part : *path) joined += (joined.empty() ? "" : "/") + part;
    EXPECT_EQ(joined, *c.path);
  }
}

TEST(ExtractNativeArchive, SkipsFoldersMetaInfAndExcludedPrefixesBeforeAnyCheck) {
  test::TempDir dir;
  // The excluded prefix is matched against the name as stored, before it is resolved. So
  // skip/../../evil.so and the link under skip/ are passed over quietly, although outside that
  // prefix either would fail the whole run.
  const fs::path jar = write_zip(dir / "n.jar", {{"META-INF/MANIFEST.MF", "m"},
                                                  ZipItem::folder("sub/"),
                                                  {"sub/liba.so", "A"},
                                                  {"skip/me.so", "S"},
                                                  {"skip/../../evil.so", "E"},
                                                  ZipItem::link("skip/link.so", "/etc/passwd"),
                                                  {"/rooted.so", "R"},
                                                  {"a/../top.so", "T"}});
  const fs::path natives = dir / "natives";
  fs::create_directories(natives);
  // Two files from before the run: top.so must be replaced, because a/../top.so resolves to the
  // same name, and kept.so must survive, because the jar does not contain it.
  ASSERT_TRUE(utils::write_file_atomically(natives / "top.so", "old"));
  ASSERT_TRUE(utils::write_file_atomically(natives / "kept.so", "K"));
  ASSERT_TRUE(extract_native_archive(jar, natives, {"skip/"}));
  EXPECT_EQ(tree_listing(natives),
            (Listing{{"kept.so", "K"}, {"rooted.so", "R"}, {"sub/liba.so", "A"}, {"top.so", "T"}}));
  EXPECT_FALSE(fs::exists(dir / "evil.so"));

  // Nothing but the manifest and folders: nothing written, not even the folder.
  const fs::path empty = write_zip(dir / "empty.jar", {{"META-INF/MANIFEST.MF", "m"}, ZipItem::folder("a/")});
  ASSERT_TRUE(extract_native_archive(empty, dir / "untouched", {}));
  EXPECT_FALSE(fs::exists(dir / "untouched"));
}

TEST(ExtractNativeArchive, RefusesLinksAndUnsafeNamesAndWritesNothingForThem) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<ZipItem> entries;
    std::string_view error;
    // Entries are unpacked in order and nothing is rolled back. In the first case ok.so comes
    // before the refused entry and therefore stays.
    Listing written;  // what the entries before the refused one left
  };
  const std::vector<Case> cases = {
      {"climbing", {{"ok.so", "1"}, {"../x.dll", "evil"}}, kUnsafeNativePath, {{"ok.so", "1"}}},
      {"deep climbing", {{"a/../../x.dll", "evil"}}, kUnsafeNativePath, {}},
      {"device", {{"lib/con.dll", "evil"}}, kUnsafeNativePath, {}},
      {"link", {ZipItem::link("link.so", "/etc/passwd")}, kNativeSymlink, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own root, with the natives folder one level below. Both ../x.dll and
    // a/../../x.dll would land directly in that root, which is where the last check of the loop
    // looks.
    const fs::path root = dir / c.name;
    const fs::path natives = root / "natives";
    fs::create_directories(natives);
    auto extracted = extract_native_archive(write_zip(root / "n.jar", c.entries), natives, {});
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error(), c.error);
    EXPECT_EQ(tree_listing(natives), c.written);
    EXPECT_FALSE(fs::exists(root / "x.dll"));
  }
}

TEST(ExtractNativeArchive, NeverWritesThroughALinkLeavingTheFolder) {
  test::TempDir dir;
  const fs::path natives = dir / "natives";
  fs::create_directories(natives / "real");
  fs::create_directories(dir / "outside");
  // Of the two folder links, `out` leads out of the natives folder and `inside` to its neighbour
  // `real`. What matters is where a link ends, not that it is one.
  fs::create_directory_symlink(dir / "outside", natives / "out");
  fs::create_directory_symlink("real", natives / "inside");
  ASSERT_TRUE(utils::write_file_atomically(dir / "outside" / "victim.so", "precious"));
  fs::create_symlink(dir / "outside" / "victim.so", natives / "victim.so");

  // A link that stays in the folder is the user's own layout and is followed.
  ASSERT_TRUE(extract_native_archive(write_zip(dir / "in.jar", {{"inside/x.so", "X"}}), natives, {}));
  EXPECT_EQ(*utils::read_file(natives / "real" / "x.so"), "X");

  // The name out/x.so is harmless as text, so checking names alone would let it pass. The refusal
  // has to come from looking at the folders on disk.
  auto through = extract_native_archive(write_zip(dir / "out.jar", {{"out/x.so", "evil"}}), natives, {});
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error(), kUnsafeNativePath);
  EXPECT_EQ(tree_listing(dir / "outside"), (Listing{{"victim.so", "precious"}}));

  // A link at the file's own name is replaced by the file, its target left alone.
  ASSERT_TRUE(extract_native_archive(write_zip(dir / "victim.jar", {{"victim.so", "new"}}), natives, {}));
  // Writing through the link would also make the next check read "new". Only this check and the
  // unchanged target together show that the link itself was replaced.
  EXPECT_FALSE(fs::is_symlink(natives / "victim.so"));
  EXPECT_EQ(*utils::read_file(natives / "victim.so"), "new");
  EXPECT_EQ(*utils::read_file(dir / "outside" / "victim.so"), "precious");
}

TEST(ExtractNativeArchive, NamesThatAreNotUtf8GetReplacementCharacters) {
  test::TempDir dir;
  const fs::path natives = dir / "natives";
  ASSERT_TRUE(extract_native_archive(write_zip(dir / "n.jar", {{"lib\xff.so", "x"}}), natives, {}));
  // The byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8. The natives folder did not exist
  // before and is created by the run.
  EXPECT_EQ(tree_listing(natives), (Listing{{"lib\xEF\xBF\xBD.so", "x"}}));
}

TEST(ExtractNativeArchive, SafeJarsUnpackLikeUnzip) {
  test::TempDir dir;
  const std::string big(300000, 'z');
  // The jar mixes a folder entry, nested folders, a larger file, an entry stored without
  // compression and a name with a space.
  const fs::path jar = write_zip(dir / "n.jar", {{"liblwjgl.so", "L"},
                                                  ZipItem::folder("linux/"),
                                                  {"linux/x64/libglfw.so", big},
                                                  {"stored.so", "S", std::nullopt, std::nullopt, true},
                                                  {"natives/a b.so", "space"}});
  ASSERT_TRUE(extract_native_archive(jar, dir / "ours", {}));
  // This needs an `unzip` program on the search path. The quotes keep the shell from splitting the
  // paths, and the target folder need not exist, as `unzip` creates it.
  const std::string command = "unzip -q '" + jar.string() + "' -d '" + (dir / "reference").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(tree_listing(dir / "ours"), tree_listing(dir / "reference"));
}

TEST(ExtractNativeArchive, StoppedAtAnyStepLeavesOnlyWholeFiles) {
  test::TempDir dir;
  const std::string big(600000, 'b');
  const fs::path jar = write_zip(dir / "n.jar", {{"a.so", "alpha"}, {"sub/b.so", big}, {"c.so", "c"}});
  const Listing whole{{"a.so", "alpha"}, {"c.so", "c"}, {"sub/b.so", big}};
  // The loop below counts steps from 1, so step 0 is never reached. This run goes through
  // undisturbed and only counts the file operations.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(extract_native_archive(jar, dir / "count", {}, counting));
  // More than two operations for each of the three files. Without this, a run that bypassed the
  // counter would leave the loop empty and the test would pass without checking anything.
  ASSERT_GT(counting.steps(), 6u);
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    SCOPED_TRACE(step);
    // Fail makes one operation report an error, after which the extraction can still clean up.
    // Stop stands for a process that ends at that point, with no cleanup.
    for (const auto mode : {utils::StepFaultFileOps::Mode::Fail, utils::StepFaultFileOps::Mode::Stop}) {
      const bool stop = mode == utils::StepFaultFileOps::Mode::Stop;
      const fs::path natives = dir / ("run" + std::to_string(step) + (stop ? "s" : "f"));
      utils::StepFaultFileOps ops(step, mode);
      EXPECT_FALSE(extract_native_archive(jar, natives, {}, ops));
      for (const auto& [name, content] : tree_listing(natives)) {
        // Temporary files carry this prefix. They may be left behind by a stop but not by a
        // failure, and their content is not compared.
        if (fs::path(name).filename().string().starts_with(".olvex-")) {
          EXPECT_TRUE(stop) << "a failed step leaves no temporary file";
          continue;
        }
        // What remains must be a file of the jar under its final name. Not every file has to be
        // there, but those that are must be complete.
        const auto found = std::find_if(whole.begin(), whole.end(), [&](const auto& e) { return e.first == name; });
        ASSERT_NE(found, whole.end()) << name;
        // A plain comparison inside EXPECT_TRUE keeps the 600000 bytes of sub/b.so out of the
        // failure message.
        EXPECT_TRUE(content == found->second) << name << " is not whole";
      }
      // The next run completes over what the stopped or failed one left.
      ASSERT_TRUE(extract_native_archive(jar, natives, {}));
      // Looks only at the three files of the jar, so temporary files left by a stopped run do not
      // matter here.
      for (const auto& [name, content] : whole) EXPECT_TRUE(*utils::read_file(natives / name) == content) << name;
    }
  }
}

}  // namespace
}  // namespace olvex::instance::helpers
