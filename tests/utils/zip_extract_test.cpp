// Unpacking pack archives: safe archives unpack as `unzip` unpacks them; unsafe names and links
// are refused with nothing written outside the folder; links already extracted are followed
// only while they stay inside; read-only flags, CRC checks, the first-failure rule, and that a
// run stopped at any file operation leaves only whole files under their names.

#include "utils/zip_extract.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;
using test::tree_listing;
using test::write_zip;
using test::ZipItem;
using Listing = std::vector<std::pair<std::string, std::string>>;

// Runs one extraction from opening the archive to the result, creating the destination first. An
// archive that does not open is recorded as a test failure and returned as a Source error, so
// callers can inspect the result without the null archive being used. Passing ops lets a test
// interrupt the file operations; otherwise the system ones are used.
Result<void, TreeError> extract(const fs::path& archive_path, const fs::path& destination,
                                FileOps& ops = system_file_ops()) {
  auto archive = open_zip_archive(archive_path);
  EXPECT_TRUE(archive) << archive_path;
  if (!archive) return fail(TreeError{TreeError::Kind::Source, "no archive"});
  fs::create_directories(destination);
  return extract_zip_safely(archive->get(), destination, ops);
}

// Looks at the mode bits instead of trying to write, because root may write to a read-only file as
// well. One write bit for owner, group or others is enough, and a path that cannot be examined
// counts as not writable.
bool writable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

TEST(ExtractZipSafely, SafeArchivesUnpackLikeUnzip) {
  test::TempDir dir;
  const std::string big(700000, 'q');
  // Covers folder entries, an empty folder, folders that exist only through a file's path, stored
  // and deflated data, a space and a name outside ASCII.
  const fs::path zip = write_zip(dir / "pack.zip", {ZipItem::folder("assets/"),
                                                    ZipItem::folder("assets/empty/"),
                                                    {"assets/minecraft/textures/a.png", "png"},
                                                    {"pack.mcmeta", R"({"pack":{}})"},
                                                    {"big.bin", big},
                                                    {"stored.txt", "kept as is", std::nullopt, std::nullopt, true},
                                                    {"deep/er/still/file name.txt", "spaces"},
                                                    {"d\xc3\xa9j\xc3\xa0.txt", "utf-8"}});
  ASSERT_TRUE(extract(zip, dir / "ours"));
  const std::string command = "unzip -q '" + zip.string() + "' -d '" + (dir / "reference").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The system's unzip supplies the expected tree, so names and contents are not listed here by
  // hand.
  EXPECT_EQ(tree_listing(dir / "ours"), tree_listing(dir / "reference"));
  // The listing shows files and links but no folders, so the empty one is checked separately.
  EXPECT_TRUE(fs::is_directory(dir / "ours" / "assets" / "empty"));
}

TEST(ExtractZipSafely, NamesThatAreNotUtf8AreReadAsCodePage437) {
  test::TempDir dir;
  // Byte 0x82 is é in code page 437 and becomes C3 A9 in UTF-8. On its own it is not valid UTF-8,
  // which triggers the fallback.
  ASSERT_TRUE(extract(write_zip(dir / "p.zip", {{"caf\x82.txt", "x"}}), dir / "out"));
  EXPECT_EQ(tree_listing(dir / "out"), (Listing{{"caf\xc3\xa9.txt", "x"}}));
}

TEST(ExtractZipSafely, RefusesUnsafeNamesAndWritesNothingOutside) {
  test::TempDir dir;
  // Besides climbing and absolute paths, the list has names with a special meaning on Windows:
  // drive prefixes, backslashes, device names such as con and NUL, a colon, a question mark and a
  // folder ending in a dot. new/../evil.txt would land inside the folder and is refused all the
  // same.
  const std::vector<std::string> names = {
      "../evil.txt",       "a/../../evil.txt", "/evil.txt",       "\\evil.txt",    "C:/evil.txt",
      "C:evil.txt",        "a\\..\\..\\evil.txt", "a/con.txt",    "a/NUL",         "a/b:c.txt",
      "dot./evil.txt",     "a/b?.txt",         "new/../evil.txt", "a/\x01.txt",    "..",
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const fs::path root = dir / std::to_string(i);
    // The folder lies two levels down, so a file that climbed out of it by one step would show in
    // the listing of deep.
    const fs::path out = root / "deep" / "out";
    // The bad name sits between two good ones to show where the extraction stops.
    auto extracted = extract(write_zip(root / "p.zip", {{"first.txt", "1"}, {names[i], "evil"}, {"last.txt", "2"}}), out);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().kind, TreeError::Kind::Refused);
    // The entry before the refused one stays; the one after is never reached.
    EXPECT_EQ(tree_listing(root / "deep"), (Listing{{"out/first.txt", "1"}}));
  }
}

TEST(ExtractZipSafely, AnArchiveWithANulInAStoredNameOrNoRegularFileIsNotOpened) {
  test::TempDir dir;
  // libzip would show "good.txt evil" for the second name; cut at its NUL it would be the first.
  const fs::path nul = write_zip(dir / "nul.zip", {{"good.txt", "good"}, {std::string("good.txt\0evil", 13), "evil"}});
  auto refused = open_zip_archive(nul);
  ASSERT_FALSE(refused);
  // The message spells the NUL as a backslash and a zero, so the full name stays visible.
  EXPECT_EQ(refused.error(), "unsafe archive entry: good.txt\\0evil");
  ASSERT_TRUE(open_zip_archive(write_zip(dir / "space.zip", {{"good.txt evil", "x"}}))) << "a space is a name's own";

  // Opened without waiting: a FIFO would hold the open for good, a device feed it without end.
  ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
  for (const fs::path& path : {dir / "pipe.zip", fs::path("/dev/zero")}) {
    auto opened = open_zip_archive(path);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error(), "not a regular file") << path;
  }
  EXPECT_EQ(open_zip_archive(dir / "missing.zip").error(), "No such file");
}

TEST(ExtractZipSafely, LinksBecomeLinksOnlyWhenTheyStayInside) {
  test::TempDir dir;
  // For a refused archive, expected holds what was unpacked before the refusal.
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    bool ok;
    Listing expected;  // below the folder
  };
  // Items are unpacked in order, so a link placed first is already there when a later name leads
  // through it. A target counts from the link's own folder: ../t.txt from sub stays inside, while
  // ../outside from the top does not. The target of 4,097 letters is one longer than Linux's
  // PATH_MAX of 4,096. In the loop case both links are created, since their targets stay inside;
  // the file behind them is what gets refused.
  const std::vector<Case> cases = {
      {"inside", {ZipItem::folder("sub/"), ZipItem::link("l", "sub"), {"l/f.txt", "through"}}, true,
       {{"l", "-> sub"}, {"sub/f.txt", "through"}}},
      {"to a file", {{"t.txt", "t"}, ZipItem::link("sub/l", "../t.txt")}, true,
       {{"sub/l", "-> ../t.txt"}, {"t.txt", "t"}}},
      {"up to the root", {ZipItem::link("up", "."), {"up/x.txt", "x"}}, true, {{"up", "-> ."}, {"x.txt", "x"}}},
      {"climbing", {ZipItem::link("l", "../outside")}, false, {}},
      {"absolute", {ZipItem::link("l", "/etc")}, false, {}},
      {"through a missing folder", {ZipItem::link("l", "missing/../../x")}, false, {}},
      {"long target", {ZipItem::link("l", std::string(4097, 'a'))}, false, {}},
      {"target not utf-8", {ZipItem::link("l", "a\xff")}, false, {}},
      {"above via a link", {ZipItem::link("up", "."), {"up/../x.txt", "x"}}, false, {{"up", "-> ."}}},
      {"loop", {ZipItem::link("a", "b"), ZipItem::link("b", "a"), {"a/x.txt", "x"}}, false,
       {{"a", "-> b"}, {"b", "-> a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = dir / c.name;
    auto extracted = extract(write_zip(root / "p.zip", c.items), root / "out");
    EXPECT_EQ(static_cast<bool>(extracted), c.ok) << (extracted ? "" : extracted.error().text);
    if (!extracted) {
      EXPECT_EQ(extracted.error().kind, TreeError::Kind::Refused);
    }
    EXPECT_EQ(tree_listing(root / "out"), c.expected);
    // A file that escaped next to the output folder would raise this count above the expected
    // entries plus p.zip.
    EXPECT_EQ(tree_listing(root).size(), c.expected.size() + 1);  // the archive and the folder only
  }
}

TEST(ExtractZipSafely, NeverWritesThroughALinkAtTheOutputPathOrOutOfTheFolder) {
  test::TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  fs::create_directories(dir / "outside");
  ASSERT_TRUE(write_file_atomically(dir / "outside" / "victim.txt", "precious"));
  // Three ways out of the folder are laid before extracting: a linked folder, a link to a file and
  // a hard link sharing the victim's data.
  fs::create_directory_symlink(dir / "outside", out / "escape");
  fs::create_symlink(dir / "outside" / "victim.txt", out / "file.txt");
  fs::create_hard_link(dir / "outside" / "victim.txt", out / "hard.txt");

  // Writing into the existing names would change the victim through the link or the shared data.
  // Both names must get new files instead, which leaves the victim's content alone.
  ASSERT_TRUE(extract(write_zip(dir / "a.zip", {{"file.txt", "new"}, {"hard.txt", "new too"}}), out));
  EXPECT_FALSE(fs::is_symlink(out / "file.txt"));
  EXPECT_EQ(*read_file(out / "file.txt"), "new");
  EXPECT_EQ(*read_file(out / "hard.txt"), "new too");
  EXPECT_EQ(*read_file(dir / "outside" / "victim.txt"), "precious");

  // Here the link is a folder on the way to the file, not the final name, so it is not replaced:
  // the entry is refused.
  auto escaped = extract(write_zip(dir / "b.zip", {{"escape/x.txt", "evil"}}), out);
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error().kind, TreeError::Kind::Refused);
  EXPECT_EQ(tree_listing(dir / "outside"), (Listing{{"victim.txt", "precious"}}));
}

TEST(ExtractZipSafely, FilesStoredWithoutWritePermissionAreReadOnly) {
  test::TempDir dir;
  // The third field is a Unix mode, the fourth DOS attributes. Mode 0444 has no write bit and
  // attribute 0x01 means read-only; 0644 and 0x20, the archive attribute, leave the file writable.
  ZipItem unix_read_only{"unix.txt", "u", S_IFREG | 0444};
  ZipItem dos_read_only{"dos.txt", "d", std::nullopt, 0x01};
  ZipItem unix_plain{"plain.txt", "p", S_IFREG | 0644};
  ZipItem dos_plain{"dos-plain.txt", "p", std::nullopt, 0x20};
  ASSERT_TRUE(extract(write_zip(dir / "p.zip", {unix_read_only, dos_read_only, unix_plain, dos_plain}), dir / "out"));
  EXPECT_FALSE(writable(dir / "out" / "unix.txt"));
  EXPECT_FALSE(writable(dir / "out" / "dos.txt"));
  EXPECT_TRUE(writable(dir / "out" / "plain.txt"));
  EXPECT_TRUE(writable(dir / "out" / "dos-plain.txt"));
}

TEST(ExtractZipSafely, AContentThatFailsItsChecksumLeavesNoFileUnderItsName) {
  test::TempDir dir;
  const std::string content(5000, 'c');
  // The last field stores bad.bin uncompressed, so its 5,000 letters appear unchanged in the
  // archive and can be found by a plain search.
  const fs::path zip = write_zip(dir / "p.zip", {{"ok.txt", "fine"}, {"bad.bin", content, std::nullopt, std::nullopt, true}});
  // Damage the stored bytes in place: the sizes still agree, the CRC-32 does not.
  std::string bytes = *read_file(zip);
  const std::size_t at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 100] = 'X';
  ASSERT_TRUE(write_file_atomically(zip, bytes));

  auto extracted = extract(zip, dir / "out");
  ASSERT_FALSE(extracted);
  // Bad data is reported as Source, whereas the unsafe names and links above are Refused.
  EXPECT_EQ(extracted.error().kind, TreeError::Kind::Source);
  // The entry before the damaged one stays, and the damaged one leaves neither a partial nor a
  // temporary file.
  EXPECT_EQ(tree_listing(dir / "out"), (Listing{{"ok.txt", "fine"}}));
}

TEST(ExtractZipSafely, StoppedOrFailedAtAnyStepLeavesOnlyWholeFiles) {
  test::TempDir dir;
  const std::string big(600000, 'b');
  const fs::path zip = write_zip(dir / "p.zip", {ZipItem::folder("a/"), {"a/one.txt", "1"}, {"a/b/big.bin", big},
                                                 ZipItem::link("l", "a"), {"c.txt", "c"}});
  // Sorted by path, not in archive order, to equal the listing.
  const Listing whole{{"a/b/big.bin", big}, {"a/one.txt", "1"}, {"c.txt", "c"}, {"l", "-> a"}};
  // Step 0 interrupts nothing, so this run completes and yields the number of file operations to
  // interrupt below.
  StepFaultFileOps counting(0, StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(extract(zip, dir / "count", counting));
  // Compared as a plain truth value so that a mismatch does not print 600,000 letters.
  EXPECT_TRUE(tree_listing(dir / "count") == whole);
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    for (const auto mode : {StepFaultFileOps::Mode::Stop, StepFaultFileOps::Mode::Fail}) {
      SCOPED_TRACE(std::to_string(step) + (mode == StepFaultFileOps::Mode::Stop ? " stop" : " fail"));
      // Each run gets a folder of its own, such as run3s or run3f, so leftovers of one cannot pass
      // for results of another.
      const fs::path out = dir / ("run" + std::to_string(step) + (mode == StepFaultFileOps::Mode::Stop ? "s" : "f"));
      StepFaultFileOps ops(step, mode);
      // Even an interruption at the last operation has to be reported, although most of the tree
      // is in place by then.
      EXPECT_FALSE(extract(zip, out, ops));
      for (const auto& [name, content] : tree_listing(out)) {
        // Names beginning with .olvex- are temporary files. After a stop they may remain, as
        // nothing gets to remove them; after a failed operation the extraction is still running
        // and must clean up.
        if (fs::path(name).filename().string().starts_with(".olvex-")) {
          EXPECT_EQ(mode, StepFaultFileOps::Mode::Stop) << "a failed step cleans up its temporary file";
          continue;
        }
        // Missing entries are accepted here, since the run ended early. What does exist must be an
        // expected name with its full content, so a half-written big.bin would be caught.
        const auto found = std::find_if(whole.begin(), whole.end(), [&](const auto& e) { return e.first == name; });
        ASSERT_NE(found, whole.end()) << name;
        EXPECT_TRUE(content == found->second) << name << " is not whole";
      }
    }
  }
}

}  // namespace
}  // namespace olvex::utils
